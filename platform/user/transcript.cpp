// The transcript: one line per user-visible event, flushed as it happens.
// Top-level windows are followed through the window system's change
// count; message boxes through the message-box observer; the end of the
// process through the runtime's exit and restart hooks.
#include <os2.h>
#include <os2crt.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "../dos/codepage.h"
#include "../dos/state.h"
#include "controls.h"
#include "user.h"
#include "window_system.h"

namespace os2user {

namespace {

struct transcript_state {
  std::mutex lock;
  FILE* file = nullptr;
  std::atomic<bool> watching{false};
  std::string pending;  // a step's line whose input is on its way
  bool ended = false;   // "exit N" was written: the last line
  crt::exit_hook previous_exit = nullptr;
  crt::restart_hook previous_restart = nullptr;
};
transcript_state& state() {
  static transcript_state* s = new transcript_state;
  return *s;
}

std::string joined(const std::vector<std::pair<std::string, HWND>>& buttons) {
  std::string out;
  for (const auto& b : buttons) {
    if (!out.empty()) out += "/";
    out += b.first;
  }
  return out;
}

// Message boxes being shown: recorded (the "message" line written, by the
// observer or by the simulated user before it presses a button) and
// observed (the observer's call for the box being shown came).
struct box_state {
  bool recorded = false;
  bool observed = false;
};
struct box_record {
  std::mutex lock;
  std::map<HWND, box_state> shown;
};
box_record& boxes() {
  static box_record* b = new box_record;
  return *b;
}

void record_shown_locked(const pm::message_box_view& box) {
  box_state& st = boxes().shown[box.frame];
  if (st.recorded) return;
  st.recorded = true;
  transcript("message " + in_quotes(box.caption) + " " + in_quotes(box.text) + " buttons " + joined(box.buttons));
}

// Shown (pressed is null), closed by a button, or ended by WM_QUIT
// (pressed is null again, after it was shown).
void on_message_box(const pm::message_box_view& box, const char* pressed) {
  transcript_sync();
  std::lock_guard<std::mutex> lk(boxes().lock);
  box_state& st = boxes().shown[box.frame];
  if (!pressed && !st.observed) {
    st.observed = true;
    record_shown_locked(box);
    return;
  }
  record_shown_locked(box);
  boxes().shown.erase(box.frame);
  if (pressed)
    transcript("pressed " + in_quotes(pressed) + " in " + in_quotes(box.caption));
  else
    transcript("closed " + in_quotes(box.caption) + " without an answer");
}

// The title a top-level frame shows: its title bar's text, else its own.
std::string title_of(const pm::window_view& frame) {
  for (const pm::window_view& c : frame.children) {
    if (pm::is_class(c.class_name, WC_TITLEBAR)) return c.text;
  }
  return frame.text;
}

// Follows the visible top-level frames: "shown" when one appears,
// "destroyed" when it goes, "hidden" when it stays but is hidden. Run by
// the watcher on every change and by the simulated user before it writes,
// so that its lines come after the windows it saw.
struct window_tracker {
  std::mutex lock;
  std::map<HWND, std::string> shown;

  void sync() {
    std::lock_guard<std::mutex> lk(lock);
    pm::window_view desk = pm::snapshot();
    std::map<HWND, std::pair<bool, std::string>> now;  // visible, title
    for (const pm::window_view& top : desk.children) {
      if (!pm::is_class(top.class_name, WC_FRAME)) continue;
      now[top.hwnd] = {top.visible, title_of(top)};
    }
    for (auto it = shown.begin(); it != shown.end();) {
      auto n = now.find(it->first);
      if (n == now.end()) {
        transcript("window " + in_quotes(it->second) + " destroyed");
        it = shown.erase(it);
      } else if (!n->second.first) {
        transcript("window " + in_quotes(it->second) + " hidden");
        it = shown.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [hwnd, v] : now) {
      if (!v.first || shown.count(hwnd)) continue;
      // A message box's frame shows a moment before the box counts as one;
      // its own lines are the observer's.
      if (pm::is_message_box_frame(hwnd) || !WinIsWindowVisible(hwnd)) continue;
      shown[hwnd] = v.second;
      transcript("window " + in_quotes(v.second) + " shown");
    }
  }
};
window_tracker& tracker() {
  static window_tracker* t = new window_tracker;
  return *t;
}

void watch_windows() {
  uint64_t seen = 0;
  for (;;) {
    pm::wait_generation(seen, 500);
    seen = pm::generation();
    tracker().sync();
  }
}

void on_restart() {
  transcript_commit();
  transcript("restart");
  if (crt::restart_hook next = state().previous_restart) next();
}

void on_exit(int code) {
  transcript_commit();
  transcript_sync();
  transcript("exit " + std::to_string(code));
  {
    std::lock_guard<std::mutex> lk(state().lock);
    state().ended = true;  // threads still running while the process ends add nothing
  }
  if (crt::exit_hook next = state().previous_exit) next(code);
}

}  // namespace

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

bool transcript_open(const std::string& host_path) {
  transcript_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  if (s.file && s.file != os2cp::host_stderr()) std::fclose(s.file);
  s.file = nullptr;
  if (host_path.empty()) return true;
  s.file = host_path == "-" ? os2cp::host_stderr() : std::fopen(host_path.c_str(), "w");
  return s.file != nullptr;
}

bool transcript_on_stderr() {
  transcript_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  return s.file == os2cp::host_stderr();
}

void transcript_host(const std::string& line) {
  transcript_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  if (!s.file || s.ended) return;
  std::fputs(line.c_str(), s.file);
  std::fputc('\n', s.file);
  std::fflush(s.file);
}

void transcript(const std::string& line) { transcript_host(codepage::to_utf8(line)); }

void transcript_pending(const std::string& line) {
  transcript_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  s.pending = line;
}

void transcript_commit() {
  transcript_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  if (s.pending.empty()) return;
  if (s.file && !s.ended) {
    std::fputs(codepage::to_utf8(s.pending).c_str(), s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
  }
  s.pending.clear();
}

void transcript_message_box(unsigned long frame) {
  pm::message_box_view v;
  if (!pm::message_box_view_of(HWND(frame), &v)) return;
  std::lock_guard<std::mutex> lk(boxes().lock);
  record_shown_locked(v);
}

void transcript_sync() {
  if (state().watching.load()) tracker().sync();
}

void transcript_watch() {
  transcript_state& s = state();
  if (s.watching.exchange(true)) return;
  s.previous_exit = crt::set_exit_hook(on_exit);
  s.previous_restart = crt::set_restart_hook(on_restart);
  pm::set_message_box_observer(on_message_box);
}

void transcript_watch_windows() {
  static std::atomic<bool> started{false};
  if (!state().watching.load() || started.exchange(true)) return;
  std::thread(watch_windows).detach();
}

}  // namespace os2user
