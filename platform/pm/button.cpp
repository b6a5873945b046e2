// The button class WC_BUTTON: push buttons, check boxes (two- and three-state)
// and radio buttons, with their automatic kinds.
//
// A click (button 1 released over the button, Space, Enter on a push
// button, BM_CLICK) on a push button posts WM_COMMAND to the owner
// (WM_HELP for BS_HELP, WM_SYSCOMMAND for BS_SYSCOMMAND); on the other
// kinds it first changes the check state of the automatic ones and then
// sends WM_CONTROL with BN_CLICKED. A "~" in the text marks its mnemonic:
// the next character is drawn underlined and WM_MATCHMNEMONIC answers it.
#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

struct button_state {
  USHORT check = 0;
  bool hilite = false;
  bool tracking = false;  // button 1 went down on us and is not up yet
};

ULONG kind_of(HWND hwnd) { return style_of(hwnd) & BS_PRIMARYSTYLES; }

bool is_radio(ULONG kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool is_checkable(ULONG kind) { return kind != BS_PUSHBUTTON && kind != BS_USERBUTTON; }

// The radio buttons of hwnd's group: its siblings between WS_GROUP marks,
// in z-order from the top, hwnd included.
std::vector<HWND> radio_group(HWND hwnd) {
  std::vector<std::vector<HWND>> groups(1);
  size_t mine = 0;
  HENUM e = WinBeginEnumWindows(WinQueryWindow(hwnd, QW_PARENT));
  for (HWND w; (w = WinGetNextWindow(e)) != 0;) {
    if ((style_of(w) & WS_GROUP) && !groups.back().empty()) groups.emplace_back();
    if (is_class(w, WC_BUTTON) && is_radio(style_of(w) & BS_PRIMARYSTYLES)) groups.back().push_back(w);
    if (w == hwnd) mine = groups.size() - 1;
  }
  WinEndEnumWindows(e);
  return groups[mine];
}

void set_check(HWND hwnd, USHORT check) {
  button_state* s = state_of<button_state>(hwnd);
  if (s == nullptr) return;
  {
    control_guard hold(control_lock());
    if (s->check == check) return;
    s->check = check;
  }
  invalidate(hwnd);
}

void click(HWND hwnd, bool pointer) {
  if (!WinIsWindowEnabled(hwnd)) return;
  ULONG style = style_of(hwnd);
  ULONG kind = style & BS_PRIMARYSTYLES;
  button_state* s = state_of<button_state>(hwnd);
  if (s == nullptr) return;
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  if (kind == BS_PUSHBUTTON) {
    ULONG msg = (style & BS_HELP) ? WM_HELP : (style & BS_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
    if (owner != 0)
      WinPostMsg(owner, msg, MPFROMSHORT(window_id(hwnd)), MPFROM2SHORT(CMDSRC_PUSHBUTTON, pointer ? TRUE : FALSE));
    return;
  }
  if (kind == BS_AUTOCHECKBOX) {
    set_check(hwnd, s->check ? 0 : 1);
  } else if (kind == BS_AUTO3STATE) {
    set_check(hwnd, static_cast<USHORT>((s->check + 1) % 3));
  } else if (kind == BS_AUTORADIOBUTTON) {
    for (HWND w : radio_group(hwnd))
      if (w != hwnd && WinSendMsg(w, BM_QUERYCHECK, 0, 0)) WinSendMsg(w, BM_SETCHECK, 0, 0);
    set_check(hwnd, 1);
  }
  notify_owner(hwnd, BN_CLICKED, MPFROMHWND(hwnd));
}

// The character after the first "~" of the text is its mnemonic; letters
// match in either case.
bool matches_mnemonic(const std::string& text, USHORT c) {
  size_t t = text.find('~');
  if (t == std::string::npos || t + 1 >= text.size() || c == 0 || c > 255) return false;
  auto lower = [](unsigned char ch) { return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch; };
  return lower(static_cast<unsigned char>(text[t + 1])) == lower(static_cast<unsigned char>(c));
}

void paint(HWND hwnd) {
  button_view v;
  button_view_of(hwnd, &v);
  painter p(hwnd);
  p.button(v, text_of(hwnd), WinQueryFocus(HWND_DESKTOP) == hwnd);
}

MRESULT button_message(HWND hwnd, button_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
      if (!WinIsWindowEnabled(hwnd)) return MRFROMLONG(TRUE);
      if (!(style_of(hwnd) & BS_NOPOINTERFOCUS)) WinSetFocus(HWND_DESKTOP, hwnd);
      change_state(s, [&](auto& st) { st.hilite = st.tracking = true; });
      WinSetCapture(HWND_DESKTOP, hwnd);
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (s.tracking) {
        POINTL pt = mouse_point(mp1);
        RECTL r;
        WinQueryWindowRect(hwnd, &r);
        bool inside = pt.x >= r.xLeft && pt.x < r.xRight && pt.y >= r.yBottom && pt.y < r.yTop;
        if (inside != s.hilite) {
          change_state(s, [&](auto& st) { st.hilite = inside; });
          invalidate(hwnd);
        }
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (s.tracking) {
        bool was_hilite = s.hilite;
        change_state(s, [&](auto& st) { st.tracking = st.hilite = false; });
        if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
        invalidate(hwnd);
        if (was_hilite) click(hwnd, true);
      }
      return MRFROMLONG(TRUE);
    case WM_CHAR: {
      key_event k = key_of(mp1, mp2);
      if (!k.up() && (k.is_space() || (k.is_enter() && kind_of(hwnd) == BS_PUSHBUTTON))) {
        click(hwnd, false);
        return MRFROMLONG(TRUE);
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case BM_CLICK:
      click(hwnd, false);
      return 0;
    case WM_MATCHMNEMONIC:
      return MRFROMLONG(matches_mnemonic(text_of(hwnd), SHORT1FROMMP(mp1)));
    case BM_QUERYCHECK:
      return MRFROMLONG(is_checkable(kind_of(hwnd)) ? s.check : 0);
    case BM_SETCHECK: {
      if (!is_checkable(kind_of(hwnd))) return 0;
      USHORT before = s.check;
      // Any check box or radio button takes the indeterminate state 2 (a
      // two-state box shows it until it is clicked); more is taken as 1.
      USHORT want = SHORT1FROMMP(mp1);
      if (want > 2) want = 1;
      set_check(hwnd, want);
      return MRFROMLONG(before);
    }
    case BM_QUERYCHECKINDEX: {
      std::vector<HWND> group = radio_group(hwnd);
      for (size_t i = 0; i < group.size(); ++i)
        if (WinSendMsg(group[i], BM_QUERYCHECK, 0, 0)) return MRFROMLONG(i);
      return MRFROMLONG(static_cast<ULONG>(-1));
    }
    case BM_QUERYHILITE:
      return MRFROMLONG(s.hilite);
    case BM_SETHILITE: {
      bool before = s.hilite;
      change_state(s, [&](auto& st) { st.hilite = LONGFROMMP(mp1) != 0; });
      invalidate(hwnd);
      return MRFROMLONG(before);
    }
    case BM_SETDEFAULT:
      set_style_flag(hwnd, BS_DEFAULT, mp1);
      return MRFROMLONG(TRUE);
    case WM_ENABLE:
      invalidate(hwnd);
      return 0;
    case WM_MOUSEENTER:
    case WM_MOUSELEAVE:
      return 0;
    default:
      return control_default(hwnd, msg, mp1, mp2, paint, focus_codes{});
  }
}

PM_SYSTEM_CLASS(button_class, WC_BUTTON, (control_proc<button_state, button_message>), CS_SIZEREDRAW, 16);

}  // namespace

bool button_view_of(HWND hwnd, button_view* out) {
  ULONG style = style_of(hwnd);
  return read_state<button_state>(hwnd, WC_BUTTON, out, [&](const button_state& s) {
    out->kind = style & BS_PRIMARYSTYLES;
    out->check = s.check;
    out->hilite = s.hilite;
    out->is_default = (style & BS_DEFAULT) != 0;
  });
}

}  // namespace pm
