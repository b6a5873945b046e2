// The message queue and pump of a test thread that owns windows.
#pragma once

#include <os2.h>

#include <chrono>
#include <thread>

namespace testsupport {

// The calling thread's anchor block and message queue, for its lifetime.
struct pm_thread {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ~pm_thread() {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  pm_thread() = default;
  pm_thread(const pm_thread&) = delete;
  pm_thread& operator=(const pm_thread&) = delete;
};

// Dispatches one waiting message of the calling thread; whether there was one.
inline bool pump_step(HAB hab = 0) {
  QMSG message;
  if (!WinPeekMsg(hab, &message, 0, 0, 0, PM_REMOVE)) return false;
  WinDispatchMsg(hab, &message);
  return true;
}

// Dispatches every message waiting for the calling thread.
inline void pump(HAB hab = 0) {
  while (pump_step(hab)) {
  }
}

// Dispatches the calling thread's messages until done() holds or the time is
// up; whether done() held.
template <typename Done>
bool pump_until(Done done, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!pump_step()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
