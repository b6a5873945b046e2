// WinMessageBox: a frame with the caption as title, an icon, the text
// wrapped to a comfortable width and a row of push buttons, owned by the
// calling thread, which runs a modal message loop until a button ends it.
//
// Keyboard: Tab / Shift+Tab and the arrow keys move the focus between the
// buttons, Enter or Space presses the focused one, Escape answers Cancel
// when there is a Cancel button, No in a Yes/No box and OK in an OK box.
// The owner's frame is disabled while the box is shown; a system-modal box
// (MB_SYSTEMMODAL) also disables every other top-level window of its
// thread (windows of other threads stay as they are: their threads may be
// busy, and a box must never wait for them). A WM_QUIT taken by
// the box's loop ends it with MBID_ERROR and is posted again, so that the
// thread's own loop sees it too.
#include <algorithm>
#include <atomic>

#include "controls.h"

namespace pm {
namespace {

constexpr LONG kMargin = 12;
constexpr LONG kGap = 8;
constexpr LONG kIcon = 40;  // the system icons' size
constexpr LONG kButtonHeight = 26;
constexpr LONG kButtonMinWidth = 70;
constexpr LONG kTextWidth = 360;

struct box_button {
  const char* text;
  ULONG id;
};

struct box_state {
  HWND frame = 0;
  std::string caption, text;
  ULONG style = 0;
  std::vector<std::pair<std::string, HWND>> buttons;
  ULONG result = MBID_ERROR;
  bool done = false;
  bool shown = false;  // shown with the focus on a button: visible to the views
  PFNWP frame_proc = nullptr;
  PFNWP title_proc = nullptr;
};

// Boxes being shown, latest last; guarded by control_lock().
std::vector<box_state*>& boxes() {
  static auto* v = new std::vector<box_state*>;
  return *v;
}

std::atomic<message_box_observer> observer{nullptr};

box_state* box_of(HWND frame) {
  control_guard hold(control_lock());
  for (box_state* b : boxes())
    if (b->frame == frame) return b;
  return nullptr;
}

std::vector<box_button> buttons_for(ULONG style) {
  switch (style & 0x000F) {
    case MB_OKCANCEL:
      return {{"OK", MBID_OK}, {"Cancel", MBID_CANCEL}};
    case MB_RETRYCANCEL:
      return {{"Retry", MBID_RETRY}, {"Cancel", MBID_CANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{"Abort", MBID_ABORT}, {"Retry", MBID_RETRY}, {"Ignore", MBID_IGNORE}};
    case MB_YESNO:
      return {{"Yes", MBID_YES}, {"No", MBID_NO}};
    case MB_YESNOCANCEL:
      return {{"Yes", MBID_YES}, {"No", MBID_NO}, {"Cancel", MBID_CANCEL}};
    case MB_CANCEL:
      return {{"Cancel", MBID_CANCEL}};
    case MB_ENTER:
      return {{"Enter", MBID_ENTER}};
    case MB_ENTERCANCEL:
      return {{"Enter", MBID_ENTER}, {"Cancel", MBID_CANCEL}};
    default:
      return {{"OK", MBID_OK}};
  }
}

// The answer Escape gives, 0 when Escape does nothing.
ULONG escape_answer(ULONG style) {
  switch (style & 0x000F) {
    case MB_OK:
      return MBID_OK;
    case MB_YESNO:
      return MBID_NO;
    case MB_ABORTRETRYIGNORE:
      return 0;
    case MB_ENTER:
      return MBID_ENTER;
    default:
      return MBID_CANCEL;
  }
}

LONG icon_pointer(ULONG style) {
  switch (style & 0x00F0) {
    case MB_ICONQUESTION:
      return SPTR_ICONQUESTION;
    case MB_ICONEXCLAMATION:
      return SPTR_ICONWARNING;
    case MB_ICONASTERISK:
      return SPTR_ICONINFORMATION;
    case MB_ICONHAND:
      return SPTR_ICONERROR;
    default:
      return 0;
  }
}

void finish(box_state* b, ULONG id) {
  control_guard hold(control_lock());
  if (b->done) return;
  b->result = id;
  b->done = true;
}

void move_focus(box_state* b, int step) {
  if (b->buttons.empty()) return;
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  int n = static_cast<int>(b->buttons.size()), at = 0;
  for (int i = 0; i < n; ++i)
    if (b->buttons[i].second == focus) at = i;
  WinSetFocus(HWND_DESKTOP, b->buttons[(at + step + n) % n].second);
}

MRESULT box_frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  box_state* b = box_of(hwnd);
  if (b == nullptr) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_COMMAND: {
      ULONG id = SHORT1FROMMP(mp1);
      if (id == MBID_HELP) {
        HWND owner = WinQueryWindow(hwnd, QW_OWNER);
        if (owner) WinSendMsg(owner, WM_HELP, mp1, mp2);
        return 0;
      }
      for (auto& [text, button] : b->buttons)
        if (WinQueryWindowUShort(button, QWS_ID) == id) finish(b, id);
      return 0;
    }
    case WM_CHAR: {
      key_event k = key_of(mp1, mp2);
      if (k.up()) return 0;
      if (k.is_tab() || k.virtual_key(VK_RIGHT) || k.virtual_key(VK_DOWN))
        move_focus(b, 1);
      else if (k.is_backtab() || k.virtual_key(VK_LEFT) || k.virtual_key(VK_UP))
        move_focus(b, -1);
      else if (k.is_escape() && escape_answer(b->style))
        finish(b, escape_answer(b->style));
      return MRFROMLONG(TRUE);
    }
    case WM_CLOSE:
      if (escape_answer(b->style)) finish(b, escape_answer(b->style));
      return 0;
    default:
      return b->frame_proc(hwnd, msg, mp1, mp2);
  }
}

// A box without MB_MOVEABLE cannot be dragged by its title bar.
MRESULT box_title_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  box_state* b = box_of(WinQueryWindow(hwnd, QW_PARENT));
  if (b == nullptr) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON1DBLCLK) return MRFROMLONG(TRUE);
  return b->title_proc(hwnd, msg, mp1, mp2);
}

// Builds the box's windows, hidden; false when PM refuses.
bool build(box_state* b, HWND owner, ULONG id) {
  font f = font_from_name("9.WarpSans");
  font_metrics m = metrics(f);
  LONG lh = m.height > 0 ? m.height : 16;
  std::vector<std::string> lines = wrap_text(f, b->text, kTextWidth);
  LONG text_w = 0;
  for (const std::string& l : lines)
    text_w = std::max<LONG>(text_w, text_width(f, l.c_str(), static_cast<LONG>(l.size())));
  LONG text_h = lh * static_cast<LONG>(std::max<size_t>(lines.size(), 1));
  bool icon = icon_pointer(b->style) != 0;

  std::vector<box_button> kinds = buttons_for(b->style);
  if (b->style & MB_HELP) kinds.push_back({"Help", MBID_HELP});
  LONG bw = kButtonMinWidth;
  for (const box_button& k : kinds) bw = std::max<LONG>(bw, text_width(f, k.text, -1) + 20);
  LONG row_w = static_cast<LONG>(kinds.size()) * bw + (static_cast<LONG>(kinds.size()) - 1) * kGap;

  LONG icon_w = icon ? kIcon + kGap : 0;
  LONG content_w = std::max(icon_w + text_w, row_w);
  LONG upper_h = std::max(text_h, icon ? kIcon : 0);
  LONG client_w = content_w + 2 * kMargin + 2, client_h = upper_h + kButtonHeight + 2 * kMargin + kGap;
  LONG border = FRAME_CXDLGBORDER;
  LONG frame_w = client_w + 2 * border, frame_h = client_h + 2 * border + FRAME_CYTITLEBAR;

  ULONG fcf = FCF_TITLEBAR | FCF_DLGBORDER;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, b->caption.c_str(), 0, 0, 0, nullptr);
  if (frame == 0) return false;
  {
    control_guard hold(control_lock());
    b->frame = frame;
  }
  WinSetWindowUShort(frame, QWS_ID, static_cast<USHORT>(id));
  if (owner) WinSetOwner(frame, owner);

  LONG x0 = border + kMargin, y_text_top = border + client_h - kMargin;
  if (icon) {
    HWND ic = WinCreateWindow(frame, WC_STATIC, "", WS_VISIBLE | SS_ICON, x0, y_text_top - kIcon, kIcon, kIcon, frame,
                              HWND_TOP, 0, nullptr, nullptr);
    WinSendMsg(ic, SM_SETHANDLE, MPFROMLONG(WinQuerySysPointer(HWND_DESKTOP, icon_pointer(b->style), FALSE)), 0);
  }
  WinCreateWindow(frame, WC_STATIC, b->text.c_str(), WS_VISIBLE | SS_TEXT | DT_LEFT | DT_TOP | DT_WORDBREAK,
                  x0 + icon_w, y_text_top - text_h, content_w - icon_w + 2, text_h, frame, HWND_TOP, 0, nullptr,
                  nullptr);
  ULONG def = (b->style & MB_DEFBUTTON3) ? 2 : (b->style & MB_DEFBUTTON2) ? 1 : 0;
  if (def >= kinds.size()) def = 0;
  LONG x = border + (client_w - row_w) / 2;
  for (size_t i = 0; i < kinds.size(); ++i) {
    ULONG bs = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == def ? BS_DEFAULT : 0);
    HWND btn = WinCreateWindow(frame, WC_BUTTON, kinds[i].text, bs, x, border + kMargin, bw, kButtonHeight, frame,
                               HWND_TOP, kinds[i].id, nullptr, nullptr);
    control_guard hold(control_lock());
    b->buttons.emplace_back(kinds[i].text, btn);
    x += bw + kGap;
  }

  // Centred on the owner's frame, or on the screen.
  RECTL area{0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
  HWND top = owner;
  while (top && WinQueryWindow(top, QW_PARENT) != HWND_DESKTOP_WINDOW) top = WinQueryWindow(top, QW_PARENT);
  if (top) area = desktop_rect(top);
  LONG fx = std::max<LONG>(0, (area.xLeft + area.xRight - frame_w) / 2);
  LONG fy = std::max<LONG>(0, (area.yBottom + area.yTop - frame_h) / 2);
  WinSetWindowPos(frame, 0, fx, fy, frame_w, frame_h, SWP_SIZE | SWP_MOVE);

  b->frame_proc = WinSubclassWindow(frame, box_frame_proc);
  HWND title = WinWindowFromID(frame, FID_TITLEBAR);
  if (title && !(b->style & MB_MOVEABLE)) b->title_proc = WinSubclassWindow(title, box_title_proc);
  return true;
}

// The owner's top-level frame, which the box disables while it is shown.
HWND owner_frame(HWND owner) {
  HWND w = resolve(owner);
  if (w == 0 || w == HWND_DESKTOP_WINDOW || w == HWND_OBJECT_WINDOW) return 0;
  while (WinQueryWindow(w, QW_PARENT) != HWND_DESKTOP_WINDOW && WinQueryWindow(w, QW_PARENT) != 0)
    w = WinQueryWindow(w, QW_PARENT);
  return WinQueryWindow(w, QW_PARENT) == HWND_DESKTOP_WINDOW ? w : 0;
}

// The calling thread's enabled top-level windows other than the box.
std::vector<HWND> own_top_levels(HWND except) {
  std::vector<HWND> out;
  HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
  for (HWND w; (w = WinGetNextWindow(e)) != 0;)
    if (w != except && owned_by_caller(w) && WinIsWindowEnabled(w)) out.push_back(w);
  WinEndEnumWindows(e);
  return out;
}

std::string button_text(const box_state& b) {
  for (auto& [text, button] : b.buttons)
    if (WinQueryWindowUShort(button, QWS_ID) == b.result) return text;
  return std::string();
}

}  // namespace

void set_message_box_observer(message_box_observer fn) { observer.store(fn); }

bool message_box_view_of(HWND frame, message_box_view* out) {
  if (out == nullptr) return false;
  control_guard hold(control_lock());
  for (box_state* b : boxes()) {
    if (!b->shown || b->frame != resolve(frame)) continue;
    out->frame = b->frame;
    out->caption = b->caption;
    out->text = b->text;
    out->style = b->style;
    out->buttons = b->buttons;
    return true;
  }
  return false;
}

bool is_message_box_frame(HWND frame) {
  control_guard hold(control_lock());
  HWND f = resolve(frame);
  return f != 0 && std::any_of(boxes().begin(), boxes().end(), [&](const box_state* b) { return b->frame == f; });
}

std::vector<HWND> message_boxes() {
  control_guard hold(control_lock());
  std::vector<HWND> out;
  for (auto it = boxes().rbegin(); it != boxes().rend(); ++it)
    if ((*it)->shown) out.push_back((*it)->frame);
  return out;
}

}  // namespace pm

using namespace pm;

ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
  box_state b;
  b.caption = pszCaption ? pszCaption : "";
  b.text = pszText ? pszText : "";
  b.style = flStyle;
  {
    control_guard hold(control_lock());
    boxes().push_back(&b);
  }
  auto forget = [&] {
    control_guard hold(control_lock());
    boxes().erase(std::find(boxes().begin(), boxes().end(), &b));
  };
  HWND owner = owner_frame(hwndOwner);
  if (!build(&b, resolve(hwndOwner) == HWND_DESKTOP_WINDOW ? 0 : resolve(hwndOwner), idWindow)) {
    forget();
    return MBID_ERROR;
  }
  HWND focus_before = WinQueryFocus(HWND_DESKTOP);
  bool owner_was_enabled = owner && WinIsWindowEnabled(owner);
  if (owner_was_enabled) WinEnableWindow(owner, FALSE);
  std::vector<HWND> disabled;
  if (flStyle & MB_SYSTEMMODAL) disabled = own_top_levels(b.frame);
  for (HWND w : disabled) WinEnableWindow(w, FALSE);

  WinSetWindowPos(b.frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE);
  ULONG def = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
  if (def >= b.buttons.size()) def = 0;
  WinSetFocus(HWND_DESKTOP, b.buttons[def].second);
  {
    control_guard hold(control_lock());
    b.shown = true;
  }
  message_box_view shown;
  message_box_view_of(b.frame, &shown);
  if (message_box_observer fn = observer.load()) fn(shown, nullptr);

  HAB hab = WinQueryAnchorBlock(b.frame);
  QMSG q;
  bool quit = false;
  while (!b.done) {
    if (!WinGetMsg(hab, &q, 0, 0, 0)) {
      quit = true;
      break;
    }
    WinDispatchMsg(hab, &q);
  }
  if (quit) {
    finish(&b, MBID_ERROR);
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
  }
  std::string pressed = button_text(b);
  if (message_box_observer fn = observer.load()) fn(shown, quit ? nullptr : pressed.c_str());

  for (HWND w : disabled)
    if (WinIsWindow(0, w)) WinEnableWindow(w, TRUE);
  if (owner_was_enabled) WinEnableWindow(owner, TRUE);
  WinDestroyWindow(b.frame);
  forget();
  if (focus_before && WinIsWindow(0, focus_before)) WinSetFocus(HWND_DESKTOP, focus_before);
  return b.result;
}
