// Painting helpers of the standard controls.
#include "paint.h"

#include <algorithm>
#include <cmath>

namespace pm {

// A positive amount shrinks the rectangle on every side and a negative one grows it. Nothing stops
// a small rectangle from turning inside out.
RECTL inset(const RECTL& r, LONG by) { return RECTL{r.xLeft + by, r.yBottom + by, r.xRight - by, r.yTop - by}; }

// Begins painting here and ends it in the destructor, so a painter belongs on the stack of a paint
// handler and must be destroyed before that handler returns. rect is the whole window, not just
// the part to be updated.
painter::painter(HWND h) : hwnd(h), hps(WinBeginPaint(h, 0, nullptr)) {
  WinQueryWindowRect(h, &rect);
  fore = color_param(h, PP_FOREGROUNDCOLORINDEX, CLR_BLACK);
  back = color_param(h, PP_BACKGROUNDCOLORINDEX, CLR_PALEGRAY);
}

painter::~painter() { WinEndPaint(hps); }

void painter::fill(const RECTL& r, LONG color) {
  RECTL c = r;
  WinFillRect(hps, &c, color);
}

void painter::line(LONG x1, LONG y1, LONG x2, LONG y2, LONG color) {
  GpiSetColor(hps, color);
  POINTL a{x1, y1}, b{x2, y2};
  GpiMove(hps, &a);
  GpiLine(hps, &b);
}

void painter::frame(const RECTL& r, LONG color) {
  GpiSetColor(hps, color);
  // A RECTL leaves out its right and top edges while GpiBox draws both corners, hence the 1 taken
  // off. A rectangle from 0 to 10 is outlined from 0 to 9.
  POINTL a{r.xLeft, r.yBottom}, b{r.xRight - 1, r.yTop - 1};
  GpiMove(hps, &a);
  GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
}

// Light falls from the upper left: left and top edges are light, right and bottom dark, and a
// sunken bevel swaps the two. All four lines stay inside the rectangle.
void painter::bevel(const RECTL& r, bool sunken) {
  LONG light = sunken ? CLR_DARKGRAY : CLR_WHITE;
  LONG dark = sunken ? CLR_WHITE : CLR_DARKGRAY;
  line(r.xLeft, r.yBottom, r.xLeft, r.yTop - 1, light);
  line(r.xLeft, r.yTop - 1, r.xRight - 1, r.yTop - 1, light);
  line(r.xRight - 1, r.yTop - 1, r.xRight - 1, r.yBottom, dark);
  line(r.xRight - 1, r.yBottom, r.xLeft, r.yBottom, dark);
}

void painter::text(const RECTL& r, const std::string& s, LONG color, ULONG dt_flags) {
  RECTL c = r;
  WinDrawText(hps, static_cast<LONG>(s.size()), const_cast<PCH>(s.c_str()), &c, color, CLR_DEFAULT, dt_flags);
}

// Moves by a full view and keeps the result between 0 and the last position that still fills the
// view. With total 100 and visible 10, paging down from 85 gives 95, which is held at 90. If
// everything fits, the result is 0.
LONG page_scroll(LONG first, LONG visible, LONG total, bool up) {
  LONG to = first + (up ? -visible : visible);
  LONG last = total > visible ? total - visible : 0;
  return to < 0 ? 0 : (to > last ? last : to);
}

LONG line_scroll(LONG first, LONG visible, LONG total, bool up) {
  LONG to = first + (up ? -1 : 1);
  LONG last = total > visible ? total - visible : 0;
  return to < 0 ? 0 : (to > last ? last : to);
}

namespace {

// The shaft between the arrow buttons, and the slider's extent in it.
struct scroll_geometry {
  RECTL shaft;
  // Equal values mean there is no slider to draw.
  LONG slider_top = 0, slider_bottom = 0;
};

scroll_geometry scroll_layout(const RECTL& bar, LONG first, LONG visible, LONG total) {
  scroll_geometry g;
  // The arrows get room only if at least as much again is left between them; on a shorter bar the
  // shaft takes the full height.
  LONG arrows = bar.yTop - bar.yBottom >= 3 * kScrollArrowHeight ? kScrollArrowHeight : 0;
  g.shaft = RECTL{bar.xLeft, bar.yBottom + arrows, bar.xRight, bar.yTop - arrows};
  LONG h = g.shaft.yTop - g.shaft.yBottom;
  // Leaves the slider empty and also keeps the divisions below from dividing by zero.
  if (total <= 0 || h <= 0) return g;
  // Measured down from the top of the shaft, as y grows upwards. With a shaft of 200, total 100,
  // first 25 and visible 10, the slider starts 50 below the top and is 20 long.
  g.slider_top = g.shaft.yTop - h * first / total;
  LONG len = h * (visible < total ? visible : total) / total;
  // At least 8 pixels keep the slider visible in a long list; the next line stops that minimum
  // from pushing it out of the shaft.
  g.slider_bottom = g.slider_top - (len < 8 ? 8 : len);
  if (g.slider_bottom < g.shaft.yBottom) g.slider_bottom = g.shaft.yBottom;
  return g;
}

}  // namespace

// Everything in the shaft from just below the slider's top edge down counts as page_down, the
// slider's own body included. On a bar without arrows the shaft is the whole bar, so the line
// results come only from a y outside it.
scroll_hit scroll_bar_hit(const RECTL& bar, LONG y, LONG first, LONG visible, LONG total) {
  scroll_geometry g = scroll_layout(bar, first, visible, total);
  if (y >= g.shaft.yTop) return scroll_hit::line_up;
  if (y < g.shaft.yBottom) return scroll_hit::line_down;
  return y >= g.slider_top ? scroll_hit::page_up : scroll_hit::page_down;
}

LONG scroll_command(LONG first, LONG visible, LONG total, USHORT command) {
  switch (command) {
    case SB_LINEUP:
      return line_scroll(first, visible, total, true);
    case SB_LINEDOWN:
      return line_scroll(first, visible, total, false);
    case SB_PAGEUP:
      return page_scroll(first, visible, total, true);
    case SB_PAGEDOWN:
      return page_scroll(first, visible, total, false);
    default:
      // Other commands, such as those for dragging the slider, leave the position as it is.
      return first;
  }
}

LONG scroll_bar_click(const RECTL& bar, LONG y, LONG first, LONG visible, LONG total) {
  switch (scroll_bar_hit(bar, y, first, visible, total)) {
    case scroll_hit::line_up:
      return line_scroll(first, visible, total, true);
    case scroll_hit::line_down:
      return line_scroll(first, visible, total, false);
    case scroll_hit::page_up:
      return page_scroll(first, visible, total, true);
    case scroll_hit::page_down:
      break;
  }
  return page_scroll(first, visible, total, false);
}

void painter::scroll_bar(const RECTL& bar, LONG first, LONG visible, LONG total) {
  fill(bar, CLR_PALEGRAY);
  bevel(bar, true);
  scroll_geometry g = scroll_layout(bar, first, visible, total);
  const bool enabled = total > visible;
  // The shaft is shorter than the bar exactly when scroll_layout made room for arrows. The buttons
  // keep 1 pixel away from the bar's edge so that its bevel stays visible.
  if (g.shaft.yTop != bar.yTop) {
    arrow_button(RECTL{bar.xLeft + 1, g.shaft.yTop, bar.xRight - 1, bar.yTop - 1}, direction::up, false, enabled);
    arrow_button(RECTL{bar.xLeft + 1, bar.yBottom + 1, bar.xRight - 1, g.shaft.yBottom}, direction::down, false,
                 enabled);
  }
  if (!enabled || g.slider_top <= g.slider_bottom) return;
  bevel(RECTL{bar.xLeft + 1, g.slider_bottom, bar.xRight - 1, g.slider_top}, false);
}

// Draws the triangle as a stack of lines, each one pixel shorter at both ends. A width of 16 gives
// a half of 4, so an up arrow has a base of 9 pixels, 5 rows and its tip 2 above the centre.
void painter::arrow(const RECTL& r, direction d, LONG color) {
  LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
  LONG cx = r.xLeft + w / 2, cy = r.yBottom + h / 2;
  bool vertical = d == direction::up || d == direction::down;
  LONG half = ((vertical ? w : h) - 4) / 3;  // half the base, leaving a margin
  // A very small button still gets an arrow of two rows.
  if (half < 1) half = 1;
  for (LONG row = 0; row <= half; ++row) {
    LONG span = half - row;  // the base first, then narrower towards the tip
    switch (d) {
      case direction::up:
        line(cx - span, cy - half / 2 + row, cx + span, cy - half / 2 + row, color);
        break;
      case direction::down:
        line(cx - span, cy + half / 2 - row, cx + span, cy + half / 2 - row, color);
        break;
      case direction::right:
        line(cx - half / 2 + row, cy - span, cx - half / 2 + row, cy + span, color);
        break;
      case direction::left:
        line(cx + half / 2 - row, cy - span, cx + half / 2 - row, cy + span, color);
        break;
    }
  }
}

void painter::arrow_button(const RECTL& r, direction d, bool sunken, bool enabled) {
  fill(r, CLR_PALEGRAY);
  bevel(r, sunken);
  // The arrow is black only if both the caller and the window allow it; a disabled control greys
  // its arrows even when there is something to scroll.
  arrow(inset(r, 1), d, enabled && WinIsWindowEnabled(hwnd) ? CLR_BLACK : CLR_DARKGRAY);
}

// DT_QUERYEXTENT makes WinDrawText measure without drawing and put the text's extent in t. The
// alignment and mnemonic flags must match those used to draw the label, or the frame will not
// surround it.
void painter::focus_mark(const RECTL& r, const std::string& s, ULONG dt_flags) {
  RECTL t = r;
  WinDrawText(hps, static_cast<LONG>(s.size()), const_cast<PCH>(s.c_str()), &t, CLR_DEFAULT, CLR_DEFAULT,
              dt_flags | DT_QUERYEXTENT);
  t = RECTL{t.xLeft - 2, t.yBottom - 1, t.xRight + 2, t.yTop + 1};
  // A long label must not push the frame beyond the area it was given.
  if (t.xLeft < r.xLeft) t.xLeft = r.xLeft;
  if (t.xRight > r.xRight) t.xRight = r.xRight;
  if (t.yBottom < r.yBottom) t.yBottom = r.yBottom;
  if (t.yTop > r.yTop) t.yTop = r.yTop;
  focus_frame(t);
}

void painter::focus_frame(const RECTL& t, LONG color) {
  // Every other pixel, as PM's focus frame.
  for (LONG x = t.xLeft; x < t.xRight; x += 2) {
    // A line whose two ends are equal sets a single pixel.
    line(x, t.yBottom, x, t.yBottom, color);
    line(x, t.yTop - 1, x, t.yTop - 1, color);
  }
  for (LONG y = t.yBottom; y < t.yTop; y += 2) {
    line(t.xLeft, y, t.xLeft, y, color);
    line(t.xRight - 1, y, t.xRight - 1, y, color);
  }
}

// A radio button's mark: a round hole, darker along its upper left edge
// and lighter along its lower right, with a black dot when chosen.
void painter::radio_mark(const RECTL& b, bool hilite, bool chosen) {
  double cx = (b.xLeft + b.xRight) / 2.0, cy = (b.yBottom + b.yTop) / 2.0;
  double r = (b.xRight - b.xLeft) / 2.0;
  // Fills a circle row by row, testing each row at its pixel centre, hence the 0.5. For a mark 12
  // wide starting at x 2, the centre is 8 and the radius 6; the bottom row has dy -5.5 and covers
  // x 6 to 9.
  auto disc = [&](double radius, LONG color) {
    for (LONG y = b.yBottom; y < b.yTop; ++y) {
      double dy = y + 0.5 - cy;
      if (dy * dy > radius * radius) continue;
      double dx = std::sqrt(radius * radius - dy * dy);
      LONG x0 = static_cast<LONG>(std::lround(cx - dx)), x1 = static_cast<LONG>(std::lround(cx + dx)) - 1;
      if (x1 >= x0) line(x0, y, x1, y, color);
    }
  };
  // The rim: the light half first, then the dark half over the upper left.
  disc(r, CLR_WHITE);
  for (LONG y = b.yBottom; y < b.yTop; ++y) {
    double dy = y + 0.5 - cy;
    if (dy * dy > r * r) continue;
    double dx = std::sqrt(r * r - dy * dy);
    LONG x0 = static_cast<LONG>(std::lround(cx - dx));
    LONG x1 = static_cast<LONG>(std::lround(cx + dx)) - 1;
    // Pixels of this row on the upper left of the anti-diagonal are dark.
    LONG split = static_cast<LONG>(std::lround(cx + dy));
    // In that mark the top row has a split of 14, cut to 10, so all of 6 to 9 turns dark. The
    // bottom row has a split of 3, left of x0, and stays light.
    if (split > x1) split = x1 + 1;
    if (split > x0) line(x0, y, split - 1, y, CLR_DARKGRAY);
  }
  // The smaller radius leaves a ring of the two rim colours uncovered, so the hole must be filled
  // after the rim and before the dot.
  disc(r - 1.5, hilite ? CLR_PALEGRAY : CLR_WHITE);
  if (chosen) disc(r / 2.5, CLR_BLACK);
}

// A button's text: its "~" underlines the next character; halftoned when
// the button is disabled, as PM draws it.
static ULONG button_text_flags(HWND hwnd, ULONG align) {
  return align | DT_MNEMONIC | (WinIsWindowEnabled(hwnd) ? 0 : DT_HALFTONE);
}

void painter::button(const button_view& v, const std::string& label, bool focused) {
  // These two kinds fill the whole window with a bevelled face; the rest get a 12 pixel mark at
  // the left with the label beside it.
  if (v.kind == BS_PUSHBUTTON || v.kind == BS_USERBUTTON) {
    fill(rect, back);
    // A black outer frame marks the default button. The bevel sits 1 pixel further in so as not to
    // overwrite it.
    frame(rect, v.is_default ? CLR_BLACK : CLR_DARKGRAY);
    bevel(inset(rect, 1), v.hilite);
    text(inset(rect, kTextInset), label, fore, button_text_flags(hwnd, DT_CENTER | DT_VCENTER));
    if (focused) focus_mark(inset(rect, kTextInset), label, DT_CENTER | DT_VCENTER | DT_MNEMONIC);
    return;
  }
  fill(rect, back);
  LONG box = 12;
  // Centres the mark vertically; a height of 20 puts its bottom at 4.
  LONG y0 = (rect.yTop - rect.yBottom - box) / 2;
  RECTL b{2, y0, 2 + box, y0 + box};
  if (v.kind == BS_RADIOBUTTON || v.kind == BS_AUTORADIOBUTTON) {
    radio_mark(b, v.hilite, v.check != 0);
    RECTL t{b.xRight + 4, rect.yBottom, rect.xRight, rect.yTop};
    text(t, label, fore, button_text_flags(hwnd, DT_LEFT | DT_VCENTER));
    if (focused) focus_mark(t, label, DT_LEFT | DT_VCENTER | DT_MNEMONIC);
    return;
  }
  fill(b, v.hilite ? CLR_PALEGRAY : CLR_WHITE);
  bevel(b, true);
  // A check of 1 draws a tick in two strokes, down to its low point and then up to the right; 2
  // fills the middle with grey. For radio buttons any value but 0 counts as chosen.
  if (v.check == 1) {
    line(b.xLeft + 3, b.yBottom + 6, b.xLeft + 5, b.yBottom + 3, CLR_BLACK);
    line(b.xLeft + 5, b.yBottom + 3, b.xRight - 3, b.yTop - 3, CLR_BLACK);
  } else if (v.check == 2) {
    fill(inset(b, 3), CLR_DARKGRAY);
  }
  RECTL t{b.xRight + 4, rect.yBottom, rect.xRight, rect.yTop};
  text(t, label, fore, button_text_flags(hwnd, DT_LEFT | DT_VCENTER));
  if (focused) focus_mark(t, label, DT_LEFT | DT_VCENTER | DT_MNEMONIC);
}

void painter::edit_text(const RECTL& t, const entryfield_view& v, bool focused) {
  // v.first is the index of the leftmost character shown. It is limited to the length because
  // substr throws when the start lies past the end.
  std::string shown = v.display_text.substr(std::min(v.first, v.display_text.size()));
  font f = window_font(hwnd);
  // Turns a character index into an x position. Characters scrolled off to the left map to the
  // left edge and those past the end to the end of the text. With first at 3, index 5 lies two
  // characters in.
  auto x_of = [&](size_t at) {
    size_t n = at > v.first ? std::min(at - v.first, shown.size()) : 0;
    return t.xLeft + text_width(f, shown.c_str(), static_cast<LONG>(n));
  };
  // The selection is painted only while the control has the focus. Its background goes down before
  // the text, which would otherwise be covered.
  bool selected = v.sel_min < v.sel_max && focused;
  if (selected) fill(RECTL{x_of(v.sel_min), t.yBottom, x_of(v.sel_max), t.yTop}, CLR_DARKBLUE);
  text(t, shown, fore, DT_LEFT | DT_VCENTER | (WinIsWindowEnabled(hwnd) ? 0 : DT_HALFTONE));
  if (selected) {
    // The selected part again, light on the selection's dark blue.
    size_t a = std::min(std::max(v.sel_min, v.first) - v.first, shown.size());
    size_t b = std::min(v.sel_max - v.first, shown.size());
    if (b > a)
      text(RECTL{x_of(v.sel_min), t.yBottom, t.xRight, t.yTop}, shown.substr(a, b - a), CLR_WHITE,
           DT_LEFT | DT_VCENTER);
  }
  // A cursor scrolled off to the left is not drawn; x_of would put it at the left edge, where it
  // would seem to stand before the first visible character.
  if (focused && v.cursor >= v.first) line(x_of(v.cursor), t.yBottom + 1, x_of(v.cursor), t.yTop - 1, CLR_BLACK);
}

}  // namespace pm
