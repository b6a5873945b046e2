// The window-tree dump of `tree` steps: one line per window, whatever the
// length of its text.
#include <gtest/gtest.h>
#include <os2.h>
#include <os2test_pm.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Creates a window with a child, dumps the tree and checks its two lines. The parent's text is
// 3000 characters long, so a cut or split line would fail the test.
TEST(Tree, LongTextsKeepOneWindowALine) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  const std::string long_text(3000, 'x');
  HWND top = WinCreateWindow(HWND_DESKTOP, "#5", long_text.c_str(), WS_VISIBLE, 10, 20, 300, 40, 0, HWND_TOP, 7,
                             nullptr, nullptr);
  HWND next = WinCreateWindow(top, "#5", "after", WS_VISIBLE, 1, 2, 30, 4, 0, HWND_TOP, 8, nullptr, nullptr);
  ASSERT_TRUE(top && next);
  std::istringstream in(os2test::dump_tree(top));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  // Searched for rather than compared whole, as whatever precedes the class is not checked.
  EXPECT_NE(lines[0].find(" #5 7 \"" + long_text + "\" 10,20 300x40 visible"), std::string::npos);
  EXPECT_NE(lines[1].find(" #5 8 \"after\" 1,2 30x4 visible"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("  ", 0), 0u);  // indented one level
  // Destroying the parent also destroys its child, so next needs no call of its own.
  WinDestroyWindow(top);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace
