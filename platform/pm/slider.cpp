// The slider class WC_SLIDER: a shaft along the control's length with an arm
// whose position is kept in pixels from the home end. The shaft is the
// control's length less SLIDER_SHAFT_INSET at each end, so it follows the
// control's size; the arm stays within it. Increments of the primary
// scale (SLDCDATA, 2 without control data) divide the shaft evenly.
// SLS_READONLY sliders ignore the user; SLS_RIBBONSTRIP fills the shaft up
// to the arm (the progress-bar form).
#include <algorithm>
#include <cmath>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// Runs the slider control: it turns mouse, key and SLM_ messages into an arm position, tells the
// owner about changes and draws the result. slider_message is the entry point; its changes to the
// arm go through move_arm, which clamps, stores, repaints and notifies. The shaft length is not
// kept in the state but worked out from the window rectangle at each use, and the stored arm is
// clamped to it when read. paint draws from the slider_view that slider_view_of fills, not from
// the state itself.
constexpr LONG kArmWidth = 10;

struct slider_state {
  LONG arm = 0;  // pixels from the home end of the shaft
  USHORT increments = 2;
  USHORT spacing = 0;
  LONG breadth = 0;  // 0: the control's breadth less the insets
  bool tracking = false;
};

bool vertical(HWND hwnd) { return (style_of(hwnd) & SLS_VERTICAL) != 0; }

LONG shaft_length(HWND hwnd) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  LONG len = vertical(hwnd) ? r.yTop - r.yBottom : r.xRight - r.xLeft;
  return std::max<LONG>(0, len - 2 * SLIDER_SHAFT_INSET);
}

LONG shaft_breadth(HWND hwnd, const slider_state& s) {
  if (s.breadth > 0) return s.breadth;
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  LONG b = vertical(hwnd) ? r.xRight - r.xLeft : r.yTop - r.yBottom;
  return std::max<LONG>(0, b - 2 * SLIDER_SHAFT_INSET);
}

// The stored arm can lie beyond the shaft after the window has shrunk. It is limited here and not
// rewritten, so the arm returns to its old place when the window grows again: an arm of 80 reads
// as 50 on a shaft of 50 and as 80 once more on one of 100.
LONG arm_of(HWND hwnd, const slider_state& s) { return std::clamp<LONG>(s.arm, 0, shaft_length(hwnd)); }

// Nearest increment to the arm. On a shaft of 100 pixels with 5 increments, an arm at 60 gives 60
// * 4 / 100 = 2.4, so 2. Fewer than 2 increments leave nothing to divide, and an empty shaft would
// divide by zero.
LONG increment_of(HWND hwnd, const slider_state& s) {
  LONG len = shaft_length(hwnd);
  if (s.increments < 2 || len == 0) return 0;
  return static_cast<LONG>(std::lround(double(arm_of(hwnd, s)) * (s.increments - 1) / len));
}

// The way back from increment_of, with the fraction cut off: increment 2 of 5 on 100 pixels is 2 *
// 100 / 4 = 50, and the last increment lands exactly on the shaft's end. With a single increment
// the divisor would be zero, hence the first test.
LONG pixels_of_increment(HWND hwnd, const slider_state& s, LONG inc) {
  if (s.increments < 2) return 0;
  inc = std::clamp<LONG>(inc, 0, s.increments - 1);
  return static_cast<LONG>(double(inc) * shaft_length(hwnd) / (s.increments - 1));
}

// Moves the arm; SLN_CHANGE to the owner when it moved.
void move_arm(HWND hwnd, slider_state& s, LONG to, USHORT code = SLN_CHANGE) {
  to = std::clamp<LONG>(to, 0, shaft_length(hwnd));
  // Compared with the arm as shown, before the new value is stored. The store happens even without
  // a visible move, because the old value may have been beyond the shaft.
  bool moved = to != arm_of(hwnd, s);
  change_state(s, [&](auto& st) { st.arm = to; });
  if (!moved) return;
  invalidate(hwnd);
  notify_owner(hwnd, code, MPFROMLONG(static_cast<ULONG>(to)));
}

void paint(HWND hwnd) {
  slider_view v;
  slider_view_of(hwnd, &v);
  painter p(hwnd);
  p.fill(p.rect, p.back);
  LONG w = p.rect.xRight, h = p.rect.yTop;
  // The drawn thickness comes from at most 20 pixels of the control's breadth, less the insets,
  // and is not allowed under 4.
  LONG thick = std::max<LONG>(4, std::min<LONG>(v.vertical ? w : h, 20) - 2 * SLIDER_SHAFT_INSET);
  RECTL shaft = v.vertical
                    ? RECTL{(w - thick) / 2, SLIDER_SHAFT_INSET, (w + thick) / 2, SLIDER_SHAFT_INSET + v.shaft_length}
                    : RECTL{SLIDER_SHAFT_INSET, (h - thick) / 2, SLIDER_SHAFT_INSET + v.shaft_length, (h + thick) / 2};
  p.fill(shaft, CLR_WHITE);
  p.bevel(shaft, true);
  if (v.style & SLS_RIBBONSTRIP) {
    RECTL ribbon = inset(shaft, 1);
    if (v.vertical)
      ribbon.yTop = ribbon.yBottom + v.arm_position;
    else
      ribbon.xRight = ribbon.xLeft + v.arm_position;
    p.fill(ribbon, CLR_DARKBLUE);
  }
  if (!(v.style & SLS_READONLY)) {
    // The arm is centred on its position, 5 pixels to each side, and drawn after the ribbon so
    // that it lies on top.
    LONG at = SLIDER_SHAFT_INSET + v.arm_position;
    RECTL arm = v.vertical ? RECTL{shaft.xLeft - 3, at - kArmWidth / 2, shaft.xRight + 3, at + kArmWidth / 2}
                           : RECTL{at - kArmWidth / 2, shaft.yBottom - 3, at + kArmWidth / 2, shaft.yTop + 3};
    p.fill(arm, CLR_PALEGRAY);
    p.bevel(arm, false);
  }
  if (WinQueryFocus(HWND_DESKTOP) == hwnd) p.focus_frame(p.rect);
}

// Takes off the inset that paint adds. PM counts y from the bottom, so a vertical slider has its
// home end there. The result may be negative or past the shaft; move_arm clamps it.
LONG position_from_point(HWND hwnd, POINTL pt) { return (vertical(hwnd) ? pt.y : pt.x) - SLIDER_SHAFT_INSET; }

MRESULT query_info(HWND hwnd, const slider_state& s, MPARAM mp1) {
  USHORT attr = SHORT1FROMMP(mp1), form = SHORT2FROMMP(mp1);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  switch (attr) {
    case SMA_SHAFTDIMENSIONS:
      return mr_2short(static_cast<ULONG>(shaft_length(hwnd)), static_cast<ULONG>(shaft_breadth(hwnd, s)));
    case SMA_SHAFTPOSITION:
      return mr_2short(SLIDER_SHAFT_INSET, SLIDER_SHAFT_INSET);
    case SMA_SLIDERARMDIMENSIONS:
      return vertical(hwnd) ? mr_2short(static_cast<ULONG>(r.xRight), kArmWidth)
                            : mr_2short(kArmWidth, static_cast<ULONG>(r.yTop));
    case SMA_SLIDERARMPOSITION:
      if (form == SMA_INCREMENTVALUE) return MRFROMLONG(static_cast<ULONG>(increment_of(hwnd, s)));
      return mr_2short(static_cast<ULONG>(arm_of(hwnd, s)), static_cast<ULONG>(shaft_length(hwnd)));
    default:
      return 0;
  }
}

MRESULT slider_create(HWND, slider_state& s, MPARAM mp1, MPARAM) {
  auto* data = static_cast<PSLDCDATA>(PVOIDFROMMP(mp1));
  if (data != nullptr && data->cbSize >= 6) {
    control_guard hold(control_lock());
    s.increments = data->usScale1Increments;
    s.spacing = data->usScale1Spacing;
  }
  return 0;
}

MRESULT slider_message(HWND hwnd, slider_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case SLM_QUERYSLIDERINFO:
      return query_info(hwnd, s, mp1);
    case SLM_SETSLIDERINFO: {
      USHORT attr = SHORT1FROMMP(mp1), form = SHORT2FROMMP(mp1);
      LONG value = static_cast<LONG>(LONGFROMMP(mp2));
      if (attr == SMA_SLIDERARMPOSITION) {
        move_arm(hwnd, s, form == SMA_INCREMENTVALUE ? pixels_of_increment(hwnd, s, value) : value);
        return MRFROMLONG(TRUE);
      }
      if (attr == SMA_SHAFTDIMENSIONS) {
        change_state(s, [&](auto& st) { st.breadth = value; });
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      }
      return MRFROMLONG(FALSE);
    }
    case SLM_SETTICKSIZE:
    case SLM_SETSCALETEXT:
    case SLM_ADDDETENT:
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    case SLM_QUERYTICKPOS: {
      LONG inc = SHORT1FROMMP(mp1);
      return mr_2short(static_cast<ULONG>(SLIDER_SHAFT_INSET + pixels_of_increment(hwnd, s, inc)), 0);
    }
    case WM_SIZE:
      invalidate(hwnd);
      return 0;
    case WM_BUTTON1DOWN:
      if (style_of(hwnd) & SLS_READONLY) return MRFROMLONG(TRUE);
      WinSetFocus(HWND_DESKTOP, hwnd);
      // Capture keeps the moves and the release coming while the button is held outside the
      // window.
      WinSetCapture(HWND_DESKTOP, hwnd);
      change_state(s, [&](auto& st) { st.tracking = true; });
      move_arm(hwnd, s, position_from_point(hwnd, mouse_point(mp1)), SLN_SLIDERTRACK);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (s.tracking) move_arm(hwnd, s, position_from_point(hwnd, mouse_point(mp1)), SLN_SLIDERTRACK);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (s.tracking) {
        change_state(s, [&](auto& st) { st.tracking = false; });
        // Released only if this window still holds it, so that another window's capture is left
        // alone.
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
        if (style_of(hwnd) & SLS_SNAPTOINCREMENT)
          move_arm(hwnd, s, pixels_of_increment(hwnd, s, increment_of(hwnd, s)), SLN_SLIDERTRACK);
        // Moves during the drag sent SLN_SLIDERTRACK; SLN_CHANGE closes it with the final,
        // possibly snapped position, even when the arm did not move.
        notify_owner(hwnd, SLN_CHANGE, MPFROMLONG(static_cast<ULONG>(arm_of(hwnd, s))));
      }
      return MRFROMLONG(TRUE);
    case WM_CHAR: {
      key_event k = key_of(mp1, mp2);
      if (k.up() || !(k.flags & KC_VIRTUALKEY) || (style_of(hwnd) & SLS_READONLY))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
      // One increment per key press, but at least a pixel: with 201 increments on a shaft of 100,
      // 100 / 200 is cut to 0 and the arm would stay put.
      LONG step = s.increments >= 2 ? pixels_of_increment(hwnd, s, 1) : 1;
      if (step < 1) step = 1;
      LONG a = arm_of(hwnd, s);
      bool v = vertical(hwnd);
      switch (k.vkey) {
        case VK_LEFT:
          // Arrow keys across the slider's axis leave the switch and get the default processing.
          if (v) break;
          move_arm(hwnd, s, a - step);
          return MRFROMLONG(TRUE);
        case VK_RIGHT:
          if (v) break;
          move_arm(hwnd, s, a + step);
          return MRFROMLONG(TRUE);
        case VK_DOWN:
          if (!v) break;
          move_arm(hwnd, s, a - step);
          return MRFROMLONG(TRUE);
        case VK_UP:
          if (!v) break;
          move_arm(hwnd, s, a + step);
          return MRFROMLONG(TRUE);
        case VK_HOME:
          move_arm(hwnd, s, 0);
          return MRFROMLONG(TRUE);
        case VK_END:
          move_arm(hwnd, s, shaft_length(hwnd));
          return MRFROMLONG(TRUE);
        default:
          break;
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    default:
      return control_default(hwnd, msg, mp1, mp2, paint, focus_codes{SLN_SETFOCUS, SLN_KILLFOCUS});
  }
}

PM_SYSTEM_CLASS(slider_class, WC_SLIDER, (control_proc<slider_state, slider_message, slider_create>), CS_SIZEREDRAW,
                16);

}  // namespace

bool slider_view_of(HWND hwnd, slider_view* out) {
  ULONG style = style_of(hwnd);
  LONG len = shaft_length(hwnd);
  return read_state<slider_state>(hwnd, WC_SLIDER, out, [&](const slider_state& s) {
    out->vertical = (style & SLS_VERTICAL) != 0;
    out->shaft_length = len;
    out->shaft_breadth = shaft_breadth(hwnd, s);
    // Clamped with the length read above, so that arm_position and shaft_length of one view fit
    // together.
    out->arm_position = std::clamp<LONG>(s.arm, 0, len);
    out->increments = s.increments;
    out->style = style;
  });
}

}  // namespace pm
