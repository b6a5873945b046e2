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
  // The dotted focus frame around text drawn in r with dt_flags.
  void focus_mark(const RECTL& r, const std::string& s, ULONG dt_flags);
  // The dotted focus frame along the edges of r (a list's cursor row).
  void focus_frame(const RECTL& r, LONG color = CLR_BLACK);
  void radio_mark(const RECTL& b, bool hilite, bool chosen);
  // A filled triangle pointing up or down (or left or right) inside r.
  enum class direction { up, down, left, right };
  void arrow(const RECTL& r, direction d, LONG color);
  // A raised button with an arrow, pressed when sunken; its arrow grey when
  // the window or the button is disabled.
  void arrow_button(const RECTL& r, direction d, bool sunken, bool enabled = true);

  void button(const button_view& v, const std::string& label, bool focused);
  // The text of an edit line in t from its first shown character, with the
  // selection and, when focused, the cursor (entry fields, spin buttons).
  void edit_text(const RECTL& t, const entryfield_view& v, bool focused);
  // A vertical scroll bar showing rows first .. first + visible of total:
  // an arrow button at each end, the slider in the shaft between them. While
  // every row is visible it is disabled, as PM shows it: grey arrows and no
  // slider.
  void scroll_bar(const RECTL& bar, LONG first, LONG visible, LONG total);
};

RECTL inset(const RECTL& r, LONG by);

// Space between the edge of an edit line or a push button and its text:
// the two-pixel bevel and a pixel.
constexpr LONG kTextInset = 3;

// Width of the vertical scroll bar of list boxes, containers and MLEs, and
// the height of its arrow buttons.
constexpr LONG kScrollBarWidth = 16;
constexpr LONG kScrollArrowHeight = kScrollBarWidth;

// Where a click at height y lands on a scroll bar: its up arrow, its down
// arrow, or the shaft (above or below the slider: a page).
enum class scroll_hit { line_up, line_down, page_up, page_down };
scroll_hit scroll_bar_hit(const RECTL& bar, LONG y, LONG first, LONG visible, LONG total);
// The first row after a line up or down by a click on an arrow.
LONG line_scroll(LONG first, LONG visible, LONG total, bool up);
// The first row after a WM_VSCROLL command (SB_LINEUP ... SB_PAGEDOWN;
// others leave it).
LONG scroll_command(LONG first, LONG visible, LONG total, USHORT command);
// The first row after a click at height y on the scroll bar bar.
LONG scroll_bar_click(const RECTL& bar, LONG y, LONG first, LONG visible, LONG total);
// The first row after a page up or down by a click on a scroll bar.
LONG page_scroll(LONG first, LONG visible, LONG total, bool up);

}  // namespace pm
