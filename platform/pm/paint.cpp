// Painting helpers of the standard controls.
#include "paint.h"

namespace pm {

RECTL inset(const RECTL& r, LONG by) {
  return RECTL{r.xLeft + by, r.yBottom + by, r.xRight - by, r.yTop - by};
}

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
  POINTL a{r.xLeft, r.yBottom}, b{r.xRight - 1, r.yTop - 1};
  GpiMove(hps, &a);
  GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
}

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
  WinDrawText(hps, static_cast<LONG>(s.size()), s.c_str(), &c, color, CLR_DEFAULT, dt_flags);
}

LONG page_scroll(LONG first, LONG visible, LONG total, bool up) {
  LONG to = first + (up ? -visible : visible);
  LONG last = total > visible ? total - visible : 0;
  return to < 0 ? 0 : (to > last ? last : to);
}

void painter::scroll_bar(const RECTL& bar, LONG first, LONG visible, LONG total) {
  fill(bar, CLR_PALEGRAY);
  bevel(bar, true);
  if (total <= 0) return;
  LONG h = bar.yTop - bar.yBottom;
  LONG top = bar.yTop - h * first / total;
  LONG len = h * (visible < total ? visible : total) / total;
  LONG bottom = top - (len < 8 ? 8 : len);
  if (bottom < bar.yBottom) bottom = bar.yBottom;
  bevel(RECTL{bar.xLeft + 1, bottom, bar.xRight - 1, top}, false);
}

void painter::focus_mark(const RECTL& r) { frame(r, CLR_DARKGRAY); }

// A radio button's mark: a diamond in the box, sunken like a check box's,
// with a smaller filled diamond when it is chosen.
void painter::radio_mark(const RECTL& b, bool hilite, bool chosen) {
  LONG cx = (b.xLeft + b.xRight) / 2, cy = (b.yBottom + b.yTop) / 2;
  LONG r = (b.xRight - b.xLeft) / 2;
  for (LONG dy = -r + 1; dy < r; ++dy) {
    LONG w = r - 1 - (dy < 0 ? -dy : dy);
    line(cx - w, cy + dy, cx + w, cy + dy, hilite ? CLR_PALEGRAY : CLR_WHITE);
  }
  line(cx - r, cy, cx, cy + r, CLR_DARKGRAY);
  line(cx, cy + r, cx + r, cy, CLR_DARKGRAY);
  line(cx - r, cy, cx, cy - r, CLR_WHITE);
  line(cx, cy - r, cx + r, cy, CLR_WHITE);
  if (!chosen) return;
  LONG m = r / 2;
  for (LONG dy = -m; dy <= m; ++dy) {
    LONG w = m - (dy < 0 ? -dy : dy);
    line(cx - w, cy + dy, cx + w, cy + dy, CLR_BLACK);
  }
}

void painter::button(const button_view& v, const std::string& label, bool focused) {
  if (v.kind == BS_PUSHBUTTON || v.kind == BS_USERBUTTON) {
    fill(rect, back);
    frame(rect, v.is_default ? CLR_BLACK : CLR_DARKGRAY);
    bevel(inset(rect, 1), v.hilite);
    text(inset(rect, 3), label, WinIsWindowEnabled(hwnd) ? fore : CLR_DARKGRAY,
         DT_CENTER | DT_VCENTER);
    if (focused) focus_mark(inset(rect, 3));
    return;
  }
  fill(rect, back);
  LONG box = 12;
  LONG y0 = (rect.yTop - rect.yBottom - box) / 2;
  RECTL b{2, y0, 2 + box, y0 + box};
  if (v.kind == BS_RADIOBUTTON || v.kind == BS_AUTORADIOBUTTON) {
    radio_mark(b, v.hilite, v.check != 0);
    RECTL t{b.xRight + 4, rect.yBottom, rect.xRight, rect.yTop};
    text(t, label, WinIsWindowEnabled(hwnd) ? fore : CLR_DARKGRAY, DT_LEFT | DT_VCENTER);
    if (focused) focus_mark(t);
    return;
  }
  fill(b, v.hilite ? CLR_PALEGRAY : CLR_WHITE);
  bevel(b, true);
  if (v.check == 1) {
    line(b.xLeft + 3, b.yBottom + 6, b.xLeft + 5, b.yBottom + 3, CLR_BLACK);
    line(b.xLeft + 5, b.yBottom + 3, b.xRight - 3, b.yTop - 3, CLR_BLACK);
  } else if (v.check == 2) {
    fill(inset(b, 3), CLR_DARKGRAY);
  }
  RECTL t{b.xRight + 4, rect.yBottom, rect.xRight, rect.yTop};
  text(t, label, WinIsWindowEnabled(hwnd) ? fore : CLR_DARKGRAY, DT_LEFT | DT_VCENTER);
  if (focused) focus_mark(t);
}

}  // namespace pm
