// Painting of the standard controls with GPI: each control's WM_PAINT
// draws its picture from its state through this small helper.
#pragma once

#include <string>

#include "controls.h"

namespace pm {

class painter {
 public:
  explicit painter(HWND hwnd);  // WinBeginPaint; the picture starts anew
  ~painter();                   // WinEndPaint
  painter(const painter&) = delete;
  painter& operator=(const painter&) = delete;

  HWND hwnd;
  HPS hps;
  RECTL rect{};  // the window's rectangle
  LONG fore;     // its colours (presentation parameters or the defaults)
  LONG back;

  void fill(const RECTL& r, LONG color);
  void frame(const RECTL& r, LONG color);
  // A 3-D edge: raised (light top left) or sunken.
  void bevel(const RECTL& r, bool sunken);
  void line(LONG x1, LONG y1, LONG x2, LONG y2, LONG color);
  void text(const RECTL& r, const std::string& s, LONG color, ULONG dt_flags);
  void focus_mark(const RECTL& r);
  void radio_mark(const RECTL& b, bool hilite, bool chosen);

  void button(const button_view& v, const std::string& label, bool focused);
  // A vertical scroll bar showing rows first .. first + visible of total.
  void scroll_bar(const RECTL& bar, LONG first, LONG visible, LONG total);
};

RECTL inset(const RECTL& r, LONG by);

// Width of the vertical scroll bar of list boxes, containers and MLEs.
constexpr LONG kScrollBarWidth = 16;
// The first row after a page up or down by a click on a scroll bar.
LONG page_scroll(LONG first, LONG visible, LONG total, bool up);

}  // namespace pm
