// WinMessageBox shown by a worker thread with its own queue while the GUI
// thread keeps dispatching; answered through the pointer and the keys.
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "fixture.h"

namespace {

using testsupport::pump;

// A private message in the application range. It lets the worker send to a window of the GUI
// thread and have the arrival counted.
constexpr ULONG WM_PING = WM_USER + 5;
// Counts the pings ping_proc has handled. SetUp zeroes it for each test, and each run() adds two,
// so a test with several runs would count two per run.
std::atomic<int> g_pings{0};

// Sits in front of owner_proc on the owner window. It answers WM_PING itself and passes the rest
// on, so that notes() is still filled.
MRESULT ping_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PING) return MRFROMLONG(++g_pings);
  return ctltest::owner_proc(hwnd, msg, mp1, mp2);
}

class message_box : public ctltest::gui {
 protected:
  // Shows a box on a worker thread; the GUI thread (this one) dispatches,
  // waits for the box, then acts. Returns the box's answer.
  ULONG run(ULONG style, const std::function<void()>& act, HWND box_owner = HWND_DESKTOP,
            const char* text = "Do you wish to make icons on your desktop?",
            const std::function<void()>& on_worker = nullptr) {
    // Shared with the worker by reference, hence atomic. They may live on this stack because run()
    // joins the worker before it returns.
    std::atomic<ULONG> result{0};
    std::atomic<bool> done{false};
    std::atomic<HMQ> worker_queue{0};
    std::thread worker([&] {
      HAB h = WinInitialize(0);
      // The queue must exist before the box: a thread without one gets MBID_ERROR instead of a
      // box.
      worker_queue = WinCreateMsgQueue(h, 0);
      // The GUI thread serves a send while the box is being prepared.
      WinSendMsg(owner, WM_PING, 0, 0);
      // Runs after the queue is made and before the box, so windows created here belong to the
      // box's thread and are there when it opens.
      if (on_worker) on_worker();
      result = WinMessageBox(HWND_DESKTOP, box_owner, text, "My Title", 0, style);
      // A second send, after the box has closed. The GUI thread must still be dispatching to serve
      // it, which is why done is set last: set earlier, this thread could sit in join() while the
      // worker waits for its answer.
      WinSendMsg(owner, WM_PING, 0, 0);
      WinDestroyMsgQueue(worker_queue);
      WinTerminate(h);
      done = true;
    });
    bool acted = false;
    while (!done) {
      pump(hab);
      // Acts once, when exactly one box is up and input has settled. Without the acted flag, a box
      // still closing could be acted on twice. The action has to get the box closed, since the
      // loop ends only when the worker is done.
      if (!acted && os2test::message_boxes().size() == 1 && os2test::wait_idle(50)) {
        pump(hab);
        act();
        acted = true;
      }
      std::this_thread::yield();
    }
    worker.join();
    pump(hab);
    last_queue = worker_queue;
    return result;
  }
  HMQ last_queue = 0;
  void SetUp() override {
    // The base creates the owner window, so it has to run before the subclassing below.
    gui::SetUp();
    g_pings = 0;
    WinSubclassWindow(owner, ping_proc);
  }
};

TEST_F(message_box, worker_box_is_answered_while_the_gui_thread_dispatches) {
  ULONG r = run(MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, [&] {
    std::vector<os2test::message_box_info> boxes = os2test::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "My Title");
    EXPECT_EQ(boxes[0].text, "Do you wish to make icons on your desktop?");
    EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    // The box is a real window of the worker thread: frame, title, text.
    EXPECT_TRUE(WinIsWindowVisible(boxes[0].frame));
    EXPECT_NE(WinQueryWindowMsgQueue(boxes[0].frame), hmq);
    EXPECT_EQ(text(boxes[0].frame), "My Title");
    EXPECT_NE(os2test::find_window("#5", boxes[0].text.c_str()), 0u);
    EXPECT_EQ(os2test::wait_message_box("make icons", 100), boxes[0].frame);
    // A label the box does not have is refused and leaves the box open, so the next line can still
    // answer it.
    EXPECT_FALSE(os2test::answer_message_box("make icons", "Maybe"));
    EXPECT_TRUE(os2test::answer_message_box("make icons", "No"));
  });
  EXPECT_EQ(r, ULONG(MBID_NO));
  // One ping from before the box and one from after it.
  EXPECT_EQ(g_pings, 2);
  EXPECT_TRUE(os2test::message_boxes().empty());
  EXPECT_EQ(os2test::find_window("#5", "Do you wish to make icons on your desktop?", false), 0u);
}

// What the transcript records: each box shown, and the button that closed it.
std::vector<std::string> g_events;
// A null pressed means the box was just shown; otherwise it is the label of the closing button.
// Labels are joined with a slash between them, as in "Yes/No/Cancel/Help".
void observe(const pm::message_box_view& box, const char* pressed) {
  std::string buttons;
  for (auto& b : box.buttons) buttons += (buttons.empty() ? "" : "/") + b.first;
  g_events.push_back(pressed ? "pressed " + std::string(pressed) + " in " + box.caption
                             : "message " + box.caption + " " + box.text + " buttons " + buttons);
}

// A box's frame shows a moment before the box counts as shown; it is known
// as a box's from the start, so that a watcher of top-level windows need not
// wait to tell it from a program's own window.
std::vector<std::pair<HWND, bool>> g_frames_shown;  // frame, known as a box's then
void on_window(pm::window_event event, HWND hwnd, const std::string&) {
  // The answer is stored at the time of the event, because asking again after the box has closed
  // gives false.
  if (event == pm::window_event::shown) g_frames_shown.emplace_back(hwnd, pm::is_message_box_frame(hwnd));
}

TEST_F(message_box, its_frame_is_known_as_a_box_from_the_moment_it_shows) {
  g_frames_shown.clear();
  pm::set_window_observer(on_window);
  HWND frame = 0;
  run(MB_OK, [&] {
    frame = os2test::message_boxes().at(0).frame;
    EXPECT_TRUE(pm::is_message_box_frame(frame));
    EXPECT_FALSE(pm::is_message_box_frame(owner));
    EXPECT_TRUE(os2test::answer_message_box("icons", "OK"));
  });
  pm::set_window_observer(nullptr);
  ASSERT_NE(frame, 0u);
  // Other windows may have been shown too, so the box's own entry is looked up by its frame.
  auto at_show = std::find_if(g_frames_shown.begin(), g_frames_shown.end(), [&](auto& f) { return f.first == frame; });
  ASSERT_NE(at_show, g_frames_shown.end());
  EXPECT_TRUE(at_show->second);
  EXPECT_FALSE(pm::is_message_box_frame(frame));  // closed
}

TEST_F(message_box, observer_sees_each_box_and_its_answer) {
  g_events.clear();
  pm::set_message_box_observer(observe);
  run(MB_YESNOCANCEL | MB_HELP, [&] {
    ASSERT_TRUE(os2test::answer_message_box("icons", "Help"));  // Help keeps the box open
    os2test::wait_idle();
    EXPECT_EQ(os2test::message_boxes().size(), 1u);
    EXPECT_TRUE(os2test::answer_message_box("icons", "Cancel"));
  });
  pm::set_message_box_observer(nullptr);
  // Just two events: Help does not close the box, so it leaves no "pressed" entry.
  EXPECT_EQ(g_events, (std::vector<std::string>{
                          "message My Title Do you wish to make icons on your desktop? buttons Yes/No/Cancel/Help",
                          "pressed Cancel in My Title"}));
}

TEST_F(message_box, keys_move_between_buttons_and_answer) {
  struct row {
    ULONG style;
    std::vector<const char*> keys;
    ULONG answer;
  };
  // The focus starts on the first button unless MB_DEFBUTTON says otherwise. With Yes, No, Cancel,
  // one Tab reaches No and three come back to Yes. MB_DEFBUTTON2 on Retry, Cancel starts on
  // Cancel, so Left gives Retry. From Abort, Right twice gives Ignore.
  const row rows[] = {
      {MB_YESNO, {"Escape"}, MBID_NO},
      {MB_OKCANCEL, {"Escape"}, MBID_CANCEL},
      {MB_OK | MB_INFORMATION, {"Escape"}, MBID_OK},
      {MB_YESNOCANCEL, {"Tab", "Enter"}, MBID_NO},
      {MB_YESNOCANCEL, {"Tab", "Tab", "Tab", "Space"}, MBID_YES},  // Tab wraps around
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {"Enter"}, MBID_CANCEL},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, {"Left", "Enter"}, MBID_RETRY},
      {MB_ABORTRETRYIGNORE, {"Escape", "Right", "Right", "Enter"}, MBID_IGNORE},  // Escape does nothing
  };
  for (const row& r : rows) {
    ULONG got = run(r.style, [&] {
      for (const char* k : r.keys) os2test::key(k);
    });
    // The failure text reads keys[0], so a row needs at least one key.
    EXPECT_EQ(got, r.answer) << "style " << r.style << " first key " << r.keys[0];
  }
}

TEST_F(message_box, owner_is_disabled_while_the_box_is_shown) {
  ULONG r = run(
      MB_OK,
      [&] {
        EXPECT_FALSE(WinIsWindowEnabled(owner));
        EXPECT_TRUE(os2test::answer_message_box(nullptr, "OK"));
      },
      owner);
  EXPECT_EQ(r, ULONG(MBID_OK));
  EXPECT_TRUE(WinIsWindowEnabled(owner));
}

TEST_F(message_box, system_modal_box_disables_its_threads_other_windows) {
  // The second pass is the counter-check: without MB_SYSTEMMODAL the same window must stay
  // enabled.
  for (ULONG modal : {ULONG(MB_SYSTEMMODAL), ULONG(0)}) {
    std::atomic<HWND> page{0};
    bool enabled_during = true;
    run(
        MB_YESNO | modal,
        [&] {
          enabled_during = WinIsWindowEnabled(page);
          EXPECT_TRUE(WinIsWindowEnabled(owner));  // another thread's window
          os2test::key("Enter");
        },
        HWND_DESKTOP, "Do you wish to make icons on your desktop?",
        [&] {
          // Created on the worker, so it shares the box's thread, unlike the owner window, which
          // belongs to the GUI thread.
          page = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "page", WS_VISIBLE, 0, 0, 50, 50, 0, HWND_TOP, 0, nullptr,
                                 nullptr);
        });
    EXPECT_EQ(enabled_during, modal == 0);
  }
}

TEST_F(message_box, wm_quit_ends_the_box_and_reaches_the_threads_loop) {
  std::atomic<HMQ> q{0};
  std::atomic<ULONG> result{0};
  std::atomic<bool> saw_quit{false}, done{false};
  // Has its own worker instead of run(), because the thread must go on to read its queue after the
  // box returns.
  std::thread worker([&] {
    HAB h = WinInitialize(0);
    q = WinCreateMsgQueue(h, 0);
    result = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Working", "Title", 0, MB_OK);
    QMSG m;
    // WinGetMsg returns FALSE for WM_QUIT. Had the box kept the message to itself, this call would
    // wait and done would not be set.
    saw_quit = !WinGetMsg(h, &m, 0, 0, 0);
    WinDestroyMsgQueue(q);
    WinTerminate(h);
    done = true;
  });
  // Waiting for the box makes sure that q is set and that the quit arrives while the box is up.
  ASSERT_NE(os2test::wait_message_box("Working", 5000), 0u);
  WinPostQueueMsg(q, WM_QUIT, 0, 0);
  while (!done) {
    pump(hab);
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(result, ULONG(MBID_ERROR));
  EXPECT_TRUE(saw_quit);
}

TEST_F(message_box, only_a_moveable_box_follows_its_title_bar) {
  for (ULONG moveable : {ULONG(MB_MOVEABLE), ULONG(0)}) {
    // Neither expected result (25 or 0), so an action that stops early fails the check.
    LONG moved_by = -1;
    run(MB_OK | moveable, [&] {
      HWND frame = os2test::message_boxes().at(0).frame;
      RECTL before = pm::desktop_rect(frame);
      RECTL t = pm::desktop_rect(WinWindowFromID(frame, FID_TITLEBAR));
      LONG x = (t.xLeft + t.xRight) / 2, y = (t.yBottom + t.yTop) / 2;
      os2test::move_pointer(x, y);
      os2test::mouse_down();
      // Each step of the drag is allowed to settle before the next, so the press is taken up
      // before the pointer moves.
      os2test::wait_idle();
      os2test::move_pointer(x + 25, y);
      os2test::wait_idle();
      os2test::mouse_up();
      os2test::wait_idle();
      // Measured before Enter, which closes the box and ends its frame. The pointer went 25 to the
      // right, so a moveable frame's left edge shifts by 25.
      moved_by = pm::desktop_rect(frame).xLeft - before.xLeft;
      os2test::key("Enter");
    });
    EXPECT_EQ(moved_by, moveable ? 25 : 0);
  }
}

TEST(message_box_without_queue, a_thread_without_a_queue_gets_mbid_error) {
  ULONG r = 0;
  // No WinCreateMsgQueue here. The call returns without showing a box, so a plain join without
  // pumping is enough, and the join makes r readable.
  std::thread t([&] { r = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "caption", 0, MB_OK); });
  t.join();
  EXPECT_EQ(r, ULONG(MBID_ERROR));
  EXPECT_TRUE(os2test::message_boxes().empty());
}

TEST_F(message_box, long_text_is_wrapped_inside_the_box) {
  std::string long_text;
  // 40 times 13 characters gives 520, far too many for one line of a box at most 500 wide.
  for (int i = 0; i < 40; ++i) long_text += "installation ";
  run(
      MB_OK,
      [&] {
        HWND frame = os2test::message_boxes().at(0).frame;
        // Found by the whole text, so wrapping must not alter or cut what the window holds.
        HWND s = os2test::find_window("#5", long_text.c_str());
        ASSERT_NE(s, 0u);
        RECTL fr = pm::desktop_rect(frame), sr = pm::desktop_rect(s);
        EXPECT_LE(fr.xRight - fr.xLeft, 500);  // wrapped, not one long line
        EXPECT_GT(sr.yTop - sr.yBottom, 3 * ctltest::gui::line_height_of(s));
        EXPECT_GE(sr.xLeft, fr.xLeft);
        EXPECT_LE(sr.xRight, fr.xRight);
        os2test::key("Enter");
      },
      HWND_DESKTOP, long_text.c_str());
}

}  // namespace
