// The interpreter's line numbers moved back by the prelude: error lines and
// the clause lines of a traceback or trace; everything else unchanged.

#include <gtest/gtest.h>

#include "script/page_lines.h"

namespace {

TEST(PageLines, NumbersMoveBackByThePrelude) {
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      {"Error 43 running \"page1.cmd\", line 69: Routine not found",
       "Error 43 running \"page1.cmd\", line 17: Routine not found"},
      {"Error 14 running \"a.cmd\", line 53: Incomplete DO/SELECT/IF",
       "Error 14 running \"a.cmd\", line 1: Incomplete DO/SELECT/IF"},
      // A program name that holds the marker text itself.
      {"Error 41 running \"x\", line y.cmd\", line 60: Bad arithmetic conversion",
       "Error 41 running \"x\", line y.cmd\", line 8: Bad arithmetic conversion"},
      {"    69 +++ x = foo()", "    17 +++ x = foo()"},
      {"   153 *-* say i", "   101 *-* say i"},
      {"  1053 +++ call x", "  1001 +++ call x"},
      // A line number in the message text too.
      {"Error 64.1: [Syntax error at line 55]", "Error 64.1: [Syntax error at line 3]"},
      {"Error 64 running \"p.cmd\", line 54: [Syntax error at line 55]",
       "Error 64 running \"p.cmd\", line 2: [Syntax error at line 3]"},
      // Unchanged: the prelude's own lines, detail lines, other trace lines, no number.
      {"Error 41 running \"page1.cmd\", line 52: Bad arithmetic conversion",
       "Error 41 running \"page1.cmd\", line 52: Bad arithmetic conversion"},
      {"    12 *-* BOXVERT = 1", "    12 *-* BOXVERT = 1"},
      {"Error 43.1: Could not find routine \"FOO\"", "Error 43.1: Could not find routine \"FOO\""},
      {"Error 64.1: [Syntax error at line 52]", "Error 64.1: [Syntax error at line 52]"},
      {"Error 16.1: Label \"LINE 60\" not found", "Error 16.1: Label \"LINE 60\" not found"},
      {"Error 40.1: bad airline 99", "Error 40.1: bad airline 99"},
      {"Error 48 running \"page1.cmd\": Failure in system service",
       "Error 48 running \"page1.cmd\": Failure in system service"},
      {"       >>>   \"abc\"", "       >>>   \"abc\""},
      {"       +++ RC=2 +++", "       +++ RC=2 +++"},
      {"    69 >V> X \"1\"", "    69 >V> X \"1\""},
      {"", ""},
      {"Error 40 running \"p\", line 99999999999: x",
       "Error 40 running \"p\", line 99999999999: x"},  // too long to be a line
  };
  for (const auto& c : cases) EXPECT_EQ(script_page_line(c.line), c.expected) << c.line;
}

}  // namespace
