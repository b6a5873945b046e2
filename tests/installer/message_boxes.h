// Message boxes of the installer are real windows: a death test's child
// answers them on a thread of its own and writes what each said to stderr.
#pragma once

#include <os2test_ctl.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "toolkit/toolkit.h"

// Gives the calling thread its message queue (start-up step 1) and starts the
// answering thread, which presses OK in every box and writes
// box "caption" "text" for it.
inline void answer_message_boxes() {
  zt_init(1);
  std::thread([] {
    for (;;) {
      for (const os2test::message_box_info& box : os2test::message_boxes()) {
        std::fprintf(stderr, "box \"%s\" \"%s\"\n", box.caption.c_str(), box.text.c_str());
        std::fflush(stderr);
        os2test::answer_message_box(box.text.c_str(), "OK");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }).detach();
}

#include <mutex>
#include <string>
#include <vector>

// In the test process itself: presses OK in every box shown while it lives
// and keeps "caption: text" of each, in order.
class box_recorder {
 public:
  box_recorder() : thread_([this] { run(); }) {
    static const bool initialised = (zt_init(1), true);
    (void)initialised;
  }
  ~box_recorder() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    thread_.join();
  }
  box_recorder(const box_recorder&) = delete;
  box_recorder& operator=(const box_recorder&) = delete;
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  void run() {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (stop_) return;
      }
      for (const os2test::message_box_info& box : os2test::message_boxes()) {
        // Noted before the press: the press lets the box's thread go on at
        // once, and it may ask what was seen before this thread runs again.
        {
          std::lock_guard<std::mutex> hold(lock_);
          bool known = false;
          for (HWND frame : answered_) known = known || frame == box.frame;
          if (known) continue;
          answered_.push_back(box.frame);
          seen_.push_back(box.caption + ": " + box.text);
        }
        if (os2test::answer_message_box(box.text.c_str(), "OK")) continue;
        std::lock_guard<std::mutex> hold(lock_);
        answered_.pop_back();
        seen_.pop_back();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::mutex lock_;
  bool stop_ = false;
  std::vector<HWND> answered_;
  std::vector<std::string> seen_;
  std::thread thread_;
};
