// Queues and threads: cross-thread sends, Win* calls carried to the owner
// thread, posted messages, input routing, focus and tracking.
#include <gtest/gtest.h>
#include <os2.h>
#include <os2test_pm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "pump.h"
#include "window_system.h"

namespace {

using testsupport::pm_thread;

constexpr ULONG WM_PING = WM_USER + 1;    // reply 1000 + mp1
constexpr ULONG WM_BOUNCE = WM_USER + 2;  // sends WM_PING to the window in mp1
constexpr ULONG WM_STOP = WM_USER + 3;    // posts WM_QUIT
constexpr ULONG WM_MODAL = WM_USER + 4;   // a message loop of its own until WM_LEAVE
constexpr ULONG WM_LEAVE = WM_USER + 5;

std::mutex g_lock;
std::vector<std::pair<ULONG, std::thread::id>> g_seen;  // message, thread that ran it
std::vector<std::pair<HWND, ULONG>> g_msgs;

MRESULT thread_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  {
    std::lock_guard<std::mutex> lk(g_lock);
    g_seen.emplace_back(msg, std::this_thread::get_id());
    g_msgs.emplace_back(hwnd, msg);
  }
  switch (msg) {
    case WM_PING:
      return MRFROMLONG(1000 + LONGFROMMP(mp1));
    case WM_BOUNCE:
      return WinSendMsg(HWNDFROMMP(mp1), WM_PING, MPFROMLONG(5), nullptr);
    case WM_STOP:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_MODAL: {
      // As a message box does inside the message that shows it.
      HAB hab = WinQueryAnchorBlock(hwnd);
      QMSG q;
      while (WinGetMsg(hab, &q, 0, 0, 0) && q.msg != WM_LEAVE) WinDispatchMsg(hab, &q);
      return nullptr;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

std::thread::id ran_on(ULONG msg) {
  std::lock_guard<std::mutex> lk(g_lock);
  for (auto& [m, id] : g_seen)
    if (m == msg) return id;
  return {};
}

int count(HWND hwnd, ULONG msg) {
  std::lock_guard<std::mutex> lk(g_lock);
  int n = 0;
  for (auto& [h, m] : g_msgs) n += (h == hwnd && m == msg);
  return n;
}

void loop(HAB hab) {
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
}

class queue_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lk(g_lock);
    g_seen.clear();
    g_msgs.clear();
    WinRegisterClass(t.hab, "test.thread", thread_proc, 0, 8);
  }
  HWND make(HWND parent = HWND_OBJECT, ULONG style = 0, LONG x = 0, LONG y = 0, LONG cx = 10, LONG cy = 10) {
    return WinCreateWindow(parent, "test.thread", "", style, x, y, cx, cy, 0, HWND_TOP, 0, nullptr, nullptr);
  }
  pm_thread t;
};

TEST_F(queue_test, cross_thread_send_waits_for_the_owner_loop) {
  HWND w = make();
  std::atomic<ULONG> reply{0};
  std::thread sender([&] {
    reply = LONGFROMMR(WinSendMsg(w, WM_PING, MPFROMLONG(7), nullptr));  // no queue of its own
    WinSendMsg(w, WM_STOP, nullptr, nullptr);
  });
  loop(t.hab);  // serves the sends, then ends on WM_QUIT
  sender.join();
  EXPECT_EQ(reply.load(), 1007u);
  EXPECT_EQ(ran_on(WM_PING), std::this_thread::get_id());
  // A send on the owner thread is a direct call.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(w, WM_PING, MPFROMLONG(1), nullptr)), 1001u);
  EXPECT_FALSE(WinInSendMsg(t.hab));
  WinDestroyWindow(w);
}

TEST_F(queue_test, thread_waiting_in_a_send_serves_sends_to_itself) {
  HWND mine = make();
  std::atomic<HWND> theirs{0};
  std::atomic<bool> ready{false};
  std::thread other([&] {
    pm_thread pt;
    theirs = make();
    ready = true;
    loop(pt.hab);
  });
  while (!ready) std::this_thread::yield();
  // The other thread's WM_BOUNCE sends WM_PING back to this thread's window
  // while this thread waits in its send.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(theirs, WM_BOUNCE, MPFROMHWND(mine), nullptr)), 1005u);
  EXPECT_EQ(ran_on(WM_PING), std::this_thread::get_id());
  EXPECT_NE(ran_on(WM_BOUNCE), std::this_thread::get_id());
  WinPostMsg(theirs, WM_QUIT, nullptr, nullptr);
  other.join();
  // The other thread's queue took its windows with it.
  EXPECT_FALSE(WinIsWindow(t.hab, theirs));
  EXPECT_EQ(WinSendMsg(theirs, WM_PING, nullptr, nullptr), nullptr);
  WinDestroyWindow(mine);
}

// Several threads send to each other's windows at once, some sends
// bouncing back to the sender: every send gets its own reply, none hangs.
TEST_F(queue_test, crossing_sends_between_many_threads_all_complete) {
  constexpr int threads = 4, rounds = 150;
  std::vector<std::atomic<HWND>> windows(threads);
  std::atomic<int> ready{0}, finished{0}, wrong{0};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      pm_thread pt;
      windows[size_t(i)] = make();
      ready++;
      while (ready < threads) std::this_thread::yield();
      for (int r = 0; r < rounds; ++r) {
        HWND other = windows[size_t((i + 1 + r % (threads - 1)) % threads)];
        ULONG got = (r % 3 == 0) ? LONGFROMMR(WinSendMsg(other, WM_BOUNCE, MPFROMHWND(windows[size_t(i)]), nullptr))
                                 : LONGFROMMR(WinSendMsg(other, WM_PING, MPFROMLONG(r), nullptr));
        if (got != (r % 3 == 0 ? 1005u : 1000u + ULONG(r))) wrong++;
      }
      finished++;
      // Keep serving the others until all are done.
      QMSG q;
      while (finished < threads) {
        if (WinPeekMsg(pt.hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(pt.hab, &q);
        std::this_thread::yield();
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(queue_test, calls_on_another_threads_window_run_on_its_thread) {
  HWND w = make(HWND_DESKTOP);
  std::thread worker([&] {
    pm_thread pt;
    WinSetWindowText(w, "progress");
    WinSetWindowPos(w, 0, 0, 0, 40, 20, SWP_SIZE | SWP_SHOW);
    WinEnableWindow(w, FALSE);
    char buf[16];
    WinQueryWindowText(w, sizeof buf, buf);
    EXPECT_STREQ(buf, "progress");
    WinDestroyWindow(w);
    WinPostQueueMsg(t.hmq, WM_QUIT, nullptr, nullptr);
  });
  loop(t.hab);
  worker.join();
  auto me = std::this_thread::get_id();
  EXPECT_EQ(ran_on(WM_SETWINDOWPARAMS), me);
  EXPECT_EQ(ran_on(WM_SIZE), me);
  EXPECT_EQ(ran_on(WM_SHOW), me);
  EXPECT_EQ(ran_on(WM_ENABLE), me);
  EXPECT_EQ(ran_on(WM_QUERYWINDOWPARAMS), me);
  EXPECT_EQ(ran_on(WM_DESTROY), me);
  EXPECT_FALSE(WinIsWindow(t.hab, w));
}

TEST_F(queue_test, destroying_a_queue_releases_its_waiting_senders) {
  std::atomic<HWND> w{0};
  std::atomic<bool> ready{false}, leave{false};
  std::thread owner([&] {
    pm_thread pt;
    w = make();
    ready = true;
    while (!leave) std::this_thread::yield();  // never reads its queue
  });
  while (!ready) std::this_thread::yield();
  std::thread sender([&] { EXPECT_EQ(WinSendMsg(w, WM_PING, nullptr, nullptr), nullptr); });
  while (!leave) {
    if (!pm::all_idle()) leave = true;  // the send is pending
    std::this_thread::yield();
  }
  owner.join();  // destroys the queue: the send fails instead of hanging
  sender.join();
}

TEST_F(queue_test, a_thread_that_ends_takes_its_queue_and_windows) {
  std::atomic<HWND> w{0};
  std::thread([&] {
    WinCreateMsgQueue(WinInitialize(0), 0);  // never destroyed by the thread
    w = make();
  }).join();
  EXPECT_NE(w.load(), 0u);
  EXPECT_FALSE(WinIsWindow(t.hab, w));
  EXPECT_EQ(WinSendMsg(w, WM_PING, nullptr, nullptr), nullptr);
  EXPECT_EQ(count(w, WM_DESTROY), 1);
}

TEST_F(queue_test, timers_and_key_forwarding_along_the_owner_chain) {
  HWND owner = make();
  HWND w = WinCreateWindow(HWND_OBJECT, "test.thread", "", 0, 0, 0, 1, 1, owner, HWND_TOP, 0, nullptr, nullptr);
  EXPECT_FALSE(WinSetOwner(owner, w));  // no cycles
  WinSendMsg(w, WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT('a', 0));
  EXPECT_EQ(count(owner, WM_CHAR), 1);  // unprocessed keys go to the owner
  ASSERT_EQ(WinStartTimer(t.hab, w, 7, 1), 7u);
  QMSG q;
  ASSERT_TRUE(WinGetMsg(t.hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, ULONG(WM_TIMER));
  EXPECT_EQ(q.hwnd, w);
  EXPECT_EQ(LONGFROMMP(q.mp1), 7u);
  EXPECT_TRUE(WinStopTimer(t.hab, w, 7));
  EXPECT_FALSE(WinStopTimer(t.hab, w, 7));
  EXPECT_FALSE(WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE));
  // A destroyed window's timers stop with it.
  WinStartTimer(t.hab, w, 8, 1);
  WinDestroyWindow(w);
  // A timer of a later deadline on a live window is the first message: had
  // the destroyed window's timer survived, its tick would come before it.
  ASSERT_EQ(WinStartTimer(t.hab, owner, 9, 20), 9u);
  ASSERT_TRUE(WinGetMsg(t.hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, ULONG(WM_TIMER));
  EXPECT_EQ(q.hwnd, owner);
  EXPECT_EQ(LONGFROMMP(q.mp1), 9u);
  EXPECT_TRUE(WinStopTimer(t.hab, owner, 9));
  EXPECT_FALSE(WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE));
  WinDestroyWindow(owner);
}

TEST_F(queue_test, posted_messages_in_order_filters_and_quit) {
  HWND a = make(), b = make();
  WinPostMsg(a, WM_USER + 10, nullptr, nullptr);
  WinPostMsg(b, WM_USER + 11, nullptr, nullptr);
  WinPostMsg(a, WM_USER + 12, nullptr, nullptr);
  WinPostMsg(0, WM_QUIT, nullptr, nullptr);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(t.hab, &q, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(q.msg, WM_USER + 11);
  ASSERT_TRUE(WinGetMsg(t.hab, &q, 0, WM_USER + 12, WM_USER + 12));
  EXPECT_EQ(q.hwnd, a);
  std::vector<ULONG> rest;
  while (WinGetMsg(t.hab, &q, 0, 0, 0)) rest.push_back(q.msg);
  EXPECT_EQ(rest, (std::vector<ULONG>{WM_USER + 10, WM_USER + 11}));
  EXPECT_EQ(q.msg, ULONG(WM_QUIT));
  EXPECT_FALSE(WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE));
  WinDestroyWindow(a);
  WinDestroyWindow(b);
}

using testsupport::pump;

TEST_F(queue_test, pointer_input_reaches_the_window_under_it) {
  HWND top = make(HWND_DESKTOP, WS_VISIBLE, 100, 100, 200, 100);
  HWND left = make(top, WS_VISIBLE, 0, 0, 100, 100);
  HWND right = make(top, WS_VISIBLE, 100, 0, 100, 100);
  pump(t.hab);
  ASSERT_TRUE(os2test::press(left));
  std::vector<std::pair<HWND, ULONG>> got;
  QMSG q;
  while (WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE)) {
    if (q.msg >= WM_MOUSEMOVE && q.msg <= WM_BUTTON3DBLCLK) {
      got.emplace_back(q.hwnd, q.msg);
      EXPECT_EQ(SHORT1FROMMP(q.mp1), 50);  // centre, in the window's coordinates
      EXPECT_EQ(SHORT2FROMMP(q.mp1), 50);
    }
    if (q.msg == WM_MOUSEENTER) got.emplace_back(q.hwnd, q.msg);
    WinDispatchMsg(t.hab, &q);
  }
  EXPECT_EQ(got, (std::vector<std::pair<HWND, ULONG>>{
                     {left, WM_MOUSEMOVE}, {left, WM_MOUSEENTER}, {left, WM_BUTTON1DOWN}, {left, WM_BUTTON1UP}}));
  // A double click comes as down, up, double click, up.
  ASSERT_TRUE(os2test::double_click(left));
  std::vector<ULONG> clicks;
  while (WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE)) {
    if (q.msg >= WM_BUTTON1DOWN && q.msg <= WM_BUTTON1DBLCLK) clicks.push_back(q.msg);
    WinDispatchMsg(t.hab, &q);
  }
  EXPECT_EQ(clicks, (std::vector<ULONG>{WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK, WM_BUTTON1UP}));
  // Presses of a live display become a double click when close in time.
  struct {
    ULONG t1, t2;
    ULONG second;
  } presses[] = {{1000, 1300, WM_BUTTON1DBLCLK}, {5000, 6000, WM_BUTTON1DOWN}};
  for (auto& p : presses) {
    pm::input_mouse_press(1, true, p.t1);
    pm::input_mouse_press(1, false, p.t1 + 50);
    pm::input_mouse_press(1, true, p.t2);
    pm::input_mouse_press(1, false, p.t2 + 50);
    clicks.clear();
    while (WinPeekMsg(t.hab, &q, 0, 0, 0, PM_REMOVE)) {
      if (q.msg >= WM_BUTTON1DOWN && q.msg <= WM_BUTTON1DBLCLK) clicks.push_back(q.msg);
      WinDispatchMsg(t.hab, &q);
    }
    EXPECT_EQ(clicks, (std::vector<ULONG>{WM_BUTTON1DOWN, WM_BUTTON1UP, p.second, WM_BUTTON1UP}));
  }
  // Crossing to the other window: leave, then enter.
  os2test::move_pointer(250, 150);
  pump(t.hab);
  EXPECT_EQ(count(left, 0x041F), 1);
  EXPECT_EQ(count(right, 0x041E), 1);
  // A click activates the frame under it.
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), top);
  // A disabled window takes no pointer input; a covered one cannot be pressed.
  WinEnableWindow(right, FALSE);
  int downs = count(right, WM_BUTTON1DOWN);
  os2test::mouse_down();
  os2test::mouse_up();
  pump(t.hab);
  EXPECT_EQ(count(right, WM_BUTTON1DOWN), downs);
  HWND cover = make(top, WS_VISIBLE, 0, 0, 200, 100);
  EXPECT_FALSE(os2test::press(left));
  (void)cover;
  WinDestroyWindow(top);
  EXPECT_TRUE(os2test::wait_idle());
}

MRESULT see_through_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_HITTEST) return MRFROMLONG(ULONG(HT_TRANSPARENT));
  return thread_proc(hwnd, msg, mp1, mp2);
}

TEST_F(queue_test, transparent_windows_let_the_pointer_through) {
  WinRegisterClass(t.hab, "test.seethrough", see_through_proc, 0, 8);
  HWND top = make(HWND_DESKTOP, WS_VISIBLE, 0, 0, 200, 100);
  HWND below = make(top, WS_VISIBLE, 10, 10, 50, 50);
  // A static group frame over the whole window, as a group box has.
  HWND group = WinCreateWindow(top, "#5", "Group", WS_VISIBLE | 2, 0, 0, 200, 100, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND glass =
      WinCreateWindow(top, "test.seethrough", "", WS_VISIBLE, 0, 0, 200, 100, 0, HWND_TOP, 0, nullptr, nullptr);
  ASSERT_NE(group, 0u);
  EXPECT_TRUE(os2test::press(below));
  pump(t.hab);
  EXPECT_EQ(count(below, WM_BUTTON1DOWN), 1);
  EXPECT_EQ(count(below, WM_BUTTON1UP), 1);
  EXPECT_EQ(count(glass, WM_BUTTON1DOWN), 0);
  EXPECT_EQ(pm::window_at(35, 35), glass);  // on top, yet passed over
  WinDestroyWindow(top);
}

TEST_F(queue_test, press_follows_the_capture_as_real_input_does) {
  HWND top = make(HWND_DESKTOP, WS_VISIBLE, 0, 0, 200, 100);
  HWND left = make(top, WS_VISIBLE, 0, 0, 100, 100);
  HWND right = make(top, WS_VISIBLE, 100, 0, 100, 100);
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, left));
  EXPECT_FALSE(os2test::press(right));  // the click would reach the capture window
  os2test::mouse_down();
  os2test::mouse_up();
  pump(t.hab);
  EXPECT_EQ(count(left, WM_BUTTON1DOWN), 1);
  EXPECT_EQ(count(right, WM_BUTTON1DOWN), 0);
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, 0));
  EXPECT_TRUE(os2test::press(right));
  pump(t.hab);
  EXPECT_EQ(count(right, WM_BUTTON1DOWN), 1);
  WinDestroyWindow(top);
}

TEST_F(queue_test, keys_go_to_the_focus_at_the_time_they_are_read) {
  HWND top = make(HWND_DESKTOP, WS_VISIBLE, 0, 0, 100, 100);
  HWND a = make(top, WS_VISIBLE, 0, 0, 10, 10);
  HWND b = make(top, WS_VISIBLE, 20, 0, 10, 10);
  WinSetFocus(HWND_DESKTOP, a);
  EXPECT_EQ(count(a, WM_SETFOCUS), 1);
  EXPECT_EQ(count(top, WM_ACTIVATE), 1);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), top);
  os2test::type("x");
  os2test::key("Tab");
  // The first key is read while a has the focus; moving the focus before
  // the second is read sends it to b.
  QMSG q;
  ASSERT_TRUE(WinGetMsg(t.hab, &q, 0, 0, 0));
  EXPECT_EQ(q.hwnd, a);
  EXPECT_EQ(q.msg, ULONG(WM_CHAR));
  EXPECT_EQ(SHORT1FROMMP(q.mp2), 'x');
  WinSetFocus(HWND_DESKTOP, b);
  ASSERT_TRUE(WinGetMsg(t.hab, &q, 0, 0, 0));
  EXPECT_EQ(q.hwnd, b);
  EXPECT_EQ(SHORT1FROMMP(q.mp2), 9);
  EXPECT_EQ(SHORT2FROMMP(q.mp2), VK_TAB);
  EXPECT_TRUE(SHORT1FROMMP(q.mp1) & KC_VIRTUALKEY);
  EXPECT_EQ(count(a, WM_SETFOCUS), 2);    // gained, lost
  EXPECT_EQ(count(top, WM_ACTIVATE), 1);  // same frame: no new activation
  // Activating another frame and coming back returns the focus to b.
  HWND other = make(HWND_DESKTOP, WS_VISIBLE, 300, 300, 50, 50);
  WinSetActiveWindow(HWND_DESKTOP, other);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), other);
  WinSetActiveWindow(HWND_DESKTOP, top);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), b);
  EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), top);  // the active frame comes to the top
  EXPECT_EQ(WinQueryWindow(b, QW_NEXTTOP), other);
  EXPECT_EQ(WinQueryWindow(other, QW_PREVTOP), top);
  WinDestroyWindow(other);
  // Hiding the active frame activates the next visible one.
  HWND second = make(HWND_DESKTOP, WS_VISIBLE, 300, 300, 50, 50);
  WinSetFocus(HWND_DESKTOP, a);
  WinShowWindow(top, FALSE);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), second);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), second);
  WinDestroyWindow(second);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);  // nothing visible is left
  WinShowWindow(top, TRUE);
  WinSetFocus(HWND_DESKTOP, b);
  // Destroying the focus window gives the focus to the top frame left.
  WinDestroyWindow(b);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), top);
  WinDestroyWindow(top);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);
}

MRESULT tracking_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_BUTTON1DOWN) {
    TRACKINFO ti{};
    ti.cxKeyboard = ti.cyKeyboard = 8;
    ti.rclTrack = RECTL{100, 100, 110, 200};
    ti.rclBoundary = RECTL{50, 0, 300, 768};
    ti.ptlMinTrackSize = ti.ptlMaxTrackSize = POINTL{10, 100};
    ti.fs = TF_MOVE | TF_ALLINBOUNDARY;
    BOOL ok = WinTrackRect(HWND_DESKTOP, 0, &ti);
    auto* out = static_cast<std::vector<LONG>*>(WinQueryWindowPtr(hwnd, QWL_USER));
    out->insert(out->end(), {LONG(ok), ti.rclTrack.xLeft, ti.rclTrack.xRight, ti.rclTrack.yBottom});
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(queue_test, track_rect_follows_the_pointer_inside_its_boundary) {
  WinRegisterClass(t.hab, "test.track", tracking_proc, 0, 8);
  HWND w =
      WinCreateWindow(HWND_DESKTOP, "test.track", "", WS_VISIBLE, 100, 100, 10, 100, 0, HWND_TOP, 0, nullptr, nullptr);
  std::vector<LONG> out;
  WinSetWindowPtr(w, QWL_USER, &out);
  struct {
    LONG to_x;
    bool escape;
    std::vector<LONG> want;  // ok, left, right, bottom
  } cases[] = {
      {140, false, {1, 135, 145, 100}},
      {400, false, {1, 290, 300, 100}},  // held inside the boundary
      {140, true, {0, 100, 110, 100}},   // Escape puts it back
  };
  for (auto& c : cases) {
    out.clear();
    os2test::move_pointer(105, 150);
    os2test::mouse_down();
    os2test::move_pointer(c.to_x, 150);
    if (c.escape) {
      os2test::key("Escape");
    } else {
      os2test::mouse_up();
    }
    pump(t.hab);
    EXPECT_EQ(out, c.want) << c.to_x;
    if (c.escape) os2test::mouse_up();
    pump(t.hab);
  }
  WinDestroyWindow(w);
}

// A thread waiting for messages in a loop of its own, inside a message
// sent to it from another thread, is idle: a simulated user must see a
// message box shown in such a send as settled at once.
TEST_F(queue_test, a_modal_loop_inside_a_send_waiting_for_messages_is_idle) {
  std::atomic<HWND> w{0};
  std::atomic<bool> ready{false};
  std::thread owner([&] {
    pm_thread pt;
    w = make();
    ready = true;
    loop(pt.hab);
  });
  while (!ready) std::this_thread::yield();
  std::thread sender([&] { WinSendMsg(w, WM_MODAL, nullptr, nullptr); });
  while (count(w, WM_MODAL) == 0) std::this_thread::yield();
  EXPECT_TRUE(os2test::wait_idle(10000));
  WinPostMsg(w, WM_LEAVE, nullptr, nullptr);
  sender.join();
  WinPostMsg(w, WM_STOP, nullptr, nullptr);
  owner.join();
}

TEST_F(queue_test, wait_idle_sees_pending_work_on_other_threads) {
  std::atomic<HWND> w{0};
  std::atomic<bool> ready{false};
  std::thread other([&] {
    pm_thread pt;
    w = make();
    ready = true;
    loop(pt.hab);
  });
  while (!ready) std::this_thread::yield();
  EXPECT_TRUE(os2test::wait_idle());
  WinPostMsg(w, WM_STOP, nullptr, nullptr);
  other.join();
  EXPECT_TRUE(os2test::wait_idle());
  EXPECT_EQ(count(w, WM_STOP), 1);
}

}  // namespace

namespace {

// Threads that end the process without destroying their queues: their
// windows are destroyed at exit, on their own thread, with no access to
// a queue that is already gone.
MRESULT exit_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DESTROY) {
    // A window procedure at exit still reaches the window system.
    char text[32] = {};
    WinQueryWindowText(hwnd, sizeof text, text);
    WinPostMsg(hwnd, WM_USER, nullptr, nullptr);
    std::fprintf(stderr, "destroyed %s\n", text);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND exit_window(HWND parent, const char* text) {
  return WinCreateWindow(parent, "test.exit", text, WS_VISIBLE, 0, 0, 50, 50, 0, HWND_TOP, 0, nullptr, nullptr);
}

[[noreturn]] void exit_with_live_queues() {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "test.exit", exit_proc, 0, 0);
  HWND top = exit_window(HWND_DESKTOP, "main-top");
  exit_window(top, "main-child");
  WinPostMsg(top, WM_USER, nullptr, nullptr);  // left waiting in the queue
  // A thread that ended without destroying its queue.
  std::thread([] {
    HAB h = WinInitialize(0);
    WinCreateMsgQueue(h, 0);
    exit_window(HWND_DESKTOP, "ended");
  }).join();
  // A thread still waiting in WinGetMsg when the process ends.
  std::atomic<bool> waiting{false};
  std::thread([&] {
    HAB h = WinInitialize(0);
    WinCreateMsgQueue(h, 0);
    exit_window(HWND_OBJECT, "waiting");
    waiting = true;
    QMSG q;
    while (WinGetMsg(h, &q, 0, 0, 0)) WinDispatchMsg(h, &q);
  }).detach();
  while (!waiting) std::this_thread::yield();
  std::exit(7);
}

TEST(process_exit, queues_left_alive_are_torn_down_cleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with_live_queues(), testing::ExitedWithCode(7),
              "destroyed ended\n(.|\n)*destroyed main-top\n(.|\n)*destroyed main-child\n");
}

}  // namespace
