// The frame's system menu: its pull-down, the double click and Alt+F4, each
// ending in WM_CLOSE to the client.
#include <gtest/gtest.h>
#include <os2.h>
#include <os2test_pm.h>

#include "pump.h"

namespace {

// Holds the number of WM_CLOSE messages the client has seen. It sits at file scope because a
// window procedure gets no pointer to the fixture, so SetUp must zero it before each test.
int closes = 0;

// Swallows WM_CLOSE after counting it. The default procedure never sees the message, so the frame
// outlives the close and is still there for the later checks and for TearDown.
MRESULT EXPENTRY counting_client(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CLOSE) {
    ++closes;
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class system_menu : public ::testing::Test {
 protected:
  void SetUp() override {
    closes = 0;
    ASSERT_TRUE(WinRegisterClass(hab, "test.closes", counting_client, 0, 0));
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER;
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "test.closes", "Menu test", 0, 0, 0, &client);
    ASSERT_NE(frame, 0u);
    WinSetWindowPos(frame, 0, 50, 50, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
    sys = WinWindowFromID(frame, FID_SYSMENU);
    ASSERT_NE(sys, 0u);
  }
  // Tears down in reverse order of creation: the window needs its queue, and the queue needs the
  // anchor block.
  void TearDown() override {
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  void pump() { testsupport::pump(hab); }
  // The pull-down: a "#4" window on the desktop owned by the system menu.
  HWND pull_down() {
    for (HWND w : os2test::find_windows("#4", "", true))
      if (WinQueryWindow(w, QW_OWNER) == sys) return w;
    return 0;
  }

  // Members initialise in declaration order, so hab must stay above hmq, which is created from it.
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND frame = 0, client = 0, sys = 0;
};

TEST_F(system_menu, ClickOpensThePullDownAndCloseClosesTheFrame) {
  ASSERT_TRUE(os2test::press(sys));
  pump();
  HWND menu = pull_down();
  ASSERT_NE(menu, 0u) << os2test::dump_tree();
  // Opening the pull-down must not count as a close; the count may rise only once its item is
  // pressed.
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(os2test::press(menu));  // its one item: Close
  pump();
  EXPECT_EQ(pull_down(), 0u);
  EXPECT_EQ(closes, 1);
}

TEST_F(system_menu, EscapeOrAClickElsewhereOnlyClosesThePullDown) {
  ASSERT_TRUE(os2test::press(sys));
  pump();
  ASSERT_NE(pull_down(), 0u);
  ASSERT_TRUE(os2test::key("Escape"));
  pump();
  EXPECT_EQ(pull_down(), 0u);
  ASSERT_TRUE(os2test::press(sys));
  pump();
  ASSERT_NE(pull_down(), 0u);
  // A click on the client, which the open pull-down captures.
  POINTL p{20, 20};
  // The point starts 20,20 from the client's lower left corner, but the pointer moves in desktop
  // coordinates, so it is mapped first.
  WinMapWindowPoints(client, HWND_DESKTOP, &p, 1);
  os2test::move_pointer(p.x, p.y);
  os2test::mouse_down();
  os2test::mouse_up();
  pump();
  EXPECT_EQ(pull_down(), 0u);
  EXPECT_EQ(closes, 0);
}

TEST_F(system_menu, DoubleClickClosesAndLeavesNoPullDown) {
  ASSERT_TRUE(os2test::double_click(sys));
  pump();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(pull_down(), 0u);
}

TEST_F(system_menu, AltF4ClosesTheFrameOfTheFocus) {
  WinSetFocus(HWND_DESKTOP, client);
  ASSERT_TRUE(os2test::key("Alt+F4"));
  pump();
  EXPECT_EQ(closes, 1);
}

}  // namespace
