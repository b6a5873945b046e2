// The window system's own records: windows, classes, queues and the one
// process-wide state with its lock. Shared by the files of platform/pm
// and platform/gpi only.
//
// Locking: every field below is guarded by ws().lock. No window
// procedure, release function or other callback runs with it held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "window_system.h"

namespace pm {

// Classes of the two windows that exist from the start.
inline const PCSZ desktop_class = class_atom(32766);
inline const PCSZ object_class = class_atom(32767);

struct queue;

struct window {
  HWND hwnd = 0;
  std::string class_name;
  PFNWP proc = nullptr;
  ULONG class_style = 0;
  ULONG style = 0;
  USHORT id = 0;
  std::string text;
  HWND parent = 0;
  HWND owner = 0;
  std::vector<HWND> children;  // top of the z-order first
  LONG x = 0, y = 0, cx = 0, cy = 0;
  std::vector<BYTE> words;
  std::map<ULONG, std::vector<BYTE>> pres;
  std::shared_ptr<queue> q;  // owner thread's queue; none for desktop and object window
  void* state = nullptr;
  state_release release = nullptr;
  bool destroying = false;
  HPOINTER icon = 0;
  HWND last_focus = 0;  // of a top-level window: its focus when it was last active
  std::vector<draw_op> picture;

  window() = default;
  window(const window&) = delete;
  window& operator=(const window&) = delete;
  ~window() {
    if (release && state) release(state);
  }
};

// A message (or a function) sent to another thread; lives on the sender's
// stack until done.
struct send_record {
  HWND hwnd = 0;
  ULONG msg = 0;
  MPARAM mp1 = nullptr;
  MPARAM mp2 = nullptr;
  const std::function<void()>* fn = nullptr;
  MRESULT result = nullptr;
  bool done = false;
  std::condition_variable* wake = nullptr;  // the sender's
};

struct timer {
  HWND hwnd;
  ULONG id;
  ULONG interval_ms;
  std::chrono::steady_clock::time_point due;
};

struct queue {
  HMQ hmq = 0;
  HAB hab = 0;
  bool alive = true;
  std::deque<QMSG> posted;
  std::deque<send_record*> sends;
  std::set<HWND> invalid;  // windows to get WM_PAINT
  std::vector<timer> timers;
  std::condition_variable cv;
  bool waiting = false;    // blocked for messages
  bool retrieved = false;  // took a message and has not come back for more
  int serving = 0;         // sent messages being processed
  int in_send = 0;         // depth of processing messages sent by others
};

// One pointer-input or keyboard event of the system queue; routed to a
// window when it reaches the head.
struct input_event {
  ULONG msg = 0;  // WM_MOUSEMOVE, WM_BUTTONxDOWN/UP/DBLCLK, WM_CHAR
  POINTL ptl{};
  MPARAM mp1 = nullptr;
  MPARAM mp2 = nullptr;
  ULONG time = 0;
  uint64_t seq = 0;
  std::vector<HWND> transparent;  // answered HT_TRANSPARENT for this event
  HWND verified = 0;              // answered HT_NORMAL for this event
};

struct class_record {
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG bytes = 0;
};

struct ps_record {
  HWND hwnd = 0;
  bool paint = false;
  LONG color = CLR_DEFAULT;
  LONG back = CLR_DEFAULT;
  POINTL pos{};
};

struct state_t {
  std::mutex lock;
  std::unordered_map<HWND, std::unique_ptr<window>> windows;
  std::map<std::string, class_record> classes;
  HWND next_handle = HWND_OBJECT_WINDOW + 1;  // the first after the two special windows
  std::map<HMQ, std::shared_ptr<queue>> queues;
  HMQ next_hmq = 1;
  HAB next_hab = 1;
  std::map<HENUM, std::vector<HWND>> enums;
  HENUM next_enum = 1;
  std::map<HPS, ps_record> spaces;
  HPS next_ps = 1;

  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  HWND button_window = 0;  // got the button down; gets the pointer until up
  HWND hover = 0;
  std::shared_ptr<queue> tracking;  // a WinTrackRect loop takes all input
  POINTL pointer{};
  POINTL input_pointer{};  // where the pointer was at the input last taken
  HPOINTER pointer_shape = 0;
  std::deque<input_event> input;
  uint64_t next_input_seq = 1;
  std::condition_variable idle_cv;  // notified when a queue goes idle
  std::condition_variable change_cv;
  std::atomic<uint64_t> generation{1};
};

state_t& ws();
// The calling thread's queue, or nullptr.
std::shared_ptr<queue> current_queue();
bool is_current_queue(const std::shared_ptr<queue>& q);  // false for nullptr
void set_current_queue(std::shared_ptr<queue> q);

// Under the lock.
window* find(HWND hwnd);        // resolves HWND_DESKTOP / HWND_OBJECT
bool showing(const window* w);  // visible up to the desktop
HWND top_level(HWND hwnd);      // child of the desktop containing hwnd, 0 for none
void invalidate_locked(window* w, bool children);
void changed_locked();   // generation and waiters
void wake_all_locked();  // every queue re-checks input routing
POINTL desktop_origin(const window* w);

// Marks a window procedure running on the calling thread.
struct proc_scope {
  proc_scope();
  ~proc_scope();
  proc_scope(const proc_scope&) = delete;
  proc_scope& operator=(const proc_scope&) = delete;
};
// Frees the records of windows destroyed on this thread once no window
// procedure of it is running.
void release_destroyed();
// Moves the records of windows just destroyed on this thread into its
// keeping until release_destroyed() frees them.
void keep_destroyed(std::vector<std::unique_ptr<window>>& doomed);

// Calls the window procedure on the calling thread (no thread check).
MRESULT call_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Processes one sent message of q; takes and gives back the lock.
void serve_one(queue* q, std::unique_lock<std::mutex>& lk);
ULONG now_ms();
void set_error(ULONG e);
ULONG last_error();
void clear_error();

// Input routing, under the lock: the head event's message for q, if it
// is q's to take. Drops events that no window takes. May release the lock
// to send WM_HITTEST to a window of q.
bool take_input_locked(queue* q, QMSG* out, HWND filter, std::unique_lock<std::mutex>& lk);
// The calling thread's latest message taken from the system queue.
bool is_taken_input(const QMSG& m);
extern std::atomic<input_observer> input_watch;
void after_input(const QMSG& m);  // activation on button down (no lock)
// Top-most visible window under a desktop point, leaving out skip; 0 when
// it or an ancestor is disabled.
HWND window_at_locked(LONG x, LONG y, const std::vector<HWND>& skip);

// Internal window procedures.
MRESULT frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HBITMAP load_bitmap(ULONG id, LONG width, LONG height);
bool delete_bitmap(HBITMAP bitmap);
LONG screen_cx();
LONG screen_cy();
std::string default_font();
// Tells the window observer about a top-level window (no lock held).
void observe(window_event event, HWND hwnd);
// Activates the top-most visible top-level window other than leaving (the
// focus goes to none when there is no such window).
void focus_next_top_level(HWND leaving);

}  // namespace pm
