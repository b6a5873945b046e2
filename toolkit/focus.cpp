// Keyboard focus navigation: Tab walks the box tree of the top-level
// window; a shown window focuses its first control in walk order.
#include "toolkit/internal.h"

using zt::state;

namespace {

// The handle WinQueryWindow(QW_PARENT) returns for a top-level window: the
// desktop window's. The walk up the parents stops at it or any handle below
// it, so also at HWND_DESKTOP and none.
constexpr HWND desktop_window = 0x80000001;

enum walk_mode { walk_continue = 0, walk_start = 1, walk_finish = 2, walk_first = 3 };

void focus(HWND window) { WinSetFocus(HWND_DESKTOP, window); }

// A window the walk may focus: of a focusable class, enabled, and shown
// with room of its own (layout gives an item packed without room no size;
// such an item cannot be seen or clicked, so it takes no keys either).
bool takes_focus(HWND w) {
  if (!zt_is_focusable(w) || !WinIsWindowEnabled(w)) return false;
  if ((WinQueryWindowULong(w, QWL_STYLE) & WS_VISIBLE) == 0) return false;
  RECTL r;
  return WinQueryWindowRect(w, &r) && r.xRight > r.xLeft && r.yTop > r.yBottom;
}

// The window item W of a walk; returns true when the walk is done.
bool visit_window(HWND w, HWND current, int mode, int nested_mode) {
  if (w == current) {
    HWND candidate = state.focus_candidate;
    HWND first = state.focus_first;
    if (candidate == current && first != 0) {
      focus(first);
    } else if (candidate == current) {
      state.focus_wrap = 1;
    } else {
      focus(candidate);
    }
    if (state.focus_wrap == 0) return true;
  }
  if (takes_focus(w)) {
    if (mode == walk_first) {
      focus(w);
      return true;
    }
    if (state.focus_first == 0) state.focus_first = w;
    state.focus_candidate = w;
  } else if (zt::class_name(w).starts("#40")) {  // prefix test, three characters
    // A notebook: only its top page takes part.
    ULONG page = zt_notebook_query_top_page(w);
    HWND page_window = HWNDFROMMP(WinSendMsg(w, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(page), MPVOID));
    zt_box* box = zt::box_of(page_window);
    if (box != nullptr && zt_focus_walk(box, current, nested_mode) == 1) return true;
  }
  return false;
}

}  // namespace

BOOL zt_window_show(HWND frame) {
  BOOL result = WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_SHOW);
  WinSetFocus(HWND_DESKTOP, frame);
  zt_focus_first(frame);
  return result;
}

bool zt_is_focusable(HWND window) {
  if (window == 0) return false;
  zt::class_name name(window);
  const char* text = name.text;
  // Prefix tests: two characters for "#2", "#3", "#6" and "#7" (so "#3"
  // also takes in "#30".."#39"), three for the MLE, spin button, container.
  if (std::strncmp(text, "#2", 2) == 0 || std::strncmp(text, "#3", 2) == 0 || std::strncmp(text, "#6", 2) == 0 ||
      std::strncmp(text, "#7", 2) == 0)
    return true;
  return std::strncmp(text, "#10", 3) == 0 || std::strncmp(text, "#32", 3) == 0 || std::strncmp(text, "#37", 3) == 0;
}

int zt_focus_walk(zt_box* box, HWND current, int mode) {
  if (box == nullptr) return 0;
  if (mode == walk_finish) {
    HWND candidate = state.focus_candidate;
    if (candidate != 0) focus(candidate);
    return 0;
  }
  if (mode == walk_start) {
    state.focus_candidate = current;
    state.focus_first = 0;
    state.focus_wrap = 0;
  }
  const int nested_mode = mode == walk_first ? walk_first : walk_continue;
  // Item 0 is at the bottom of a vertical box: walking a vertical box
  // forwards and any other backwards visits the windows bottom to top and
  // right to left.
  const bool forwards = box->type == BOXVERT;
  for (LONG n = 0; n < box->count; ++n) {
    const zt_box_item& item = box->items[forwards ? n : box->count - 1 - n];
    if (item.kind == 0) {
      zt_box* nested = zt::box_of(item.hwnd);
      if (nested != nullptr && zt_focus_walk(nested, current, nested_mode) == 1) return 1;
    } else if (visit_window(item.hwnd, current, mode, nested_mode)) {
      return 1;
    }
  }
  return 0;
}

void zt_focus_next(HWND window) {
  HWND top = WinQueryWindow(window, QW_PARENT);
  while (top != 0) {
    HWND parent = WinQueryWindow(top, QW_PARENT);
    if (parent <= desktop_window) break;
    top = parent;
  }
  zt_box* box = zt::box_of(top);
  if (box == nullptr) box = zt::box_of(WinWindowFromID(top, FID_CLIENT));
  if (box == nullptr) return;
  if (zt_focus_walk(box, window, walk_start) == 0) zt_focus_walk(box, window, walk_finish);
}

void zt_focus_first(HWND frame) {
  zt_box* box = zt::box_of(WinWindowFromID(frame, FID_CLIENT));
  if (box != nullptr) zt_focus_walk(box, frame, walk_first);
}
