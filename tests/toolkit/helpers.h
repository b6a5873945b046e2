// Shared helpers of the toolkit tests: windows of a given client size, the
// message pump of the test thread and window geometry.
#pragma once

#include <os2.h>
#include <os2test_pm.h>

#include <string>

#include "pump.h"
#include "toolkit/internal.h"
#include "toolkit/toolkit.h"

namespace tk {

// Dispatches every message waiting for the test thread.
inline void pump() { testsupport::pump(zt::state.hab); }

struct geometry {
  LONG x, y, cx, cy;
  bool operator==(const geometry&) const = default;
};

inline geometry geometry_of(HWND window) {
  SWP swp = {};
  WinQueryWindowPos(window, &swp);
  return {swp.x, swp.y, swp.cx, swp.cy};
}

inline HWND client_of(HWND frame) { return WinWindowFromID(frame, FID_CLIENT); }

inline zt_box* box_record(HWND window) { return static_cast<zt_box*>(WinQueryWindowPtr(window, QWL_USER)); }

// A top-level window without frame controls, so that its client takes the
// frame's whole size.
struct window {
  HWND frame = 0;
  HWND client = 0;
  explicit window(ULONG flags = 0, const char* title = "test") {
    frame = zt_window_new(HWND_DESKTOP, title, flags);
    client = client_of(frame);
  }
  ~window() {
    if (WinIsWindow(0, frame)) WinDestroyWindow(frame);
  }
  window(const window&) = delete;
  window& operator=(const window&) = delete;
  // Sizes the frame so that the client has the given size, and shows it.
  void size_client(LONG cx, LONG cy) {
    zt_window_set_usize(frame, cx, cy);
    RECTL rect;
    WinQueryWindowRect(client, &rect);
    LONG dx = cx - (rect.xRight - rect.xLeft);
    LONG dy = cy - (rect.yTop - rect.yBottom);
    if (dx != 0 || dy != 0) zt_window_set_usize(frame, cx + dx, cy + dy);
  }
};

inline std::string text_of(HWND window) {
  char* text = zt_window_get_text(window);
  std::string result = text != nullptr ? text : "";
  std::free(text);
  return result;
}

}  // namespace tk
