// The split bar: a thin window packed between the items of a box; dragging
// it shares the box's space anew between the expandable items before it
// and those after it.
#include <cstdint>

#include "toolkit/internal.h"

namespace {

// Matches the three one-pel lines that paint draws; change both together.
constexpr LONG bar_thickness = 3;

// Whether the bar runs across a horizontal box (and moves left and right).
bool across_horizontal(const zt_box* box) { return box->type != BOXVERT; }

// Looks up the box as the packing code does, window first and then its client, because the box's
// type decides which way the bar is thin.
void pack_bar(HWND box_window, bool at_start) {
  zt_box* box = zt::box_of(box_window);
  if (box == nullptr) box = zt::box_of(WinWindowFromID(box_window, FID_CLIENT));
  if (box == nullptr) return;
  HWND bar = WinCreateWindow(HWND_OBJECT, zt::os2_text(zt::splitbar_class), nullptr, WS_VISIBLE, 0, 0, 2000, 1000, 0,
                             HWND_TOP, 0, nullptr, nullptr);
  if (bar == 0) return;
  auto pack = at_start ? zt_box_pack_start : zt_box_pack_end;
  if (box->type == BOXVERT) {
    // The width of 1 is nominal: the bar expands across the box, so the layout widens it to the
    // widest item. Along the box it does not expand and keeps its thickness.
    pack(box_window, bar, 1, bar_thickness, 1, 0, 0);
  } else {
    pack(box_window, bar, bar_thickness, 1, 0, 1, 0);
  }
}

void paint(HWND bar, const zt_box* parent_box) {
  HPS hps = WinBeginPaint(bar, 0, nullptr);
  RECTL rect;
  WinQueryWindowRect(bar, &rect);
  const LONG colors[3] = {CLR_BLACK, CLR_PALEGRAY, CLR_WHITE};
  for (LONG k = 0; k < 3; ++k) {
    GpiSetColor(hps, colors[k]);
    POINTL from, to;
    if (across_horizontal(parent_box)) {
      from = {rect.xLeft + k, rect.yTop};
      to = {rect.xLeft + k, rect.yBottom};
    } else {
      // PM's y axis points up, so the black line is the lowest and the white one the highest.
      from = {rect.xLeft, rect.yBottom + k};
      to = {rect.xRight, rect.yBottom + k};
    }
    GpiMove(hps, &from);
    GpiLine(hps, &to);
  }
  WinEndPaint(hps);
}

RECTL desktop_rect(HWND window) {
  RECTL rect;
  WinQueryWindowRect(window, &rect);
  // A RECTL is laid out as two points, lower left and upper right, so one call maps both corners.
  WinMapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINTL*>(&rect), 2);
  return rect;
}

void drag(HWND bar, HWND parent, zt_box* box) {
  const bool horz = across_horizontal(box);
  const LONG direction = horz ? BOXHORZ : BOXVERT;

  // 1. The bar in window coordinates (for tracking) and on the desktop.
  RECTL track;
  WinQueryWindowRect(bar, &track);
  const RECTL bar_on_desktop = desktop_rect(bar);
  const RECTL parent_on_desktop = desktop_rect(parent);

  // 2. The reference item: the largest expandable one with a request.
  bool after = false;
  // Items are placed at rising x or y in array order, so those met before the bar lie to its left
  // or below it.
  bool bar_seen = false;
  uint16_t best_size = 0;
  uint16_t best_request = 0;
  for (LONG i = 0; i < box->count; ++i) {
    const zt_box_item& item = box->items[i];
    if (item.hwnd == bar) {
      bar_seen = true;
      continue;
    }
    // A nested box has no request of its own that counts here; its contents are added up instead.
    zt_size_request along = item.kind == 0 ? zt_box_query_size(item.hwnd, direction)
                            : horz         ? zt_size_request{item.width, item.req_width}
                                           : zt_size_request{item.height, item.req_height};
    bool expands = (horz ? item.hsize : item.vsize) == 1;
    // The strict comparison keeps the first of equally large items and passes over those of size
    // 0.
    if (expands && along.size > best_size && along.request != 0) {
      after = bar_seen;
      best_size = static_cast<uint16_t>(along.size);
      best_request = static_cast<uint16_t>(along.request);
    }
  }

  // 3. No reference item: the drag does nothing.
  if (best_size == 0 || best_request == 0) return;

  // 4. The span the reference item's scale gives the bar's offset.
  int64_t offset =
      horz ? bar_on_desktop.xLeft - parent_on_desktop.xLeft : bar_on_desktop.yBottom - parent_on_desktop.yBottom;
  // This is where the bar would stand if the reference item had its requested size. With offset
  // 300, size 150 and request 100, an item before the bar gives 200, one after it 450. Dropping
  // the bar where it was then yields 150 percent for that item in both cases, so its size stays
  // 150.
  int64_t span = after ? offset * best_size / best_request : offset * best_request / best_size;
  uint16_t span16 = static_cast<uint16_t>(span);

  // 5. Track the bar inside the parent; a cancelled drag changes nothing.
  RECTL boundary = parent_on_desktop;
  // On success track holds desktop coordinates, no longer window ones, which is why the parent's
  // desktop origin is subtracted below.
  if (!zt_track_rect(bar, &track, &boundary)) return;

  // 6, 7. Where the bar was dropped, as a percentage of the span (both at
  // least 1).
  uint16_t position =
      static_cast<uint16_t>(horz ? track.xLeft - parent_on_desktop.xLeft : track.yBottom - parent_on_desktop.yBottom);
  if (position == 0) position = 1;
  if (span16 == 0) span16 = 1;
  LONG percent = static_cast<LONG>(position) * 100 / span16;

  // 8. Items before the bar by position / span, those after by the inverse.
  for (LONG i = 0; i < box->count; ++i) {
    zt_box_item& item = box->items[i];
    if (item.kind == 0) {
      if (zt_box* nested = zt::box_of(item.hwnd)) zt_box_apply_split(nested, percent, direction);
      continue;
    }
    // From the bar onwards the inverse applies, so this relies on walking the items in order. The
    // bar itself does not expand along the box and keeps its thickness.
    if (item.hwnd == bar) percent = static_cast<LONG>(span16) * 100 / position;
    // Scaling starts from the request, not the current width, so repeated drags do not compound.
    if (horz && item.hsize == 1) item.width = static_cast<LONG>(int64_t{item.req_width} * percent / 100);
    if (!horz && item.vsize == 1) item.height = static_cast<LONG>(int64_t{item.req_height} * percent / 100);
  }

  // 9. Lay the top-level window out again with the new sizes.
  zt_window_nudge_size(WinQueryWindow(bar, QW_OWNER));
}

}  // namespace

void zt_splitbar_pack_start(HWND box) { pack_bar(box, true); }

void zt_splitbar_pack_end(HWND box) { pack_bar(box, false); }

MRESULT EXPENTRY zt_splitbar_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND parent = WinQueryWindow(hwnd, QW_PARENT);
  zt_box* box = zt::box_of(parent);
  if (msg == WM_ACTIVATE || msg == WM_SETFOCUS) return 0;
  // Painting, the pointer shape and dragging all need the box's direction, so without a box the
  // default procedure takes over.
  if (box == nullptr) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_PAINT:
      paint(hwnd, box);
      return 0;
    case WM_MOUSEMOVE:
      WinSetPointer(HWND_DESKTOP,
                    WinQuerySysPointer(HWND_DESKTOP, across_horizontal(box) ? SPTR_SIZEWE : SPTR_SIZENS, FALSE));
      return 0;
    case WM_BUTTON1DOWN:
      // Tracking is modal: this returns only after the button is released or the drag is
      // cancelled.
      drag(hwnd, parent, box);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Takes rect in the window's coordinates and the boundary in desktop coordinates. On success rect
// comes back in desktop coordinates; on failure it is unchanged.
BOOL zt_track_rect(HWND window, RECTL* rect, const RECTL* boundary) {
  if (rect == nullptr) return FALSE;
  TRACKINFO info = {};
  info.cxBorder = info.cyBorder = 1;
  info.cxGrid = info.cyGrid = 1;
  info.cxKeyboard = info.cyKeyboard = 8;
  info.rclTrack = *rect;
  WinMapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINTL*>(&info.rclTrack), 2);
  info.rclBoundary = boundary != nullptr ? *boundary : RECTL{-3000, -3000, 3000, 3000};
  LONG width = info.rclTrack.xRight - info.rclTrack.xLeft;
  LONG height = info.rclTrack.yTop - info.rclTrack.yBottom;
  // Equal minimum and maximum sizes let the rectangle move but not change size.
  info.ptlMinTrackSize = {width, height};
  info.ptlMaxTrackSize = {width, height};
  info.fs = TF_MOVE | TF_ALLINBOUNDARY;
  BOOL result = WinTrackRect(HWND_DESKTOP, 0, &info);
  if (result) *rect = info.rclTrack;
  return result;
}

// Adds up item sizes along the box's own direction and takes the largest across it. Widths 40 and
// 60 give 100 in a horizontal box, 60 in a vertical one. Requests are only added along the
// direction; across it the request stays 0, and drag does not take such an item as its reference.
zt_size_request zt_box_query_size(HWND window, LONG direction) {
  zt_box* box = zt::box_of(window);
  if (box == nullptr) return {0, 0};
  zt_size_request result = {0, 0};
  for (LONG i = 0; i < box->count; ++i) {
    const zt_box_item& item = box->items[i];
    zt_size_request one = item.kind == 0         ? zt_box_query_size(item.hwnd, direction)
                          : direction == BOXHORZ ? zt_size_request{item.width, item.req_width}
                                                 : zt_size_request{item.height, item.req_height};
    if (box->type == direction) {
      result.size += one.size;
      result.request += one.request;
    } else if (one.size > result.size) {
      result.size = one.size;
    }
  }
  return result;
}

// Walks the whole nested tree, whatever the direction of the inner boxes, and resizes the
// expandable windows from their requests: a request of 80 at 150 percent becomes 120. Only the
// unscaled sizes change; nothing moves until the next layout.
void zt_box_apply_split(zt_box* box, LONG percent, LONG direction) {
  if (box == nullptr) return;
  const double scale = static_cast<double>(percent) / 100.0;
  for (LONG i = 0; i < box->count; ++i) {
    zt_box_item& item = box->items[i];
    if (item.kind == 0) {
      zt_box_apply_split(zt::box_of(item.hwnd), percent, direction);
    } else if (direction == BOXHORZ && item.hsize == 1) {
      item.width = static_cast<LONG>(static_cast<double>(item.req_width) * scale);
    } else if (direction == BOXVERT && item.vsize == 1) {
      item.height = static_cast<LONG>(static_cast<double>(item.req_height) * scale);
    }
  }
}

// Setting an unchanged size would bring no WM_SIZE and so no new layout. The height therefore
// shrinks by one and is then restored. With SWP_SIZE alone, the position and HWND_TOP arguments
// are ignored.
void zt_window_nudge_size(HWND window) {
  SWP swp = {};
  if (!WinQueryWindowPos(window, &swp)) return;
  WinSetWindowPos(window, HWND_TOP, 0, 0, swp.cx, swp.cy - 1, SWP_SIZE);
  WinSetWindowPos(window, HWND_TOP, 0, 0, swp.cx, swp.cy, SWP_SIZE);
}
