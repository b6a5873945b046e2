// Window records, the tree, frames, words, coordinates and painting.
#include <gtest/gtest.h>
#include <os2.h>
#include <os2test_pm.h>

#include <string>
#include <vector>

#include "pump.h"
#include "window_system.h"

namespace {

using testsupport::pm_thread;

// Records the messages a window receives.
std::vector<std::pair<HWND, ULONG>> g_log;
// Runs parallel to g_log: entry i holds the parameters of message i. The two must be cleared
// together, or the tests that look up parameters by log index read the wrong message.
std::vector<std::pair<MPARAM, MPARAM>> g_params;

// Logs before passing the message on, so a message that the default procedure sends in turn
// appears after the one that caused it.
MRESULT logging_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  g_log.emplace_back(hwnd, msg);
  g_params.emplace_back(mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

using testsupport::pump;

// Counts the logged messages of one kind. Leaving hwnd at 0 counts them for all windows together.
int count(ULONG msg, HWND hwnd = 0) {
  int n = 0;
  for (auto& [h, m] : g_log) n += (m == msg && (!hwnd || h == hwnd));
  return n;
}

class window_test : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_params.clear();
    // The 16 extra bytes are the window words that window_words_style_id_and_user_pointer fills up
    // to the end.
    ASSERT_TRUE(WinRegisterClass(t.hab, "test.log", logging_proc, 0, 16));
  }
  // As a member it is constructed before SetUp runs, so t.hab is ready for the class registration.
  pm_thread t;
};

TEST_F(window_test, special_handles_and_handle_policy) {
  EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_PARENT), 0u);
  HWND w = WinCreateWindow(HWND_DESKTOP, "test.log", "a", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
  // The desktop is 0x80000001 and the object window 0x80000002, so a created handle has to lie
  // above both to be told apart from them.
  ASSERT_GT(w, 0x80000002u);
  EXPECT_EQ(WinQueryWindow(w, QW_PARENT), 0x80000001u);
  HWND o = WinCreateWindow(HWND_OBJECT, "test.log", "o", 0, 0, 0, 10, 10, 0, HWND_TOP, 2, nullptr, nullptr);
  EXPECT_EQ(WinQueryWindow(o, QW_PARENT), 0x80000002u);
  // A bad handle fails every call the same way, never crashes.
  const HWND bad = 0x7fff1234;
  char buf[8] = "x";
  SWP swp;
  RECTL r;
  EXPECT_FALSE(WinSetWindowPos(bad, 0, 0, 0, 1, 1, SWP_SIZE));
  EXPECT_FALSE(WinQueryWindowPos(bad, &swp));
  EXPECT_FALSE(WinQueryWindowRect(bad, &r));
  EXPECT_FALSE(WinSetWindowText(bad, "t"));
  // The buffer held "x" before the call. A failed query still has to leave an empty string, so a
  // caller that ignores the result reads no stale text.
  EXPECT_EQ(WinQueryWindowText(bad, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(WinSendMsg(bad, WM_USER, nullptr, nullptr), nullptr);
  EXPECT_FALSE(WinPostMsg(bad, WM_USER, nullptr, nullptr));
  EXPECT_FALSE(WinDestroyWindow(bad));
  EXPECT_FALSE(WinDestroyWindow(HWND_DESKTOP));
  EXPECT_EQ(WinQueryWindowPtr(bad, QWL_USER), nullptr);
  EXPECT_EQ(WinQueryWindow(bad, QW_PARENT), 0u);
  // The error code is in the low 16 bits; the high half carries the severity and is masked off.
  EXPECT_EQ(WinGetLastError(t.hab) & 0xFFFF, ULONG(PMERR_INVALID_HWND));
  EXPECT_EQ(WinCreateWindow(bad, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "no.such.class", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr), 0u);
  WinDestroyWindow(w);
  WinDestroyWindow(o);
  // A destroyed handle is bad from then on.
  EXPECT_FALSE(WinIsWindow(t.hab, w));
  EXPECT_FALSE(WinSetWindowText(w, "x"));
}

TEST_F(window_test, class_names_of_standard_classes_and_frame_controls) {
  ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "test.log", "T", 0, 0, 0, &client);
  ASSERT_NE(frame, 0u);
  char name[8];
  // The length returned leaves out the terminating zero, hence 2 for "#1".
  EXPECT_EQ(WinQueryClassName(frame, sizeof name, name), 2);
  EXPECT_STREQ(name, "#1");
  EXPECT_EQ(WinQueryClassName(WinWindowFromID(frame, FID_SYSMENU), sizeof name, name), 2);
  EXPECT_STREQ(name, "#4");
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_EQ(WinQueryClassName(client, 3, name), 2);  // cut to the buffer
  EXPECT_STREQ(name, "te");
  EXPECT_EQ(WinQueryWindow(client, QW_OWNER), frame);
  // The WC_ constants are the standard classes' atoms: they name the same
  // classes as their texts.
  CLASSINFO by_atom{}, by_name{};
  ASSERT_TRUE(WinQueryClassInfo(t.hab, WC_CONTAINER, &by_atom));
  ASSERT_TRUE(WinQueryClassInfo(t.hab, "#37", &by_name));
  EXPECT_EQ(by_atom.pfnWindowProc, by_name.pfnWindowProc);
  HWND button = WinCreateWindow(frame, WC_BUTTON, "B", 0, 0, 0, 10, 10, frame, HWND_TOP, 1, nullptr, nullptr);
  EXPECT_EQ(WinQueryClassName(button, sizeof name, name), 2);
  EXPECT_STREQ(name, "#3");
  // Title goes to the frame (and its title bar when that class exists).
  char title[8];
  WinQueryWindowText(frame, sizeof title, title);
  EXPECT_STREQ(title, "T");
  // The frame keeps its icon.
  EXPECT_TRUE(WinSendMsg(frame, WM_SETICON, MPFROMLONG(0x1234), nullptr));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(frame, WM_QUERYICON, nullptr, nullptr)), 0x1234u);
  // A double click on the system menu closes: WM_CLOSE to the client,
  // whose default posts WM_QUIT.
  WinSetWindowPos(frame, 0, 10, 10, 200, 100, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  g_log.clear();
  g_params.clear();
  ASSERT_TRUE(os2test::double_click(WinWindowFromID(frame, FID_SYSMENU)));
  QMSG q;
  bool quit = false;
  // WinPeekMsg hands over WM_QUIT like any other message, where WinGetMsg would return FALSE. The
  // loop therefore notes it and runs on until the queue is empty.
  while (WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE)) {
    if (q.msg == WM_QUIT) quit = true;
    WinDispatchMsg(t.hab, &q);
  }
  EXPECT_EQ(count(WM_CLOSE, client), 1);
  EXPECT_TRUE(quit);
  WinDestroyWindow(frame);
}

TEST_F(window_test, frame_of_340_by_150_with_title_bar_and_dialog_border) {
  // Each row gives the frame flags with the border width and title height they should produce. For
  // the first row the client is 340 - 2*3 = 334 wide and 150 - 2*3 - 24 = 120 high.
  struct {
    ULONG fcf;
    LONG border;
    LONG title;
  } cases[] = {
      {FCF_TITLEBAR | FCF_DLGBORDER | FCF_SHELLPOSITION, 3, 24},
      {FCF_DLGBORDER, 3, 0},
      {FCF_TITLEBAR | FCF_SIZEBORDER, 4, 24},
      {FCF_TITLEBAR | FCF_BORDER, 1, 24},
      {FCF_TITLEBAR, 0, 24},
  };
  for (auto c : cases) {
    ULONG fcf = c.fcf;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "test.log", "Q", 0, 0, 0, &client);
    ASSERT_NE(client, 0u);
    // Neither the style nor the flags ask for visibility, so the frame stays hidden until the
    // SWP_SHOW below.
    EXPECT_FALSE(WinIsWindowVisible(frame));
    g_log.clear();
    g_params.clear();
    ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 340, 150, SWP_SIZE | SWP_SHOW));
    SWP s;
    WinQueryWindowPos(client, &s);
    EXPECT_EQ(s.x, c.border) << c.fcf;
    // The origin is the lower left corner, so only the border lies below the client; the title bar
    // takes its height off the top.
    EXPECT_EQ(s.y, c.border);
    EXPECT_EQ(s.cx, 340 - 2 * c.border);
    EXPECT_EQ(s.cy, 150 - 2 * c.border - c.title);
    EXPECT_TRUE(WinIsWindowVisible(frame));
    EXPECT_TRUE(WinIsWindowVisible(client));
    // Sizing and showing in one call must reach the client as a single WM_SIZE, not one for each
    // step.
    ASSERT_EQ(count(WM_SIZE, client), 1);
    for (size_t i = 0; i < g_log.size(); ++i) {
      if (g_log[i] == std::make_pair(client, ULONG(WM_SIZE))) {
        EXPECT_EQ(LONGFROMMP(g_params[i].first), 0u);
        // The first parameter is the old size, zero because the client had none yet. The second
        // packs the width in the low word and the height in the high word, 334 | 120 << 16 for the
        // first row.
        EXPECT_EQ(LONGFROMMP(g_params[i].second), ULONG(s.cx) | ULONG(s.cy) << 16);
      }
    }
    WinDestroyWindow(frame);
  }
}

TEST_F(window_test, sizing_border_drags_resize_the_frame_and_its_client) {
  ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "test.log", "S", 0, 0, 0, &client);
  WinSetWindowPos(frame, 0, 100, 100, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  // The drags build on each other, so the rows can't be reordered: each starts on an edge where
  // the previous row left it. In the last one the right edge stays at 450 while the left is pulled
  // to 440. That would leave 10, so the width stops at 56 and x at 450 - 56 = 394.
  struct {
    POINTL from, to;
    LONG x, y, cx, cy;
  } cases[] = {
      {{399, 200}, {449, 260}, 100, 100, 350, 200},  // right edge: wider only
      {{250, 100}, {250, 60}, 100, 60, 350, 240},    // bottom edge: taller, lower
      {{100, 60}, {-500, 60}, 0, 60, 450, 240},      // held inside the screen
      {{0, 100}, {440, 100}, 394, 60, 56, 240},      // no narrower than the minimum
  };
  for (auto& c : cases) {
    // The pointer has to be on the edge before the button goes down, since the press decides which
    // edge is dragged.
    os2test::move_pointer(c.from.x, c.from.y);
    os2test::mouse_down();
    os2test::move_pointer(c.to.x, c.to.y);
    os2test::mouse_up();
    pump(t.hab);
    SWP f, cl;
    WinQueryWindowPos(frame, &f);
    WinQueryWindowPos(client, &cl);
    EXPECT_EQ(f.x, c.x) << c.from.x;
    EXPECT_EQ(f.y, c.y);
    EXPECT_EQ(f.cx, c.cx);
    EXPECT_EQ(f.cy, c.cy);
    // A sizing border of 4 on both sides takes 8 from each dimension, and the title bar another 24
    // from the height.
    EXPECT_EQ(cl.cx, c.cx - 8);
    EXPECT_EQ(cl.cy, c.cy - 8 - 24);
  }
  WinDestroyWindow(frame);
}

TEST_F(window_test, size_message_only_on_size_changes) {
  HWND w = WinCreateWindow(HWND_DESKTOP, "test.log", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  EXPECT_EQ(count(WM_SIZE), 0);  // created with size 0
  // Of the six calls that follow, three change the size: 0x0 to 100x50, then to 100x49, then back.
  // The other three must add no WM_SIZE.
  WinSetWindowPos(w, 0, 0, 0, 100, 50, SWP_SIZE);
  WinSetWindowPos(w, 0, 0, 0, 100, 50, SWP_SIZE);             // same size
  WinSetWindowPos(w, 0, 20, 30, 0, 0, SWP_MOVE);              // move only
  WinSetWindowPos(w, 0, 0, 0, 100, 50, SWP_SIZE | SWP_SHOW);  // show only
  WinSetWindowPos(w, 0, 0, 0, 100, 49, SWP_SIZE);             // nudge
  WinSetWindowPos(w, 0, 0, 0, 100, 50, SWP_SIZE);
  std::vector<std::pair<ULONG, ULONG>> sizes;
  for (size_t i = 0; i < g_log.size(); ++i) {
    // Pairs the old and new packed sizes. No window filter is needed, because w is the only window
    // that has logged anything so far.
    if (g_log[i].second == WM_SIZE) sizes.emplace_back(LONGFROMMP(g_params[i].first), LONGFROMMP(g_params[i].second));
  }
  // Each entry's old size equals the new size of the one before, which shows that the skipped
  // calls left the remembered size alone.
  std::vector<std::pair<ULONG, ULONG>> want = {
      {0, 100 | 50u << 16}, {100 | 50u << 16, 100 | 49u << 16}, {100 | 49u << 16, 100 | 50u << 16}};
  EXPECT_EQ(sizes, want);
  SWP s;
  WinQueryWindowPos(w, &s);
  EXPECT_EQ(s.x, 20);
  EXPECT_EQ(s.y, 30);
  // A window created with a size gets WM_SIZE from 0.
  g_log.clear();
  g_params.clear();
  HWND v = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 2000, 1000, 0, HWND_TOP, 0, nullptr, nullptr);
  EXPECT_EQ(count(WM_CREATE, v), 1);
  EXPECT_EQ(count(WM_SIZE, v), 1);
  WinDestroyWindow(v);
  WinDestroyWindow(w);
}

TEST_F(window_test, enumeration_order_and_z_order) {
  HWND p = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND a = WinCreateWindow(p, "test.log", "a", 0, 0, 0, 1, 1, 0, HWND_TOP, 1, nullptr, nullptr);
  // HWND_TOP places b above a, while HWND_BOTTOM puts c below both, so the order is b, a, c and
  // not the order of creation.
  HWND b = WinCreateWindow(p, "test.log", "b", 0, 0, 0, 1, 1, 0, HWND_TOP, 2, nullptr, nullptr);
  HWND c = WinCreateWindow(p, "test.log", "c", 0, 0, 0, 1, 1, 0, HWND_BOTTOM, 3, nullptr, nullptr);
  // Lists p's children from top to bottom with a fresh enumeration each time, so it can be called
  // again after every change.
  auto order = [&] {
    std::vector<HWND> v;
    HENUM e = WinBeginEnumWindows(p);
    while (HWND h = WinGetNextWindow(e)) v.push_back(h);
    WinEndEnumWindows(e);
    return v;
  };
  EXPECT_EQ(order(), (std::vector<HWND>{b, a, c}));
  EXPECT_EQ(WinQueryWindow(b, QW_NEXTTOP), 0u);  // under the object window: no top level
  EXPECT_EQ(WinQueryWindow(p, QW_TOP), b);
  EXPECT_EQ(WinQueryWindow(p, QW_BOTTOM), c);
  EXPECT_EQ(WinQueryWindow(b, QW_NEXT), a);
  EXPECT_EQ(WinQueryWindow(a, QW_PREV), b);
  WinSetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
  // A window given as the second argument means directly behind it: c leaves the top of c, b, a
  // and lands after a.
  WinSetWindowPos(c, a, 0, 0, 0, 0, SWP_ZORDER);  // behind a
  EXPECT_EQ(order(), (std::vector<HWND>{b, a, c}));
  // Reparenting puts the window on top of its new siblings.
  HWND q = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND d = WinCreateWindow(q, "test.log", "d", 0, 0, 0, 1, 1, 0, HWND_TOP, 4, nullptr, nullptr);
  // Takes a out of p's list as well as adding it to q's, where it goes above d. The order of p's
  // children is checked again below for that reason.
  WinSetParent(a, q, FALSE);
  EXPECT_EQ(WinQueryWindow(q, QW_TOP), a);
  EXPECT_EQ(WinQueryWindow(a, QW_NEXT), d);
  EXPECT_EQ(order(), (std::vector<HWND>{b, c}));
  // By now a is a child of q, so accepting this would close a loop in the tree and cut it off from
  // the object window.
  EXPECT_FALSE(WinSetParent(q, a, FALSE));  // not into its own descendant
  // An enumeration skips windows destroyed meanwhile.
  HENUM e = WinBeginEnumWindows(p);
  // Destroyed after the enumeration began but before it was first read, so the enumeration has to
  // step over b and still deliver c.
  WinDestroyWindow(b);
  EXPECT_EQ(WinGetNextWindow(e), c);
  EXPECT_EQ(WinGetNextWindow(e), 0u);
  WinEndEnumWindows(e);
  EXPECT_EQ(WinWindowFromID(q, 4), d);
  EXPECT_EQ(WinWindowFromID(q, 9), 0u);
  // Takes c with it, and q takes a and d, so no child needs a call of its own.
  WinDestroyWindow(p);
  WinDestroyWindow(q);
}

TEST_F(window_test, destroy_sends_destroy_parent_first_and_frees_children) {
  HWND p = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND a = WinCreateWindow(p, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 1, nullptr, nullptr);
  HWND a1 = WinCreateWindow(a, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 1, nullptr, nullptr);
  HWND b = WinCreateWindow(p, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 2, nullptr, nullptr);
  // Its parent is the object window and p is merely its owner, so destroying p's children must not
  // reach it.
  HWND owned = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 1, 1, p, HWND_TOP, 0, nullptr, nullptr);
  g_log.clear();
  g_params.clear();
  ASSERT_TRUE(WinDestroyWindow(p));
  std::vector<HWND> destroyed;
  for (auto& [h, m] : g_log) {
    if (m == WM_DESTROY) destroyed.push_back(h);
  }
  // Each window comes before its own children, and siblings go from top to bottom. b was created
  // last and lies on top, so it precedes a, and a1 follows its parent a.
  EXPECT_EQ(destroyed, (std::vector<HWND>{p, b, a, a1}));
  for (HWND h : {p, a, a1, b}) EXPECT_FALSE(WinIsWindow(t.hab, h));
  // An owned window survives and loses its owner.
  EXPECT_TRUE(WinIsWindow(t.hab, owned));
  EXPECT_EQ(WinQueryWindow(owned, QW_OWNER), 0u);
  WinDestroyWindow(owned);
}

// Children still exist while the parent handles WM_DESTROY.
int g_children_at_destroy = -1;
// Enumerates the children from inside WM_DESTROY and leaves the count for the test. The counter
// starts at -1, so a handler that never ran can't be mistaken for one that found no children.
MRESULT counting_destroy_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DESTROY) {
    g_children_at_destroy = 0;
    HENUM e = WinBeginEnumWindows(hwnd);
    while (WinGetNextWindow(e)) g_children_at_destroy++;
    WinEndEnumWindows(e);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(window_test, children_visible_to_the_parents_destroy) {
  WinRegisterClass(t.hab, "test.destroy", counting_destroy_proc, 0, 0);
  HWND p = WinCreateWindow(HWND_OBJECT, "test.destroy", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  WinCreateWindow(p, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 1, nullptr, nullptr);
  WinCreateWindow(p, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 1, nullptr, nullptr);
  WinDestroyWindow(p);
  EXPECT_EQ(g_children_at_destroy, 2);
}

MRESULT upper_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Filled from the result of WinSubclassWindow. It must be set before w gets another message,
// because upper_proc calls through it without a check.
PFNWP g_prev_upper = nullptr;
MRESULT upper_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Adds 100 to the previous procedure's answer, so the sum shows that both ran: 100 + 7 = 107.
  // Either one alone would give a different number.
  if (msg == WM_USER) return MRFROMLONG(100 + LONGFROMMR(g_prev_upper(hwnd, msg, mp1, mp2)));
  return g_prev_upper(hwnd, msg, mp1, mp2);
}
MRESULT base_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_USER) return MRFROMLONG(7);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(window_test, subclassing_chains_to_the_previous_procedure) {
  WinRegisterClass(t.hab, "test.base", base_proc, 0, 0);
  HWND w = WinCreateWindow(HWND_OBJECT, "test.base", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  g_prev_upper = WinSubclassWindow(w, upper_proc);
  EXPECT_EQ(g_prev_upper, base_proc);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_USER, nullptr, nullptr)), 107u);
  EXPECT_EQ(WinQueryWindowPtr(w, QWP_PFNWP), reinterpret_cast<PVOID>(upper_proc));
  // A failed subclassing returns null, which can't be confused with a previous procedure.
  EXPECT_EQ(WinSubclassWindow(0x7fff0000, upper_proc), nullptr);
  WinDestroyWindow(w);
}

TEST_F(window_test, window_words_style_id_and_user_pointer) {
  HWND w =
      WinCreateWindow(HWND_OBJECT, "test.log", "", WS_VISIBLE | 0x0F, 0, 0, 1, 1, 0, HWND_TOP, 77, nullptr, nullptr);
  EXPECT_EQ(WinQueryWindowUShort(w, QWS_ID), 77);
  int x = 0;
  EXPECT_TRUE(WinSetWindowPtr(w, QWL_USER, &x));
  EXPECT_EQ(WinQueryWindowPtr(w, QWL_USER), &x);
  // Offset 12 is the last place where four bytes fit, taking bytes 12 to 15 of 16. Offset 13 would
  // need byte 16 and is refused below.
  EXPECT_TRUE(WinSetWindowULong(w, 12, 0xABCD));
  EXPECT_EQ(WinQueryWindowULong(w, 12), 0xABCDu);
  EXPECT_FALSE(WinSetWindowULong(w, 13, 1));  // past the 16 bytes
  // The last argument is the mask: only bits in 0x700 may change, and they take their values from
  // 0x500. The low 0x0F and WS_VISIBLE lie outside it and survive, giving 0x50F plus WS_VISIBLE.
  EXPECT_TRUE(WinSetWindowBits(w, QWL_STYLE, 0x500, 0x700));
  EXPECT_EQ(WinQueryWindowULong(w, QWL_STYLE), WS_VISIBLE | 0x50F);
  // A class with no words keeps none.
  WinRegisterClass(t.hab, "test.nowords", logging_proc, 0, 0);
  // QWL_USER lives in the class's extra bytes, so with none registered the store has to fail
  // instead of writing past the record.
  HWND n = WinCreateWindow(HWND_OBJECT, "test.nowords", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  EXPECT_FALSE(WinSetWindowPtr(n, QWL_USER, &x));
  // A 4-byte class still holds a whole pointer in QWL_USER.
  WinRegisterClass(t.hab, "test.four", logging_proc, 0, 4);
  HWND f = WinCreateWindow(HWND_OBJECT, "test.four", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  EXPECT_TRUE(WinSetWindowPtr(f, QWL_USER, &x));
  EXPECT_EQ(WinQueryWindowPtr(f, QWL_USER), &x);
  WinDestroyWindow(w);
  WinDestroyWindow(n);
  WinDestroyWindow(f);
}

TEST_F(window_test, texts_cut_to_the_buffer) {
  HWND w = WinCreateWindow(HWND_OBJECT, "test.log", "hello", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  char buf[4];
  // The buffer size includes the terminating zero: four bytes hold "hel" and the zero. The full
  // length is still reported by WinQueryWindowTextLength.
  EXPECT_EQ(WinQueryWindowText(w, sizeof buf, buf), 3);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(WinQueryWindowTextLength(w), 5);
  std::string big(5000, 'x');
  WinSetWindowText(w, big.c_str());
  std::vector<char> out(4096);
  // Again one byte goes to the terminator, so 4095 yields 4094 characters of the 5000.
  EXPECT_EQ(WinQueryWindowText(w, 4095, out.data()), 4094);
  WinSetWindowText(w, "");
  EXPECT_EQ(WinQueryWindowText(w, 4095, out.data()), 0);
  EXPECT_EQ(WinQueryWindowTextLength(w), 0);
  WinDestroyWindow(w);
}

TEST_F(window_test, child_coordinates_and_mapping) {
  // Positions are relative to the parent, so low's corner on the desktop is the sum along the
  // chain: x 100 + 10 + 5 = 115, y 200 + 20 + 6 = 226.
  HWND top =
      WinCreateWindow(HWND_DESKTOP, "test.log", "", WS_VISIBLE, 100, 200, 300, 300, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND mid = WinCreateWindow(top, "test.log", "", WS_VISIBLE, 10, 20, 100, 100, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND low = WinCreateWindow(mid, "test.log", "", WS_VISIBLE, 5, 6, 10, 10, 0, HWND_TOP, 0, nullptr, nullptr);
  POINTL p[2] = {{0, 0}, {1, 2}};
  WinMapWindowPoints(low, HWND_DESKTOP, p, 2);
  EXPECT_EQ(p[0].x, 115);
  EXPECT_EQ(p[0].y, 226);
  EXPECT_EQ(p[1].x, 116);
  EXPECT_EQ(p[1].y, 228);
  // Maps the other way by subtracting mid's desktop origin, 110,220, from 115,226. The count of 1
  // leaves p[1] alone.
  WinMapWindowPoints(HWND_DESKTOP, mid, p, 1);
  EXPECT_EQ(p[0].x, 5);
  EXPECT_EQ(p[0].y, 6);
  RECTL r;
  WinQueryWindowRect(mid, &r);
  EXPECT_EQ(r.xRight, 100);
  EXPECT_EQ(r.yBottom, 0);
  // One pixel in from low's corner at 115,226, so it lies within all three windows. TRUE searches
  // down to the deepest one, FALSE stops at the desktop's direct children.
  POINTL at{116, 227};
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &at, TRUE), low);
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &at, FALSE), top);
  // Visibility runs up the ancestors.
  WinShowWindow(mid, FALSE);
  EXPECT_FALSE(WinIsWindowVisible(low));
  // low still has its own WS_VISIBLE bit, but with mid hidden the search must not enter that
  // branch and ends at top.
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &at, TRUE), top);
  WinDestroyWindow(top);
}

TEST_F(window_test, screen_size_and_system_values) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
  // The same 24 that the frame tests subtract for a title bar.
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), 24);
  RECTL r;
  WinQueryWindowRect(HWND_DESKTOP, &r);
  EXPECT_EQ(r.xRight, 1024);
  // With the origin at the bottom, yTop is the larger coordinate and equals the screen height.
  EXPECT_EQ(r.yTop, 768);
}

TEST_F(window_test, presentation_parameters_inherit_through_owners) {
  HWND owner = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND w = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 1, 1, owner, HWND_TOP, 0, nullptr, nullptr);
  LONG c = CLR_PALEGRAY;
  WinSetPresParam(owner, PP_BACKGROUNDCOLORINDEX, 4, &c);
  EXPECT_GE(count(WM_PRESPARAMCHANGED, owner), 1);
  LONG got = 0;
  ULONG id = 0;
  // w has no such parameter itself, so the value comes from its owner. The result is the number of
  // bytes stored, and id tells which parameter was found.
  EXPECT_EQ(WinQueryPresParam(w, PP_BACKGROUNDCOLORINDEX, 0, &id, 4, &got, 0), 4u);
  EXPECT_EQ(got, CLR_PALEGRAY);
  EXPECT_EQ(id, ULONG(PP_BACKGROUNDCOLORINDEX));
  // QPF_NOINHERIT stops the search at w, so the same query now finds nothing and returns 0.
  EXPECT_EQ(WinQueryPresParam(w, PP_BACKGROUNDCOLORINDEX, 0, &id, 4, &got, QPF_NOINHERIT), 0u);
  // Neither w nor its owner has a font set yet, so this is the default.
  EXPECT_EQ(pm::font_param(w), "9.WarpSans");
  // The length counts the terminator: nine characters of "10.Helv X" plus the zero.
  WinSetPresParam(w, PP_FONTNAMESIZE, 10, const_cast<char*>("10.Helv X"));
  EXPECT_EQ(pm::font_param(w), "10.Helv X");
  // Parameters given at creation; a record running past the count is ignored.
  struct {
    // Counts the bytes that follow it. The first record takes 12 of the 20, and the remaining 8
    // cover just the second one's id and length, so its value lies past the end.
    ULONG cb;
    ULONG id1, cb1;
    LONG v1;
    ULONG id2, cb2;
    LONG v2;
  } pp = {20, PP_FOREGROUNDCOLORINDEX, 4, CLR_RED, PP_BORDERCOLORINDEX, 4, CLR_BLUE};
  HWND g = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, &pp);
  EXPECT_EQ(pm::color_param(g, PP_FOREGROUNDCOLORINDEX, 0), CLR_RED);
  // The cut-off record must not be stored, so the fallback 99 comes back and not CLR_BLUE.
  EXPECT_EQ(pm::color_param(g, PP_BORDERCOLORINDEX, 99), 99);
  WinDestroyWindow(g);
  WinDestroyWindow(w);
  WinDestroyWindow(owner);
}

// Draws one line and one string. Setting the color and moving the position record nothing by
// themselves, so the picture has two entries.
MRESULT painting_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    HPS hps = WinBeginPaint(hwnd, 0, nullptr);
    GpiSetColor(hps, CLR_RED);
    POINTL a{1, 2}, b{30, 2};
    GpiMove(hps, &a);
    GpiLine(hps, &b);
    GpiCharStringAt(hps, &a, 3, const_cast<PCH>("abc"));
    WinEndPaint(hps);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(window_test, painting_is_recorded_per_window) {
  WinRegisterClass(t.hab, "test.paint", painting_proc, 0, 0);
  HWND w = WinCreateWindow(HWND_DESKTOP, "test.paint", "", WS_VISIBLE, 0, 0, 50, 50, 0, HWND_TOP, 0, nullptr, nullptr);
  // WM_PAINT arrives through the message loop, so the picture is empty until the queue has been
  // pumped.
  pump(t.hab);
  // Takes a new snapshot on each call and returns a copy of the picture, so pic is not changed by
  // later drawing. If w isn't found the result is empty, and the size check fails.
  auto find_pic = [&] {
    pm::window_view d = pm::snapshot();
    for (auto& c : d.children)
      if (c.hwnd == w) return c.picture;
    return std::vector<pm::draw_op>{};
  };
  auto pic = find_pic();
  ASSERT_EQ(pic.size(), 2u);
  EXPECT_EQ(pic[0].kind, pm::draw_kind::line);
  EXPECT_EQ(pic[0].color, CLR_RED);
  EXPECT_EQ(pic[0].b.x, 30);
  EXPECT_EQ(pic[1].kind, pm::draw_kind::text);
  EXPECT_EQ(pic[1].text, "abc");
  // A repaint starts the picture anew; WinGetPS adds to it.
  WinInvalidateRect(w, nullptr, FALSE);
  pump(t.hab);
  HPS hps = WinGetPS(w);
  POINTL c{5, 5};
  GpiMove(hps, &c);
  GpiBox(hps, DRO_OUTLINE, &c, 0, 0);
  WinReleasePS(hps);
  // The repaint replaced the two old entries with two new ones, and the box adds the third. Had
  // the repaint appended, there would be five.
  EXPECT_EQ(find_pic().size(), 3u);
  EXPECT_FALSE(GpiSetColor(hps, CLR_RED));  // released
  WinDestroyWindow(w);
}

TEST_F(window_test, text_box_matches_measured_width) {
  HWND w = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 50, 50, 0, HWND_TOP, 0, nullptr, nullptr);
  // No font was set on w, so the text box is measured in the default one, the same font the test
  // asks for by name below.
  HPS hps = WinGetPS(w);
  POINTL box[TXTBOX_COUNT];
  ASSERT_TRUE(GpiQueryTextBox(hps, 5, const_cast<PCH>("Hello"), TXTBOX_COUNT, box));
  pm::font f = pm::font_from_name("9.WarpSans");
  LONG width = pm::text_width(f, "Hello", 5);
  // A loose range, so the test doesn't depend on the exact glyph widths but still catches a zero
  // or wildly wrong measure.
  EXPECT_GT(width, 15);
  EXPECT_LT(width, 60);
  EXPECT_EQ(box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x, width);
  // The box is relative to the start of the baseline: its top lies above zero and its bottom
  // below, to make room for descenders.
  EXPECT_GT(box[TXTBOX_TOPLEFT].y, 0);
  EXPECT_LT(box[TXTBOX_BOTTOMLEFT].y, 0);
  // The concatenation point is where a following string would start, here exactly one text width
  // along.
  EXPECT_EQ(box[TXTBOX_CONCAT].x, width);
  POINTL wide[TXTBOX_COUNT];
  GpiQueryTextBox(hps, 10, const_cast<PCH>("HelloHello"), TXTBOX_COUNT, wide);
  EXPECT_GT(wide[TXTBOX_TOPRIGHT].x, box[TXTBOX_TOPRIGHT].x);
  WinReleasePS(hps);
  // A released presentation space must be refused even though its window still exists.
  EXPECT_FALSE(GpiQueryTextBox(hps, 5, const_cast<PCH>("Hello"), TXTBOX_COUNT, box));
  WinDestroyWindow(w);
}

TEST_F(window_test, resources_load_by_id) {
  // Four bytes per pixel. Both pixel buffers stay alive until the test ends, past every load that
  // refers to them.
  std::vector<BYTE> px(40 * 40 * 4, 0xFF);
  os2_register_resource(RT_POINTER, 3810, 40, 40, px.data());
  std::vector<BYTE> bm(100 * 275 * 4, 0x10);
  os2_register_resource(RT_BITMAP, 2001, 100, 275, bm.data());
  HPOINTER p = WinLoadPointer(HWND_DESKTOP, 0, 3810);
  ASSERT_NE(p, 0u);
  // Checked before the next line reads through the pointer that the lookup returns.
  ASSERT_NE(pm::pointer_image(p, 40), nullptr);
  EXPECT_EQ(pm::pointer_image(p, 40)->width, 40);
  // An id that was never registered loads as 0, not as some default image.
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 0, 9999), 0u);
  HWND w = WinCreateWindow(HWND_OBJECT, "test.log", "", 0, 0, 0, 50, 50, 0, HWND_TOP, 0, nullptr, nullptr);
  HPS hps = WinGetPS(w);
  HBITMAP b = GpiLoadBitmap(hps, 0, 2001, 0, 0);
  BITMAPINFOHEADER2 h{};
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(b, &h));
  EXPECT_EQ(h.cx, 100u);
  EXPECT_EQ(h.cy, 275u);
  EXPECT_EQ(GpiLoadBitmap(hps, 0, 2002, 0, 0), 0u);
  WinReleasePS(hps);
  WinDestroyWindow(w);
  // System pointers are found without a registered resource.
  EXPECT_NE(WinQuerySysPointer(HWND_DESKTOP, SPTR_SIZEWE, FALSE), 0u);
}

}  // namespace

namespace {

// A procedure whose window is destroyed while it runs (by a handler it
// called) still reads its state afterwards; the state goes at the next
// message read.
int g_state_seen = 0;
// Set by the destructor of probe_state. It has to live outside the object, since it is read after
// the object is gone.
bool g_state_released = false;
struct probe_state {
  int value = 41;
  ~probe_state() { g_state_released = true; }
};
// Creates its state on WM_CREATE and destroys its own window on WM_USER. It then falls through to
// the default procedure with a handle that is no longer valid, which must be harmless too.
MRESULT state_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) pm::make_state<probe_state>(hwnd);
  if (msg == WM_USER) {
    // Must be fetched before the destroy: afterwards state_of returns null for this window, though
    // the object itself is still alive.
    probe_state* st = pm::state_of<probe_state>(hwnd);
    WinDestroyWindow(hwnd);  // as a "clicked" handler closing the dialog would
    // Reads through the old pointer after the destroy. The result 41 + 1 = 42 shows that the
    // memory still held its value.
    g_state_seen = st->value + 1;
    EXPECT_FALSE(g_state_released);
    EXPECT_EQ(pm::state_of<probe_state>(hwnd), nullptr);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST(window_state, outlives_a_destroy_from_inside_its_procedure) {
  pm_thread t;
  WinRegisterClass(t.hab, "test.state", state_proc, 0, 8);
  HWND w = WinCreateWindow(HWND_OBJECT, "test.state", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  g_state_released = false;
  // Posted and not sent, so the procedure runs from WinDispatchMsg and the release can be tied to
  // the next read of the queue.
  WinPostMsg(w, WM_USER, nullptr, nullptr);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE));
  WinDispatchMsg(t.hab, &q);
  EXPECT_EQ(g_state_seen, 42);
  EXPECT_FALSE(WinIsWindow(t.hab, w));
  // Called for its side effect, so the result is ignored: reading the queue again is what frees
  // the state kept back during the dispatch.
  WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE);
  EXPECT_TRUE(g_state_released);
  // Destroyed outside any procedure: released at once.
  g_state_released = false;
  w = WinCreateWindow(HWND_OBJECT, "test.state", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  WinDestroyWindow(w);
  EXPECT_TRUE(g_state_released);
}

}  // namespace

namespace {

std::vector<std::string> g_events;
// Writes each event as one string, such as "shown Package Selection", so that the test can compare
// kind, title and order in a single check.
void record_event(pm::window_event e, HWND, const std::string& text) {
  // Indexed by the value of the event, so the names must stay in the order of the enumerators.
  const char* names[] = {"shown", "hidden", "destroyed"};
  g_events.push_back(std::string(names[int(e)]) + " " + text);
}

TEST(window_observer, sees_top_level_windows_shown_hidden_and_destroyed) {
  pm_thread t;
  WinRegisterClass(t.hab, "test.plain", WinDefWindowProc, 0, 8);
  g_events.clear();
  // Installed before the frame exists. The expected list still begins with "shown", so creating a
  // hidden frame reports nothing.
  pm::set_window_observer(record_event);
  ULONG fcf = FCF_TITLEBAR;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "test.plain", "Package Selection", 0, 0, 0, &client);
  WinSetWindowPos(frame, 0, 0, 0, 450, 350, SWP_SIZE | SWP_SHOW);
  WinShowWindow(client, FALSE);  // not a top-level window
  WinShowWindow(frame, FALSE);
  WinShowWindow(frame, FALSE);  // no change, no event
  WinDestroyWindow(frame);
  // Removed only after the destroy, which has to be recorded, and before the test ends, so windows
  // of later tests don't add to g_events.
  pm::set_window_observer(nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{"shown Package Selection", "hidden Package Selection",
                                                "destroyed Package Selection"}));
}

}  // namespace
