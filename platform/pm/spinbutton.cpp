// The spin button class WC_SPINBUTTON: an entry line whose value steps up and
// down through a range of numbers (SPBM_SETLIMITS) or an array of texts
// (SPBM_SETARRAY), with the arrow keys or SPBM_SPINUP / SPBM_SPINDOWN.
// SPBS_NUMERICONLY takes only digits (and a leading minus); SPBS_READONLY
// takes no typing at all. Changes reach the owner as SPBN_CHANGE.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// The control keeps a value, index, and an edit line that shows it. Spinning and the messages that
// set limits, array or value change index first and then call show_value, which rewrites the text,
// repaints and notifies the owner. Typing goes the other way: it changes only the text, and index
// follows when SPBM_QUERYVALUE asks for a number and the text is a valid one. Whether array is
// empty decides between texts and numbers throughout.
constexpr LONG kArrowWidth = 14;  // the arrows at the right, and the area a click spins in

struct spin_state {
  edit_line e;
  LONG lower = 0, upper = 0;
  std::vector<std::string> array;  // empty: numbers
  // With an array this must stay within 0 to size - 1, as show_value uses it unchecked; whatever
  // changes one has to keep the other in step.
  LONG index = 0;                  // array index or the number shown
};

void show_value(HWND hwnd, spin_state& s) {
  change_state(s, [&](auto& st) {
    if (!st.array.empty()) {
      st.e.set(st.array[static_cast<size_t>(st.index)]);
    } else {
      char buf[16];
      int width = 1;
      // With limits 0 to 120 the width is 3, so 7 is shown as "007". The call with a null buffer
      // only measures.
      if (style_of(hwnd) & SPBS_PADWITHZEROS)  // as many digits as the upper limit has
        width = std::snprintf(nullptr, 0, "%ld", long(std::max(st.upper, st.lower)));
      std::snprintf(buf, sizeof buf, "%0*ld", width, long(st.index));
      st.e.set(buf);
    }
  });
  // The window's text is brought up to date before the owner is told, since its handler may read
  // it.
  store_record_text(hwnd, s.e.text);
  invalidate(hwnd);
  notify_owner(hwnd, SPBN_CHANGE, MPFROMHWND(hwnd));
}

LONG last_index(const spin_state& s) { return s.array.empty() ? s.upper : static_cast<LONG>(s.array.size()) - 1; }
LONG first_index(const spin_state& s) { return s.array.empty() ? s.lower : 0; }

void spin(HWND hwnd, spin_state& s, LONG steps) {
  LONG lo = first_index(s), hi = last_index(s);
  // Limits set the wrong way round leave nothing to step through, and could make span 0 and the
  // remainder below a division by zero.
  if (hi < lo) return;
  LONG span = hi - lo + 1;
  LONG v = s.index + steps;
  // The remainder is taken twice because % keeps the sign of a negative number. In 1 to 5, one
  // step down from 1 gives 0 - 1 = -1, then -1 + 5 = 4, and 1 + 4 = 5.
  v = lo + (((v - lo) % span) + span) % span;  // wraps around, as PM's spin buttons do
  change_state(s, [&](auto& st) { st.index = v; });
  show_value(hwnd, s);
}

// The value's text (with the cursor when focused), and the up and down
// arrows at the right.
void paint(HWND hwnd) {
  spinbutton_view v;
  spinbutton_view_of(hwnd, &v);
  painter p(hwnd);
  p.fill(p.rect, CLR_WHITE);
  p.bevel(p.rect, true);
  RECTL t = inset(p.rect, kTextInset);
  t.xRight -= kArrowWidth;
  p.edit_text(t, v.entry, WinQueryFocus(HWND_DESKTOP) == hwnd);
  LONG mid = (p.rect.yTop + p.rect.yBottom) / 2;
  p.arrow_button(RECTL{p.rect.xRight - kArrowWidth, mid, p.rect.xRight - 2, p.rect.yTop - 2}, painter::direction::up,
                 false);
  p.arrow_button(RECTL{p.rect.xRight - kArrowWidth, p.rect.yBottom + 2, p.rect.xRight - 2, mid},
                 painter::direction::down, false);
}

MRESULT spin_create(HWND, spin_state& s, MPARAM, MPARAM mp2) {
  create_edit_line(s.e, mp2);
  return 0;
}

MRESULT spin_message(HWND hwnd, spin_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case SPBM_SETLIMITS:
    case SPBM_OVERRIDESETLIMITS: {
      change_state(s, [&](auto& st) {
        // Limits and an array exclude each other: setting limits returns to numbers.
        st.array.clear();
        st.upper = static_cast<LONG>(LONGFROMMP(mp1));
        st.lower = static_cast<LONG>(LONGFROMMP(mp2));
        // std::clamp needs its bounds in order, hence min and max. A value of 50 under new limits
        // 1 to 10 becomes 10.
        st.index = std::clamp(st.index, std::min(st.lower, st.upper), std::max(st.lower, st.upper));
      });
      show_value(hwnd, s);
      return MRFROMLONG(TRUE);
    }
    case SPBM_QUERYLIMITS: {
      // Either pointer may be null when the caller wants only one limit.
      if (auto* up = static_cast<PLONG>(PVOIDFROMMP(mp1))) *up = s.upper;
      if (auto* low = static_cast<PLONG>(PVOIDFROMMP(mp2))) *low = s.lower;
      return MRFROMLONG(TRUE);
    }
    case SPBM_SETARRAY: {
      auto* items = static_cast<PSZ*>(PVOIDFROMMP(mp1));
      USHORT n = SHORT1FROMMP(mp2);
      change_state(s, [&](auto& st) {
        st.array.clear();
        // The texts are copied, so the caller may free its array afterwards; a null entry becomes
        // an empty text.
        for (USHORT i = 0; items != nullptr && i < n; ++i) st.array.push_back(items[i] ? items[i] : "");
        st.index = 0;
      });
      // An empty array puts the control back to numbers, and the text shown stays until the next
      // change.
      if (!s.array.empty()) show_value(hwnd, s);
      return MRFROMLONG(TRUE);
    }
    case SPBM_SETCURRENTVALUE: {
      LONG v = static_cast<LONG>(LONGFROMMP(mp1));
      // Values out of range are refused, not clamped, and the text stays as it is.
      if (v < first_index(s) || v > last_index(s)) return MRFROMLONG(FALSE);
      change_state(s, [&](auto& st) { st.index = v; });
      show_value(hwnd, s);
      return MRFROMLONG(TRUE);
    }
    case SPBM_QUERYVALUE: {
      USHORT size = SHORT1FROMMP(mp2);
      // The buffer size picks the answer: above 0 the text is copied, and 0 asks for a LONG, which
      // is the index with an array or the parsed text without one.
      if (!s.array.empty() || size > 0) {
        if (size > 0) {
          if (auto* buf = static_cast<char*>(PVOIDFROMMP(mp1))) {
            // One byte is kept for the end mark: size 4 and "12345" give "123".
            size_t n = std::min<size_t>(s.e.text.size(), size - 1u);
            std::memcpy(buf, s.e.text.data(), n);
            buf[n] = 0;
          }
        } else if (auto* out = static_cast<PLONG>(PVOIDFROMMP(mp1))) {
          *out = s.index;
        }
        return MRFROMLONG(TRUE);
      }
      char* end = nullptr;
      long v = std::strtol(s.e.text.c_str(), &end, 10);
      // The whole text must be a number within the limits; "", "12x" and an out-of-range number
      // fail. The caller then gets the last good value, along with FALSE.
      bool valid = end != s.e.text.c_str() && *end == 0 && v >= s.lower && v <= s.upper;
      if (auto* out = static_cast<PLONG>(PVOIDFROMMP(mp1))) *out = valid ? static_cast<LONG>(v) : s.index;
      if (valid) {
        control_guard hold(control_lock());
        // From here on spinning starts at the typed number.
        s.index = static_cast<LONG>(v);
      }
      return MRFROMLONG(valid);
    }
    case SPBM_SPINUP:
      spin(hwnd, s, static_cast<LONG>(LONGFROMMP(mp1)));
      return MRFROMLONG(TRUE);
    case SPBM_SPINDOWN:
      spin(hwnd, s, -static_cast<LONG>(LONGFROMMP(mp1)));
      return MRFROMLONG(TRUE);
    case SPBM_SETTEXTLIMIT: {
      change_state(s, [&](auto& st) { st.e.limit = SHORT1FROMMP(mp1); });
      return MRFROMLONG(TRUE);
    }
    case SPBM_SETMASTER:
      return MRFROMLONG(TRUE);
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
      return edit_window_params(hwnd, s.e, msg, mp1, SPBN_CHANGE);
    case WM_CHAR: {
      key_event k = key_of(mp1, mp2);
      if (k.up()) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      // Tested before the style, so the arrow keys spin a read-only control too.
      if (k.virtual_key(VK_UP) || k.virtual_key(VK_DOWN)) {
        spin(hwnd, s, k.vkey == VK_UP ? 1 : -1);
        return MRFROMLONG(TRUE);
      }
      ULONG style = style_of(hwnd);
      // Refused characters are swallowed. Keys that print nothing pass, so editing keys still
      // reach edit_key.
      if (k.is_printable() && (style & SPBS_NUMERICONLY) && !(k.chr >= '0' && k.chr <= '9') &&
          !(k.chr == '-' && s.e.cursor == 0))
        return MRFROMLONG(TRUE);
      int r;
      change_state(s, [&](auto& st) { r = edit_key(st.e, k, (style & SPBS_READONLY) != 0); });
      if (r < 0) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      // A positive result leads to the text being stored and the owner told; 0 only repaints.
      if (r > 0) {
        store_record_text(hwnd, s.e.text);
        notify_owner(hwnd, SPBN_CHANGE, MPFROMHWND(hwnd));
      }
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      RECTL r;
      WinQueryWindowRect(hwnd, &r);
      POINTL pt = mouse_point(mp1);
      // In a control 60 wide, clicks from x = 46 on spin; others only set the focus.
      if (pt.x >= r.xRight - kArrowWidth) spin(hwnd, s, pt.y >= (r.yTop + r.yBottom) / 2 ? 1 : -1);
      return MRFROMLONG(TRUE);
    }
    default:
      return control_default(hwnd, msg, mp1, mp2, paint, focus_codes{SPBN_SETFOCUS, SPBN_KILLFOCUS});
  }
}

PM_SYSTEM_CLASS(spinbutton_class, WC_SPINBUTTON, (control_proc<spin_state, spin_message, spin_create>), CS_SIZEREDRAW,
                16);

}  // namespace

bool spinbutton_view_of(HWND hwnd, spinbutton_view* out) {
  return read_state<spin_state>(hwnd, WC_SPINBUTTON, out, [&](const spin_state& s) {
    out->entry.text = out->entry.display_text = s.e.text;
    out->entry.cursor = s.e.cursor;
    out->entry.sel_min = s.e.sel_min();
    out->entry.sel_max = s.e.sel_max();
    out->entry.limit = s.e.limit;
    out->value = s.index;
    out->lower = s.lower;
    out->upper = s.upper;
    out->array = s.array;
  });
}

}  // namespace pm
