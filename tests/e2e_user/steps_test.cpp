// The steps file: every step form, comments, and the malformed lines a
// run must refuse before it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "user.h"

namespace {

TEST(Steps, EveryFormReadsBackAsTheTranscriptShowsIt) {
  const char* text =
      "# a comment line\n"
      "click \"Next\"   # trailing comment\r\n"
      "answer \"make icons\" \"Yes\"\n"
      "\n"
      "select \"Base\"\ndeselect \"Base # not a comment\"\n"
      "check \"Create icons\"\nuncheck \"Create icons\"\n"
      "open \"TOOLS\"\nfocus \"Install path\"\nfocus #1002\n"
      "type \"D:\\APPS\"\nkey Tab\nkey Enter\nkey Space\nkey Escape\nkey Alt+F4\n"
      "wait \"Installation complete\"\nscreenshot \"page2\"\ntree \"page2\"\ntimeout 60\n"
      "free d: 3000000000000\n";
  std::vector<os2user::step> steps;
  std::string error;
  ASSERT_TRUE(os2user::parse_steps(text, &steps, &error)) << error;
  const char* shown[] = {"click \"Next\"",
                         "answer \"make icons\" \"Yes\"",
                         "select \"Base\"",
                         "deselect \"Base # not a comment\"",
                         "check \"Create icons\"",
                         "uncheck \"Create icons\"",
                         "open \"TOOLS\"",
                         "focus \"Install path\"",
                         "focus #1002",
                         "type \"D:\\APPS\"",
                         "key Tab",
                         "key Enter",
                         "key Space",
                         "key Escape",
                         "key Alt+F4",
                         "wait \"Installation complete\"",
                         "screenshot \"page2\"",
                         "tree \"page2\"",
                         "timeout 60",
                         "free D 3000000000000"};
  ASSERT_EQ(steps.size(), std::size(shown));
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].shown(), shown[i]);
    EXPECT_EQ(steps[i].number, int(i) + 1);
  }
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_TRUE(steps[8].by_id);
  EXPECT_EQ(steps[8].value, 1002);
  EXPECT_EQ(steps[18].value, 60);
  EXPECT_EQ(steps[19].value, 3000000000000);  // more KB than a 32-bit number holds
}

TEST(Steps, MalformedLinesAreRefusedWithTheirLine) {
  struct bad {
    const char* text;
    const char* error;
  } cases[] = {
      {"click \"Next\"\nclik \"Next\"\n", "line 2: unknown step \"clik\""},
      {"click Next\n", "line 1: click needs quoted texts"},
      {"click \"Next\n", "line 1: a text without its closing quote"},
      {"answer \"only one\"\n", "line 1: answer needs 2 quoted text(s)"},
      {"click \"a\" \"b\"\n", "line 1: click needs 1 quoted text(s)"},
      {"key F13\n", "line 1: unknown key \"F13\""},
      {"timeout soon\n", "line 1: timeout needs a number of seconds"},
      {"timeout 0\n", "line 1: timeout needs a number of seconds"},
      {"focus #12x\n", "line 1: focus needs a text or #ID"},
      {"screenshot \"../outside\"\n", "line 1: screenshot needs a plain file name"},
      {"tree \"a/b\"\n", "line 1: tree needs a plain file name"},
      {"free DE 100\n", "line 1: free needs a drive letter and a number of KB"},
      {"free D -1\n", "line 1: free needs a drive letter and a number of KB"},
      {"free D\n", "line 1: free needs a drive letter and a number of KB"},
  };
  for (const bad& b : cases) {
    std::vector<os2user::step> steps;
    std::string error;
    EXPECT_FALSE(os2user::parse_steps(b.text, &steps, &error)) << b.text;
    EXPECT_EQ(error, b.error) << b.text;
  }
}

}  // namespace

namespace {

// "Install now" is four characters longer than "Install" and "Instal" only one shorter, yet
// containment wins. Equal ranks keep the order seen: "OK" stays ahead of the exact "Ok", and both
// stay because duplicates are matched with case.
TEST(Steps, NearestTextsComeFirst) {
  struct near_case {
    const char* wanted;
    std::vector<std::string> seen;
    std::vector<std::string> listed;
  } cases[] = {
      {"next", {"Cancel", "Next", "Back"}, {"Next", "Back", "Cancel"}},                       // case, then distance
      {"Install", {"Cancel", "Install now", "Instal"}, {"Install now", "Instal", "Cancel"}},  // containment
      {"Ok", {"OK", "OK", "", "Ok"}, {"OK", "Ok"}},  // each once, empty texts left out
      {"x", {"a", "b", "c", "d"}, {"a", "b", "c"}},  // at most three here
      {"x", {}, {}},
  };
  for (const near_case& c : cases) EXPECT_EQ(os2user::nearest_texts(c.wanted, c.seen, 3), c.listed) << c.wanted;
}

}  // namespace

namespace {

// docs/steps.md has a "### `verb`" section for every verb the parser
// knows and none for another, and its key table names every key.
TEST(Steps, ReferenceDocumentsEveryVerbAndKey) {
  std::ifstream in(STEPS_DOC);
  ASSERT_TRUE(in) << STEPS_DOC;
  std::vector<std::string> headings, keys;
  bool in_keys = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("### `", 0) == 0) {
      std::string verb = line.substr(5, line.find('`', 5) - 5);
      headings.push_back(verb);
      in_keys = verb == "key";
    } else if (line.rfind("## ", 0) == 0) {
      in_keys = false;
    } else if (in_keys && line.rfind("| `", 0) == 0) {
      keys.push_back(line.substr(3, line.find('`', 3) - 3));
    }
  }
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(headings), sorted(os2user::step_verbs()));
  EXPECT_EQ(sorted(keys), sorted(os2user::key_names()));
  // Each documented verb reads as a step (keys and numbers as their form).
  for (const std::string& verb : os2user::step_verbs()) {
    std::string line = verb + (verb == "key"       ? " Tab"
                               : verb == "timeout" ? " 5"
                               : verb == "free"    ? " D 100"
                               : verb == "answer"  ? " \"a\" \"b\""
                                                   : " \"a\"");
    EXPECT_TRUE(os2user::parse_steps(line, nullptr, nullptr)) << line;
  }
}

// The tolerance of expect-screenshot: a channel difference 0..255, and a
// share of pixels 0..100 that defaults when left out.
TEST(Steps, ToleranceReadsChannelAndShare) {
  const struct {
    const char* text;
    bool ok;
    int channel;
    double percent;
  } cases[] = {
      {"48", true, 48, os2user::tolerance{}.percent},
      {"0,0", true, 0, 0},
      {"255,100", true, 255, 100},
      {"16,0.25", true, 16, 0.25},
      {"256", false, 0, 0},
      {"48,100.5", false, 0, 0},
      {"48,", false, 0, 0},
      {",1", false, 0, 0},
      {"-1,1", false, 0, 0},
      {"48,-1", false, 0, 0},
      {"48,1e2", false, 0, 0},
      {"48,1,2", false, 0, 0},
      {"48 ,1", false, 0, 0},
  };
  for (const auto& c : cases) {
    os2user::tolerance t;
    EXPECT_EQ(os2user::parse_tolerance(c.text, &t), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(t.channel, c.channel) << c.text;
    EXPECT_DOUBLE_EQ(t.percent, c.percent) << c.text;
  }
}

}  // namespace
