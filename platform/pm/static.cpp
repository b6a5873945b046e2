// The static class WC_STATIC: text (aligned by the DT_ bits of its style), group
// boxes, frames and rectangles, bitmaps and icons (SM_SETHANDLE). Statics
// are transparent to the pointer.
#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// Draws one of several fixed looks, picked by the kind bits of the window style, with the text
// read from the window and a single handle as the only state of its own. The handle matters to the
// bitmap and icon kinds alone. Messages that change text or handle store the new value first and
// then ask for a repaint, and paint works from a view taken at its start.
struct static_state {
  ULONG handle = 0;
};

void paint(HWND hwnd) {
  static_view v;
  static_view_of(hwnd, &v);
  std::string text = text_of(hwnd);
  painter p(hwnd);
  switch (v.kind) {
    case SS_TEXT:
      p.fill(p.rect, p.back);
      p.text(p.rect, text, p.fore, v.text_flags | (WinIsWindowEnabled(hwnd) ? 0 : DT_HALFTONE));
      break;
    case SS_GROUPBOX: {
      LONG h = line_height(hwnd);
      RECTL r = p.rect;
      r.yTop -= h / 2;
      p.frame(r, CLR_DARKGRAY);
      RECTL t{r.xLeft + 6, p.rect.yTop - h, p.rect.xRight - 6, p.rect.yTop};
      if (!text.empty()) {
        LONG w = text_width(window_font(hwnd), text.c_str(), static_cast<LONG>(text.size()));
        RECTL under{t.xLeft - 2, t.yBottom, t.xLeft + w + 2, t.yTop};
        p.fill(under, p.back);
      }
      p.text(t, text, p.fore, DT_LEFT | DT_TOP);
      break;
    }
    case SS_BITMAP:
      if (v.handle != 0) {
        POINTL at{0, 0};
        WinDrawBitmap(p.hps, v.handle, nullptr, &at, CLR_BLACK, CLR_WHITE, DBM_NORMAL);
      }
      break;
    case SS_ICON:
    case SS_SYSICON:
      if (v.handle != 0) WinDrawPointer(p.hps, 0, 0, v.handle, DP_NORMAL);
      break;
    case SS_FGNDRECT:
      p.fill(p.rect, p.fore);
      break;
    case SS_HALFTONERECT:
      p.fill(p.rect, CLR_DARKGRAY);
      break;
    case SS_BKGNDRECT:
      p.fill(p.rect, p.back);
      break;
    case SS_FGNDFRAME:
      p.frame(p.rect, p.fore);
      break;
    case SS_HALFTONEFRAME:
      p.frame(p.rect, CLR_DARKGRAY);
      break;
    case SS_BKGNDFRAME:
      p.frame(p.rect, p.back);
      break;
    default:
      break;
  }
}

MRESULT static_message(HWND hwnd, static_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case SM_SETHANDLE:
      // The previous handle is neither destroyed nor returned, so the sender must keep track of
      // it.
      change_state(s, [&](auto& st) { st.handle = LONGFROMMP(mp1); });
      invalidate(hwnd);
      return 0;
    case SM_QUERYHANDLE:
      return MRFROMLONG(s.handle);
    case WM_SETWINDOWPARAMS: {
      // The default procedure goes first, so that the repaint finds the new text.
      MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
      invalidate(hwnd);
      return r;
    }
    case WM_HITTEST:
      // Statics take no pointer input: it goes to what lies beneath (the
      // controls inside a group box, the window behind a text).
      return MRFROMLONG(static_cast<ULONG>(HT_TRANSPARENT));
    default:
      return control_default(hwnd, msg, mp1, mp2, paint);
  }
}

PM_SYSTEM_CLASS(static_class, WC_STATIC, (control_proc<static_state, static_message>), CS_SIZEREDRAW, 16);

}  // namespace

bool static_view_of(HWND hwnd, static_view* out) {
  ULONG style = style_of(hwnd);
  return read_state<static_state>(hwnd, WC_STATIC, out, [&](const static_state& s) {
    out->kind = style & SS_KINDMASK;
    out->text_flags = style & 0xFF00;
    out->handle = s.handle;
  });
}

}  // namespace pm
