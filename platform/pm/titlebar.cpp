// The title bar class WC_TITLEBAR: shows its text (the frame's title), is
// highlighted while its frame is the active window (or while TBM_SETHILITE
// says so), and moves its frame when dragged with button 1.
#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

struct titlebar_state {
  bool hilite = false;
  bool dragging = false;
  POINTL grab{};  // pointer position in desktop coordinates at the start of the drag
  POINTL frame_at{};
};

POINTL pointer_pos() {
  POINTL p{};
  WinQueryPointerPos(HWND_DESKTOP, &p);
  return p;
}

// The frame's title, highlighted while the frame is active.
void paint(HWND hwnd) {
  HWND frame = WinQueryWindow(hwnd, QW_PARENT);
  titlebar_view v;
  titlebar_view_of(hwnd, &v);
  std::string text = text_of(hwnd);
  painter p(hwnd);
  bool active = v.hilite || WinQueryActiveWindow(HWND_DESKTOP) == frame;
  p.fill(p.rect, active ? CLR_DARKBLUE : CLR_DARKGRAY);
  p.text(p.rect, text, CLR_WHITE, DT_CENTER | DT_VCENTER);
}

MRESULT titlebar_message(HWND hwnd, titlebar_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND frame = WinQueryWindow(hwnd, QW_PARENT);
  switch (msg) {
    case TBM_SETHILITE: {
      change_state(s, [&](auto& st) { st.hilite = LONGFROMMP(mp1) != 0; });
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    }
    case TBM_QUERYHILITE:
      return MRFROMLONG(s.hilite);
    case WM_BUTTON1DOWN: {
      SWP swp{};
      WinQueryWindowPos(frame, &swp);
      change_state(s, [&](auto& st) {
        st.dragging = true;
        st.grab = pointer_pos();
        st.frame_at = POINTL{swp.x, swp.y};
      });
      WinSetActiveWindow(HWND_DESKTOP, frame);
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    }
    case WM_MOUSEMOVE:
      if (s.dragging) {
        POINTL now = pointer_pos();
        WinSetWindowPos(frame, 0, s.frame_at.x + now.x - s.grab.x, s.frame_at.y + now.y - s.grab.y, 0, 0, SWP_MOVE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (s.dragging) {
        change_state(s, [&](auto& st) { st.dragging = false; });
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
      }
      return MRFROMLONG(TRUE);
    case WM_SETWINDOWPARAMS: {
      MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
      invalidate(hwnd);
      return r;
    }
    default:
      return control_default(hwnd, msg, mp1, mp2, paint);
  }
}

PM_SYSTEM_CLASS(titlebar_class, WC_TITLEBAR, (control_proc<titlebar_state, titlebar_message>), CS_SIZEREDRAW, 16);

}  // namespace

bool titlebar_view_of(HWND hwnd, titlebar_view* out) {
  return read_state<titlebar_state>(hwnd, WC_TITLEBAR, out, [&](const titlebar_state& s) { out->hilite = s.hilite; });
}

}  // namespace pm
