// Every call that takes a window, with every kind of handle a script or a
// stale record can hand in: it returns its error result and never crashes
// or hangs.
#include <gtest/gtest.h>
#include <os2.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/toolkit.h"

namespace {

// Drives a table of window calls with a fixed set of handles and collects what does not fail as it
// should. Each entry turns one call into a function from a handle to an integer, with 0 for
// failure, so that calls of different return types fit one loop. The test's worker thread walks
// the table once per handle, while the main thread owns a live window and pumps messages for it.
// The worker gathers failures as strings, which the main thread reports after the join. A timer on
// the main thread's window ends the process if the table gets stuck.
struct operation {
  const char* name;
  std::function<uintptr_t(HWND)> call;
  // Looked at only for handles that name no window. False means the error code goes unchecked, not
  // that the call leaves none.
  bool sets_error;       // PM reports PMERR_INVALID_HWND for a handle of no window
  // Skips the result and error checks for handle 0 alone. The call is still made, so a crash or a
  // hang would still show.
  bool zero_ok = false;  // 0 has a meaning of its own here (no window, this queue)
};

MRESULT plain_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

void gui_call_target(void*) {}

std::vector<operation> operations() {
  // These are static so that the lambdas can use them without a capture and after this function
  // has returned. One set serves every copy of the table, so only one thread may run it at a time.
  static char text[64];
  static SWP swp;
  static RECTL rect;
  static POINTL point;
  static PVOID word;
  std::vector<operation> ops = {
      {"WinEnableWindow(FALSE)", [](HWND h) -> uintptr_t { return WinEnableWindow(h, FALSE); }, true},
      {"WinEnableWindow(TRUE)", [](HWND h) -> uintptr_t { return WinEnableWindow(h, TRUE); }, true},
      {"WinShowWindow", [](HWND h) -> uintptr_t { return WinShowWindow(h, TRUE); }, true},
      {"WinSetWindowPos",
       [](HWND h) -> uintptr_t { return WinSetWindowPos(h, HWND_TOP, 1, 2, 30, 40, SWP_MOVE | SWP_SIZE | SWP_ZORDER); },
       true},
      {"WinQueryWindowPos", [](HWND h) -> uintptr_t { return WinQueryWindowPos(h, &swp); }, true},
      {"WinQueryWindowRect", [](HWND h) -> uintptr_t { return WinQueryWindowRect(h, &rect); }, true},
      {"WinMapWindowPoints", [](HWND h) -> uintptr_t { return WinMapWindowPoints(h, HWND_DESKTOP, &point, 1); }, true,
       true},
      {"WinWindowFromPoint",
       [](HWND h) -> uintptr_t {
         POINTL p{1, 1};
         return WinWindowFromPoint(h, &p, TRUE);
       },
       true},
      {"WinSetWindowText", [](HWND h) -> uintptr_t { return WinSetWindowText(h, "x"); }, true},
      {"WinQueryWindowText", [](HWND h) -> uintptr_t { return ULONG(WinQueryWindowText(h, sizeof text, text)); }, true},
      {"WinQueryWindowTextLength", [](HWND h) -> uintptr_t { return ULONG(WinQueryWindowTextLength(h)); }, true},
      {"WinSetWindowULong", [](HWND h) -> uintptr_t { return WinSetWindowULong(h, 8, 5); }, true},
      {"WinQueryWindowULong", [](HWND h) -> uintptr_t { return WinQueryWindowULong(h, 8); }, true},
      {"WinSetWindowBits", [](HWND h) -> uintptr_t { return WinSetWindowBits(h, QWL_STYLE, 0, WS_DISABLED); }, true},
      {"WinSetWindowUShort", [](HWND h) -> uintptr_t { return WinSetWindowUShort(h, QWS_ID, 9); }, true},
      {"WinQueryWindowUShort", [](HWND h) -> uintptr_t { return WinQueryWindowUShort(h, QWS_ID); }, true},
      {"WinSetWindowPtr", [](HWND h) -> uintptr_t { return WinSetWindowPtr(h, 8, &word); }, true},
      {"WinQueryWindowPtr", [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(WinQueryWindowPtr(h, 8)); },
       true},
      {"WinQueryWindow(QW_PARENT)", [](HWND h) -> uintptr_t { return WinQueryWindow(h, QW_PARENT); }, true},
      {"WinQueryWindow(QW_NEXTTOP)", [](HWND h) -> uintptr_t { return WinQueryWindow(h, QW_NEXTTOP); }, true},
      {"WinWindowFromID", [](HWND h) -> uintptr_t { return WinWindowFromID(h, 1); }, true},
      {"WinQueryClassName", [](HWND h) -> uintptr_t { return ULONG(WinQueryClassName(h, sizeof text, text)); }, true},
      {"WinSetPresParam",
       [](HWND h) -> uintptr_t {
         LONG c = CLR_RED;
         return WinSetPresParam(h, PP_FOREGROUNDCOLORINDEX, 4, &c);
       },
       true},
      {"WinQueryPresParam",
       [](HWND h) -> uintptr_t {
         // Only an output buffer: the entry's result is the length that WinQueryPresParam returns,
         // not the colour.
         LONG c;
         return WinQueryPresParam(h, PP_FOREGROUNDCOLORINDEX, 0, nullptr, 4, &c, 0);
       },
       true},
      {"WinRemovePresParam", [](HWND h) -> uintptr_t { return WinRemovePresParam(h, PP_FOREGROUNDCOLORINDEX); }, false},
      {"WinSendMsg",
       [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(WinSendMsg(h, WM_USER + 9, nullptr, nullptr)); },
       true},
      {"WinPostMsg", [](HWND h) -> uintptr_t { return WinPostMsg(h, WM_USER + 9, nullptr, nullptr); }, true, true},
      {"WinInvalidateRect", [](HWND h) -> uintptr_t { return WinInvalidateRect(h, nullptr, TRUE); }, true, true},
      {"WinStartTimer", [](HWND h) -> uintptr_t { return WinStartTimer(0, h, 3, 100000); }, true},
      {"WinStopTimer", [](HWND h) -> uintptr_t { return WinStopTimer(0, h, 3); }, false},
      {"WinSetFocus", [](HWND h) -> uintptr_t { return WinSetFocus(HWND_DESKTOP, h); }, false, true},
      {"WinSetActiveWindow", [](HWND h) -> uintptr_t { return WinSetActiveWindow(HWND_DESKTOP, h); }, false},
      {"WinSetCapture",
       [](HWND h) -> uintptr_t {
         // The result is kept before the capture is given up, because a capture left in place
         // would carry over into later entries. With handle 0 this call is itself a release, which
         // may succeed, hence zero_ok.
         BOOL ok = WinSetCapture(HWND_DESKTOP, h);
         WinSetCapture(HWND_DESKTOP, 0);
         return ok;
       },
       false, true},
      {"WinBeginEnumWindows",
       [](HWND h) -> uintptr_t {
         // The enumeration is ended before its handle is returned. That is fine because the loop
         // only compares the value with 0.
         HENUM e = WinBeginEnumWindows(h);
         if (e) WinEndEnumWindows(e);
         return e;
       },
       true},
      {"WinIsWindowVisible", [](HWND h) -> uintptr_t { return WinIsWindowVisible(h); }, false},
      {"WinIsWindowEnabled", [](HWND h) -> uintptr_t { return WinIsWindowEnabled(h); }, false},
      {"WinIsChild", [](HWND h) -> uintptr_t { return WinIsChild(h, HWND_DESKTOP); }, false},
      {"WinQueryWindowMsgQueue", [](HWND h) -> uintptr_t { return WinQueryWindowMsgQueue(h); }, false},
      {"WinGetPS",
       [](HWND h) -> uintptr_t {
         HPS ps = WinGetPS(h);
         if (ps) WinReleasePS(ps);
         return ps;
       },
       false},
      {"WinSetOwner", [](HWND h) -> uintptr_t { return WinSetOwner(h, 0); }, true},
      // The toolkit's operations as the page scripts reach them.
      {"zt_window_enable", [](HWND h) -> uintptr_t { return ULONG(zt_window_enable(h)); }, false},
      {"zt_window_disable", [](HWND h) -> uintptr_t { return ULONG(zt_window_disable(h)); }, false},
      {"zt_window_hide", [](HWND h) -> uintptr_t { return ULONG(zt_window_hide(h)); }, false},
      {"zt_window_show", [](HWND h) -> uintptr_t { return zt_window_show(h); }, false},
      {"zt_window_set_text", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_text(h, "t")); }, false},
      {"zt_window_get_text",
       [](HWND h) -> uintptr_t {
         // The caller owns the returned string. A null pointer and an empty string both count as
         // 0, and the text has to be read before it is freed.
         char* t = zt_window_get_text(h);
         uintptr_t r = t && *t;
         std::free(t);
         return r;
       },
       false},
      {"zt_window_set_font", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_font(h, "10.Helv")); }, false},
      {"zt_window_set_color", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_color(h, CLR_RED, CLR_BLUE)); },
       false},
      {"zt_window_set_pos", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_pos(h, 3, 4)); }, false},
      {"zt_window_set_usize", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_usize(h, 50, 60)); }, false},
      {"zt_window_set_pos_size", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_pos_size(h, 1, 1, 20, 20)); },
       false},
      {"zt_window_set_style", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_style(h, 0, WS_DISABLED)); }, false},
      {"zt_window_set_icon",
       [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(zt_window_set_icon(h, 3810)); }, false},
      {"zt_window_set_bitmap", [](HWND h) -> uintptr_t { return ULONG(zt_window_set_bitmap(h, 2001)); }, false},
      {"zt_window_find_by_id", [](HWND h) -> uintptr_t { return zt_window_find_by_id(h, 1); }, false},
      {"zt_box_pack_start",
       [](HWND h) -> uintptr_t {
         // The same handle serves as box and as child. There is no result to judge, so this entry
         // can fail only by crashing or not returning.
         zt_box_pack_start(h, h, 10, 10, 1, 1, 0);
         return 0;
       },
       false},
      {"zt_box_pack_end",
       [](HWND h) -> uintptr_t {
         zt_box_pack_end(h, h, 10, 10, 1, 1, 0);
         return 0;
       },
       false},
      {"zt_listbox_append", [](HWND h) -> uintptr_t { return ULONG(zt_listbox_append(h, "item")); }, false},
      {"zt_listbox_query_text",
       [](HWND h) -> uintptr_t { return ULONG(zt_listbox_query_text(h, 0, text, sizeof text)); }, false},
      {"zt_listbox_select", [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(zt_listbox_select(h, 0, 1)); },
       false},
      {"zt_mle_import", [](HWND h) -> uintptr_t { return ULONG(zt_mle_import(h, "text", 0)); }, false},
      {"zt_slider_query_range", [](HWND h) -> uintptr_t { return zt_slider_query_range(h); }, false},
      {"zt_slider_set_pos", [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(zt_slider_set_pos(h, 5)); },
       false},
      {"zt_checkbox_query", [](HWND h) -> uintptr_t { return zt_checkbox_query(h); }, false},
      {"zt_checkbox_set", [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(zt_checkbox_set(h, 1)); },
       false},
      {"zt_container_clear", [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(zt_container_clear(h)); },
       false},
      {"zt_notebook_query_top_page", [](HWND h) -> uintptr_t { return zt_notebook_query_top_page(h); }, false},
      {"zt_signal_connect",
       [](HWND h) -> uintptr_t {
         // The cast gives the null handler a definite type. The connection is dropped at once so
         // that none stays on a live window for later entries.
         zt_signal_connect(h, "clicked", static_cast<zt_plain_handler>(nullptr), nullptr);
         zt_signal_disconnect_by_window(h);
         return 0;
       },
       false},
      {"zt_focus_next",
       [](HWND h) -> uintptr_t {
         zt_focus_next(h);
         return 0;
       },
       false},
      {"zt_focus_first",
       [](HWND h) -> uintptr_t {
         zt_focus_first(h);
         return 0;
       },
       false},
      {"zt_gui_call",
       [](HWND h) -> uintptr_t { return reinterpret_cast<uintptr_t>(zt_gui_call(h, gui_call_target, nullptr)); },
       false},
      {"zt_window_new(child)",
       [](HWND h) -> uintptr_t {
         // Here the handle is the parent. A window created under a handle that names none gives a
         // non-zero result and is reported, and destroying it keeps it from outliving the entry.
         HWND w = zt_window_new(h, "child", 0);
         if (w) zt_window_destroy(w);
         return w;
       },
       false},
      // Last: these end the window they are given.
      {"zt_window_destroy", [](HWND h) -> uintptr_t { return ULONG(zt_window_destroy(h)); }, false},
      {"WinDestroyWindow", [](HWND h) -> uintptr_t { return WinDestroyWindow(h); }, true},
  };
  return ops;
}

// The flags decide how a result is judged. With names_no_window each call must return 0, apart
// from the zero_ok case. With system_window only the calls listed in changes_window must. With
// neither, as for another thread's window, it is enough that the call returns.
struct handle_kind {
  const char* name;
  HWND hwnd;
  bool names_no_window;        // the call must fail
  bool system_window = false;  // the desktop or the object window, which no call may change
};

// Calls that change a window's state or end it: refused for the windows
// that belong to no thread.
bool changes_window(const std::string& name) {
  // The names must match the table's text exactly, suffixes such as "(FALSE)" included. Renaming
  // an entry only in the table would silently drop its check. Calls not listed here, such as
  // WinSetWindowText, may succeed on a system window without a report.
  for (const char* n :
       {"WinEnableWindow(FALSE)", "WinEnableWindow(TRUE)", "WinShowWindow", "WinSetWindowPos", "WinDestroyWindow",
        "zt_window_enable", "zt_window_disable", "zt_window_hide", "zt_window_destroy", "zt_window_set_pos_size"})
    if (name == n) return true;
  return false;
}

// Runs the table on a second PM thread while this thread owns the "other
// thread's" window and serves what the table carries over to it.
TEST(handles, every_call_returns_its_error_for_every_bad_handle) {
  // A window belongs to the message queue of the thread that creates it, so this thread and the
  // worker each set up their own.
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  zt_init(0);
  // The 16 bytes of window words hold what the table stores at offset 8. An 8-byte pointer from
  // WinSetWindowPtr fills bytes 8 to 15, so a smaller size would leave no room for it.
  ASSERT_TRUE(WinRegisterClass(hab, "test.handles", plain_proc, 0, 16));
  HWND foreign =
      WinCreateWindow(HWND_DESKTOP, "test.handles", "foreign", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
  ASSERT_NE(foreign, 0u);
  // A deadline for the table: a timer on this thread's window.
  ASSERT_NE(WinStartTimer(hab, foreign, 77, 60000), 0u);

  // Needs no lock: only the worker writes it, and this thread reads it only after the join.
  std::vector<std::string> failures;
  std::atomic<bool> done{false};
  std::thread caller([&] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 0);
    // Created and destroyed at once, which gives a handle that used to be valid, unlike the random
    // number below.
    HWND gone =
        WinCreateWindow(HWND_DESKTOP, "test.handles", "gone", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
    WinDestroyWindow(gone);
    // The other thread's window has to stay last. The table's final entries destroy it, and the
    // deadline timer stops with it, so any kind placed after it would run without a deadline.
    const handle_kind kinds[] = {
        {"0", 0, true},
        {"1", 1, false, true},
        {"2", 2, false, true},
        {"HWND_DESKTOP window", HWND_DESKTOP_WINDOW, false, true},
        {"HWND_OBJECT window", HWND_OBJECT_WINDOW, false, true},
        {"a destroyed window", gone, true},
        {"a random number", 0x5ee0c0deu, true},
        {"a window of another thread", foreign, false},
    };
    for (const handle_kind& k : kinds) {
      for (const operation& op : operations()) {
        // WinGetLastError also resets the error, so this discards what an earlier entry left
        // behind.
        WinGetLastError(h);
        uintptr_t result = op.call(k.hwnd);
        ULONG error = WinGetLastError(h);
        // Has to come before the skip below, which passes over the system windows because their
        // names_no_window is false.
        if (k.system_window && changes_window(op.name) && result != 0)
          failures.push_back(std::string(op.name) + " changed " + k.name);
        // For example, WinPostMsg with handle 0 posts to the caller's own queue and returns TRUE,
        // which would otherwise count as a failure.
        if (!k.names_no_window || (k.hwnd == 0 && op.zero_ok)) continue;
        if (result != 0)
          failures.push_back(std::string(op.name) + " with " + k.name + " returned " + std::to_string(result));
        if (op.sets_error && error != PMERR_INVALID_HWND)
          failures.push_back(std::string(op.name) + " with " + k.name + " left error " + std::to_string(error));
      }
    }
    WinDestroyMsgQueue(q);
    WinTerminate(h);
    done = true;
    // Posted to the queue and not to the window, which the table has destroyed by now.
    WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
  });
  QMSG m;
  bool timed_out = false;
  // Calls the worker makes on this thread's window are carried out while this loop waits for
  // messages. Without it they would block.
  while (WinGetMsg(hab, &m, 0, 0, 0)) {
    // The timer id need not be checked. The table's own timer, id 3, takes 100000 ms, so the 60000
    // ms deadline comes first.
    if (m.msg == WM_TIMER && m.hwnd == foreign) {
      timed_out = true;
      break;
    }
    WinDispatchMsg(hab, &m);
  }
  if (timed_out) {
    ADD_FAILURE() << "the table did not finish: a call hangs";
    // A stuck worker cannot be joined, and destroying a joinable std::thread would call
    // std::terminate. _Exit then skips static destructors and exit handlers, which could otherwise
    // run while the worker is still active.
    caller.detach();
    std::_Exit(1);
  }
  caller.join();
  EXPECT_TRUE(done);
  for (const std::string& f : failures) ADD_FAILURE() << f;
  // Comes after the join because the worker posts its WM_QUIT to this queue.
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace
