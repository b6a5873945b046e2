// Toolkit services: semaphores and threads that take part in PM.
#include <gtest/gtest.h>
#include <os2.h>
#include <os2test_pm.h>

#include <atomic>
#include <thread>

#include "toolkit/toolkit.h"

namespace {

// Checks event and mutex semaphores by their return values, then runs worker threads that handle
// windows beside the GUI thread. In both thread tests the test thread posts a message to its own
// object window on every round, so WinGetMsg has something to return while the worker waits in its
// modal loop. Once the worker's window is up and the system is idle, the test sends the input that
// ends that wait. An atomic set by the worker then ends the test's loop.
TEST(services, event_reset_and_post_report_the_state_change) {
  HEV e = zt_event_new();
  ASSERT_NE(e, 0u);
  EXPECT_EQ(zt_event_reset(e), 0);  // fresh events are reset
  EXPECT_EQ(zt_event_post(e), 1);
  EXPECT_EQ(zt_event_post(e), 0);  // already posted
  EXPECT_EQ(zt_event_reset(e), 1);
  EXPECT_EQ(zt_event_close(e), 1);
  EXPECT_EQ(zt_event_close(e), 0);  // gone
  EXPECT_EQ(zt_event_post(0), 0);
}

TEST(services, mutex_is_recursive_and_excludes_other_threads) {
  HMTX m = zt_mutex_new();
  ASSERT_NE(m, 0u);
  EXPECT_EQ(zt_mutex_lock(m), 0u);
  EXPECT_EQ(zt_mutex_lock(m), 0u);
  std::atomic<bool> got{false};
  std::thread other([&] {
    zt_mutex_lock(m);
    got = true;
    zt_mutex_unlock(m);
  });
  // Two locks need two unlocks. This one leaves the count at 1, so the other thread cannot have
  // got in, whether or not it has started yet.
  EXPECT_EQ(zt_mutex_unlock(m), 0u);
  EXPECT_FALSE(got.load());  // still held once
  EXPECT_EQ(zt_mutex_unlock(m), 0u);
  other.join();
  EXPECT_TRUE(got.load());
  EXPECT_NE(zt_mutex_unlock(m), 0u);  // not the owner any more
}

// A worker started with zt_thread_new builds a window of its own and runs
// a modal loop on its queue; the GUI thread keeps dispatching and ends the
// wait by pressing the worker's window through the input path.
constexpr ULONG WM_GUI_PING = WM_USER + 20;
std::atomic<HWND> g_worker_window{0};
std::atomic<bool> g_worker_done{false};
std::atomic<ULONG> g_worker_tid{0};
std::atomic<int> g_gui_pings{0};

MRESULT modal_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The user pointer must hold the address of the waiting thread's flag before a button release
  // arrives here. The ping window shares this procedure but has no flag.
  if (msg == WM_BUTTON1UP) *static_cast<bool*>(WinQueryWindowPtr(hwnd, QWL_USER)) = true;
  if (msg == WM_GUI_PING) g_gui_pings++;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void* worker(void* arg) {
  g_worker_tid = zt_thread_id();
  HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
  (void)hab;
  bool done = false;
  HWND w = WinCreateWindow(HWND_DESKTOP, "test.modal", "question", WS_VISIBLE, 300, 300, 80, 40, 0, HWND_TOP, 0,
                           nullptr, nullptr);
  WinSetWindowPtr(w, QWL_USER, &done);
  // Published after the flag pointer is set, because the GUI thread may press the window as soon
  // as it sees a handle here.
  g_worker_window = w;
  QMSG q;
  while (!done && WinGetMsg(0, &q, 0, 0, 0)) WinDispatchMsg(0, &q);
  WinDestroyWindow(w);
  *static_cast<int*>(arg) = done ? 1 : 2;
  // Set last: the outcome is a plain int, and this atomic store is what makes it, and the window's
  // destruction, visible to the test thread.
  g_worker_done = true;
  return nullptr;
}

TEST(services, thread_with_own_queue_runs_a_modal_loop_beside_the_gui) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "test.modal", modal_proc, 0, 8);
  HWND gui = WinCreateWindow(HWND_OBJECT, "test.modal", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  int outcome = 0;
  int tid = zt_thread_new(worker, &outcome, 32768);
  ASSERT_GT(tid, 0);
  QMSG q;
  bool pressed = false;
  while (!g_worker_done) {
    WinPostMsg(gui, WM_GUI_PING, nullptr, nullptr);
    ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    WinDispatchMsg(hab, &q);
    // Waits for idle so that the press meets a window that is ready for it, and stops trying once
    // a press succeeds.
    if (!pressed && g_worker_window && os2test::wait_idle()) pressed = os2test::press(g_worker_window);
    if (pressed) std::this_thread::yield();
  }
  EXPECT_EQ(outcome, 1);
  EXPECT_GT(g_gui_pings.load(), 0);
  EXPECT_EQ(g_worker_tid.load(), ULONG(tid));
  EXPECT_NE(ULONG(tid), zt_thread_id());
  EXPECT_TRUE(os2test::wait_idle());
  EXPECT_FALSE(WinIsWindow(hab, g_worker_window));
  WinDestroyWindow(gui);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace

namespace {

std::atomic<ULONG> g_answer{0};

void* asking_worker(void*) {
  g_answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Do you wish to make icons?", "Title", 0,
                           MB_YESNO | MB_INFORMATION | MB_SYSTEMMODAL | MB_MOVEABLE);
  return nullptr;
}

TEST(services, thread_with_own_queue_answers_a_message_box_beside_the_gui) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "test.gui", WinDefWindowProc, 0, 8);
  HWND gui = WinCreateWindow(HWND_OBJECT, "test.gui", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr);
  // Zero stands for "no answer yet". The loop below ends when the message box's result replaces
  // it, so it must be cleared before the worker starts.
  g_answer = 0;
  ASSERT_GT(zt_thread_new(asking_worker, nullptr, 32768), 0);
  QMSG q;
  int dispatched = 0;
  bool answered = false;
  while (!g_answer) {
    WinPostMsg(gui, WM_USER, nullptr, nullptr);
    ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
    WinDispatchMsg(hab, &q);
    dispatched++;
    if (!answered && os2test::wait_for_window(nullptr, "Title") && os2test::wait_idle())
      answered = os2test::answer("make icons", "Yes");
    if (answered) std::this_thread::yield();
  }
  EXPECT_EQ(g_answer.load(), ULONG(MBID_YES));
  EXPECT_GT(dispatched, 0);
  EXPECT_TRUE(os2test::wait_idle());
  EXPECT_EQ(os2test::find_window(nullptr, "Do you wish to make icons?"), 0u);
  WinDestroyWindow(gui);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace
