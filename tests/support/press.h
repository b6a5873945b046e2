// Pressing a window from a thread that does not own it.
#pragma once

#include <os2.h>
#include <os2test_pm.h>

#include <chrono>
#include <thread>

namespace testsupport {

// Presses the window once it can be reached (a window just made may not be
// shown or on top yet); false when it goes away or the time is up.
inline bool press_soon(HWND window, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (window != 0 && WinIsWindow(0, window)) {
    if (os2test::press(window)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace testsupport
