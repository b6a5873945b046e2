// Shared helpers of the display tests: the test thread is the GUI thread;
// windows are painted by pumping its queue until the window system is idle.
#pragma once

#include <os2.h>

#include <string>

#include "display.h"
#include "pump.h"
#include "toolkit/internal.h"
#include "toolkit/toolkit.h"
#include "window_system.h"

namespace dt {

// Dispatches the test thread's messages until every queue is idle.
inline void settle() {
  for (int i = 0; i < 200; ++i) {
    testsupport::pump(zt::state.hab);
    if (pm::all_idle()) return;
    pm::wait_idle(10);
  }
}

// A top-level window destroyed with the test.
struct top_window {
  HWND frame = 0;
  explicit top_window(HWND f) : frame(f) {}
  ~top_window() {
    if (WinIsWindow(0, frame)) WinDestroyWindow(frame);
    settle();
  }
  top_window(const top_window&) = delete;
  top_window& operator=(const top_window&) = delete;
};

// The colour a picture has at a PM point of the rendered area (y up from
// the picture's bottom edge), as 0xRRGGBB.
inline uint32_t rgb_at(const display::picture& p, LONG x, LONG y) {
  return p.at(int(x), p.height - 1 - int(y)) & 0xFFFFFF;
}

}  // namespace dt
