// Platform behaviour the simulated user relies on: the window-tree dump of
// `tree` steps, and keyboard input that a disabled window never takes.
#include <gtest/gtest.h>
#include <os2.h>
#include <os2test_pm.h>

#include <sstream>
#include <string>
#include <vector>

#include "pump.h"
#include "window_system.h"

namespace {

TEST(Tree, LongTextsKeepOneWindowALine) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  const std::string long_text(3000, 'x');
  HWND top = WinCreateWindow(HWND_DESKTOP, "#5", long_text.c_str(), WS_VISIBLE, 10, 20, 300, 40, 0, HWND_TOP, 7,
                             nullptr, nullptr);
  HWND next = WinCreateWindow(top, "#5", "after", WS_VISIBLE, 1, 2, 30, 4, 0, HWND_TOP, 8, nullptr, nullptr);
  HWND mle =
      WinCreateWindow(top, "#10", "first\r\nsecond\nthird", WS_VISIBLE, 0, 0, 30, 20, 0, HWND_TOP, 9, nullptr, nullptr);
  ASSERT_TRUE(top && next && mle);
  std::istringstream in(os2test::dump_tree(top));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" #5 7 \"" + long_text + "\" 10,20 300x40 visible"), std::string::npos);
  // The newest child comes first; line breaks of a text are escaped.
  EXPECT_NE(lines[1].find(" #10 9 \"first\\r\\nsecond\\nthird\" 0,0 30x20 visible"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" #5 8 \"after\" 1,2 30x4 visible"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("  ", 0), 0u);  // indented one level
  WinDestroyWindow(top);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

int keys = 0;  // WM_CHAR that the field itself took (not forwarded to its owner)
HWND field = 0;
MRESULT counting_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CHAR && hwnd == field) ++keys;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A window disabled while it has the focus takes no keys (a subclassed
// button would run its handler on Space), and cannot be given the focus
// again while it is disabled; nor can a child of a disabled window.
TEST(Input, DisabledWindowTakesNoKeysAndNoFocus) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_TRUE(WinRegisterClass(hab, "test.keys", counting_proc, 0, 0));
  HWND top =
      WinCreateWindow(HWND_DESKTOP, "test.keys", "", WS_VISIBLE, 0, 0, 200, 100, 0, HWND_TOP, 1, nullptr, nullptr);
  field = WinCreateWindow(top, "test.keys", "", WS_VISIBLE, 10, 10, 80, 30, top, HWND_TOP, 2, nullptr, nullptr);
  HWND inner = WinCreateWindow(field, "test.keys", "", WS_VISIBLE, 1, 1, 8, 8, top, HWND_TOP, 3, nullptr, nullptr);
  auto space = [&] {
    os2test::key("Space");
    testsupport::pump(hab);
  };
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, field));
  space();
  EXPECT_EQ(keys, 1);  // enabled: it takes the key
  WinEnableWindow(field, FALSE);
  space();
  EXPECT_EQ(keys, 1);
  WinSetFocus(HWND_DESKTOP, top);
  EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, field));
  EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, inner));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), top);
  WinEnableWindow(field, TRUE);
  EXPECT_TRUE(WinSetFocus(HWND_DESKTOP, inner));
  WinDestroyWindow(top);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace
