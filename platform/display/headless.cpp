// The headless display: no window; pictures only when a screenshot is
// asked for. Also the choice of the process's backend.
#include <os2crt.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "display.h"

namespace display {

namespace {

// Its open() cannot fail, so display::open() can fall back on it when x11 cannot start.
class headless_backend : public backend {
 public:
  const char* name() const override { return "headless"; }
  bool open() override { return true; }
  void run() override {}
  void stop() override {}
};

// The process's display.
struct display_state {
  std::mutex lock;
  std::unique_ptr<backend> running;  // open
  bool shown = false;                // run
  std::atomic<close_handler> on_close{nullptr};
};
display_state& state() {
  // Allocated once and not deleted, so the lock and the handler stay usable while the process is
  // exiting.
  static display_state* s = new display_state;
  return *s;
}

std::string wanted_mode() {
  const char* m = crt::getenv("OS2_DISPLAY");
  // A non-empty OS2_DISPLAY wins over DISPLAY. open() compares the result with "x11" exactly, so
  // "X11" gives headless.
  if (m && *m) return m;
  const char* d = crt::getenv("DISPLAY");
  return d && *d ? "x11" : "headless";
}

}  // namespace

std::unique_ptr<backend> make_headless() { return std::make_unique<headless_backend>(); }

std::string open(close_handler on_close) {
  display_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  // While a display is open, a later call changes nothing, and its on_close is dropped.
  if (s.running) return s.running->name();
  s.on_close.store(on_close);
  if (wanted_mode() == "x11") {
    s.running = make_x11();
    if (!s.running->open()) s.running.reset();
  }
  if (!s.running) {
    s.running = make_headless();
    s.running->open();
  }
  return s.running->name();
}

void run() {
  display_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  if (!s.running || s.shown) return;
  s.running->run();
  s.shown = true;
}

void stop() {
  display_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  if (s.running) s.running->stop();
  // Clearing both fields lets a later open() choose a backend afresh and run() start it.
  s.running.reset();
  s.shown = false;
}

std::string mode() {
  display_state& s = state();
  std::lock_guard<std::mutex> lk(s.lock);
  return s.running ? s.running->name() : "";
}

// Read without the lock, so a thread can fetch the handler even while stop() holds the lock.
close_handler closing() { return state().on_close.load(); }

}  // namespace display
