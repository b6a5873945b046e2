// The frame window class WC_FRAME, the frame controls of the system menu and
// min/max buttons (WC_MENU), WinCreateStdWindow and the default window
// procedure.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "ws_internal.h"

namespace pm {

namespace {

// Builds a standard window out of a frame and its child controls, and routes messages between
// them. WinCreateStdWindow creates the hidden frame, then the controls and client at zero size,
// and format_frame lays them out. The menu controls turn clicks into posted WM_SYSCOMMAND
// messages, which frame_proc hands to sys_command; control notifications and WM_CLOSE go on to the
// client. The FCF flags travel as creation data into the state of the frame and the menu controls,
// where layout, painting and hit testing read them. WinDefWindowProc ends the chain and passes
// unused keys up from owner to owner.
struct frame_state {
  ULONG fcf = 0;
  HPOINTER icon = 0;
  SWP restore{};
  bool saved = false;
};

// One state type serves three kinds of WC_MENU window, told apart by window id: the min/max
// control uses fcf, the system menu button closing, and the pull-down return_focus.
struct menu_state {
  ULONG fcf = 0;          // which min/max buttons the control shows
  bool closing = false;   // the system menu was double-clicked: its button's release opens nothing
  HWND return_focus = 0;  // the pull-down's: the focus before it opened
};

// If several border bits are set, the sizing border wins over the dialog border, and that over the
// plain one.
LONG border_of(ULONG style) {
  if (style & FS_SIZEBORDER) return FRAME_CXSIZEBORDER;
  if (style & FS_DLGBORDER) return FRAME_CXDLGBORDER;
  if (style & FS_BORDER) return FRAME_CXBORDER;
  return 0;
}

// Flags that ask for a control, such as FCF_TITLEBAR, have no style bit here; WinCreateStdWindow
// creates a child window for those.
ULONG frame_style_of(ULONG fcf) {
  ULONG fs = 0;
  if (fcf & FCF_DLGBORDER) fs |= FS_DLGBORDER;
  if (fcf & FCF_BORDER) fs |= FS_BORDER;
  if (fcf & FCF_SIZEBORDER) fs |= FS_SIZEBORDER;
  if (fcf & FCF_SHELLPOSITION) fs |= FS_SHELLPOSITION;
  if (fcf & FCF_TASKLIST) fs |= FS_TASKLIST;
  if (fcf & FCF_NOBYTEALIGN) fs |= FS_NOBYTEALIGN;
  if (fcf & FCF_NOMOVEWITHOWNER) fs |= FS_NOMOVEWITHOWNER;
  if (fcf & FCF_SYSMODAL) fs |= FS_SYSMODAL;
  if (fcf & FCF_SCREENALIGN) fs |= FS_SCREENALIGN;
  if (fcf & FCF_MOUSEALIGN) fs |= FS_MOUSEALIGN;
  if (fcf & FCF_AUTOICON) fs |= FS_AUTOICON;
  return fs;
}

// Must count the same buttons that minmax_commands lists, since format_frame makes the control one
// square wide for each.
int minmax_buttons(ULONG fcf) {
  int n = 0;
  if (fcf & FCF_HIDEBUTTON) n++;
  if (fcf & FCF_MINBUTTON) n++;
  if (fcf & FCF_MAXBUTTON) n++;
  return n;
}

// Places the frame controls and the client inside the frame.
void format_frame(HWND frame) {
  SWP f{};
  if (!WinQueryWindowPos(frame, &f)) return;
  frame_state* st = state_of<frame_state>(frame);
  ULONG fcf = st ? st->fcf : 0;
  HWND sys = WinWindowFromID(frame, FID_SYSMENU);
  HWND title = WinWindowFromID(frame, FID_TITLEBAR);
  HWND minmax = WinWindowFromID(frame, FID_MINMAX);
  HWND client = WinWindowFromID(frame, FID_CLIENT);
  LONG b = border_of(WinQueryWindowULong(frame, QWL_STYLE));
  // The flags count as well as the windows, so the title strip stays reserved even when a control
  // asked for is not there.
  bool strip =
      sys || title || minmax || (fcf & (FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_HIDEBUTTON));
  LONG th = strip ? FRAME_CYTITLEBAR : 0;
  LONG inner = f.cx - 2 * b;
  // Window coordinates start at the bottom left, so the strip lies at the top of the frame and the
  // client starts at the lower border. For a 300 by 200 frame with border 4, strip 20 and three
  // buttons, the system menu is at x 4, the title runs from 24 to 236, the buttons from 236 to
  // 296, and the client is 292 by 172 at (4, 4).
  LONG top = f.cy - b - th;
  LONG sysw = sys ? FRAME_CYTITLEBAR : 0;
  // Flags of 0 stand for the minimize and maximize pair, the same fallback minmax_commands uses.
  LONG mmw = minmax ? FRAME_CYTITLEBAR * minmax_buttons(fcf ? fcf : FCF_MINMAX) : 0;
  auto place = [](HWND h, LONG x, LONG y, LONG cx, LONG cy) {
    // Missing controls are skipped, and a frame smaller than its borders gives sizes of 0 instead
    // of negative ones. Without SWP_ZORDER the 0 for the sibling is ignored.
    if (h) WinSetWindowPos(h, 0, x, y, cx < 0 ? 0 : cx, cy < 0 ? 0 : cy, SWP_MOVE | SWP_SIZE);
  };
  place(sys, b, top, sysw, th);
  place(minmax, f.cx - b - mmw, top, mmw, th);
  place(title, b + sysw, top, inner - sysw - mmw, th);
  place(client, b, b, inner, f.cy - 2 * b - th);
}

void fill_background(HWND hwnd, HPS hps, LONG fallback) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  WinFillRect(hps, &r, color_param(hwnd, PP_BACKGROUNDCOLORINDEX, fallback));
}

// Both corners are drawn, so callers pass the last pixel inside, such as xRight - 1, not the
// exclusive edge of the rectangle.
void outline(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1, LONG color) {
  GpiSetColor(hps, color);
  POINTL a{x0, y0}, c{x1, y1};
  GpiMove(hps, &a);
  GpiBox(hps, DRO_OUTLINE, &c, 0, 0);
}

void segment(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1, LONG color) {
  GpiSetColor(hps, color);
  POINTL a{x0, y0}, c{x1, y1};
  GpiMove(hps, &a);
  GpiLine(hps, &c);
}

// The sizing border: raised outside, sunken inside, and cut across where
// its corners begin (a title bar's height from each corner), so that the
// parts a drag takes by the corner show, as PM draws it.
void paint_size_border(HPS hps, const RECTL& r) {
  // The same reach that size_by_border tests, so the cuts show where a corner drag begins. Change
  // both together.
  const LONG b = FRAME_CXSIZEBORDER, reach = FRAME_CYTITLEBAR;
  const LONG right = r.xRight - 1, top = r.yTop - 1;
  outline(hps, b - 1, b - 1, right - (b - 1), top - (b - 1), CLR_DARKGRAY);
  // Each cut is a dark line with a white one beside it. On the right the white line is the first
  // pixel of the corner: with width 300 and reach 20 the lines fall at 279 and 280, and
  // size_by_border takes the corner from 280 on.
  for (LONG x : {reach, right - reach}) {
    segment(hps, x, 1, x, b - 2, CLR_DARKGRAY);
    segment(hps, x + 1, 1, x + 1, b - 2, CLR_WHITE);
    segment(hps, x, top - (b - 2), x, top - 1, CLR_DARKGRAY);
    segment(hps, x + 1, top - (b - 2), x + 1, top - 1, CLR_WHITE);
  }
  for (LONG y : {reach, top - reach}) {
    segment(hps, 1, y, b - 2, y, CLR_DARKGRAY);
    segment(hps, 1, y + 1, b - 2, y + 1, CLR_WHITE);
    segment(hps, right - (b - 2), y, right - 1, y, CLR_DARKGRAY);
    segment(hps, right - (b - 2), y + 1, right - 1, y + 1, CLR_WHITE);
  }
}

void paint_frame(HWND hwnd) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  // The background goes first, as the border lines are drawn over it.
  fill_background(hwnd, hps, CLR_PALEGRAY);
  ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
  LONG b = border_of(style);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  if (b > 0) outline(hps, 0, 0, r.xRight - 1, r.yTop - 1, CLR_DARKGRAY);
  if (b > 1) outline(hps, 1, 1, r.xRight - 2, r.yTop - 2, CLR_WHITE);
  if (style & FS_SIZEBORDER) paint_size_border(hps, r);
  WinEndPaint(hps);
}

// A button press on a sizing border drags that edge (or corner).
bool size_by_border(HWND frame, MPARAM mp1) {
  ULONG style = WinQueryWindowULong(frame, QWL_STYLE);
  if (!(style & FS_SIZEBORDER)) return false;
  SWP f{};
  WinQueryWindowPos(frame, &f);
  // The halves of the parameter are unsigned; the cast to SHORT brings back negative positions, so
  // 0xFFFE becomes -2.
  LONG x = SHORT(SHORT1FROMMP(mp1)), y = SHORT(SHORT2FROMMP(mp1));
  // The corners reach a title bar's height along the edges.
  LONG b = FRAME_CXSIZEBORDER, reach = FRAME_CYTITLEBAR;
  ULONG edges = 0;
  bool on_border = x < b || y < b || x >= f.cx - b || y >= f.cy - b;
  if (!on_border) return false;
  // The press is already known to be on the border, so reach only decides whether a second edge
  // joins in. With border 4 and reach 20 on a 300 by 200 frame, (2, 100) drags the left edge and
  // (2, 10) the lower left corner.
  if (x < reach) edges |= TF_LEFT;
  if (x >= f.cx - reach) edges |= TF_RIGHT;
  if (y < reach) edges |= TF_BOTTOM;
  if (y >= f.cy - reach) edges |= TF_TOP;
  if (!edges) return false;
  TRACKINFO ti{};
  ti.cxBorder = ti.cyBorder = b;
  ti.cxGrid = ti.cyGrid = 1;
  ti.cxKeyboard = ti.cyKeyboard = 8;
  HWND parent = WinQueryWindow(frame, QW_PARENT);
  // Tracking runs in the parent's coordinates, the same in which WinQueryWindowPos gives the
  // frame's position.
  ti.rclTrack = RECTL{f.x, f.y, f.x + f.cx, f.y + f.cy};
  WinQueryWindowRect(parent, &ti.rclBoundary);
  // The smallest frame keeps its borders, the title strip and a width of two title bar squares.
  ti.ptlMinTrackSize = POINTL{2 * FRAME_CYTITLEBAR + 2 * b, FRAME_CYTITLEBAR + 2 * b};
  ti.ptlMaxTrackSize = POINTL{ti.rclBoundary.xRight, ti.rclBoundary.yTop};
  ti.fs = edges | TF_ALLINBOUNDARY;
  // WinTrackRect returns when the drag ends; if it was cancelled, the frame stays as it was.
  if (WinTrackRect(parent, 0, &ti)) {
    const RECTL& r = ti.rclTrack;
    WinSetWindowPos(frame, 0, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_MOVE | SWP_SIZE);
  }
  // True even after a cancelled drag: the press belonged to the border and must not get default
  // handling as well.
  return true;
}

void shell_position(LONG* x, LONG* y) {
  static std::atomic<int> next{0};
  // Windows step right and down and start over after six. On a 1024 by 768 screen the first is at
  // (128, 256), the second at (152, 232), and the seventh at (128, 256) again. The counter is
  // atomic because frames may be created on several threads.
  int k = next.fetch_add(1) % 6;
  *x = screen_cx() / 8 + 24 * k;
  *y = screen_cy() / 3 - 24 * k;
}

void sys_command(HWND frame, ULONG cmd) {
  frame_state* st = state_of<frame_state>(frame);
  switch (cmd) {
    case SC_CLOSE: {
      // The client gets the first say on closing. Without one the frame receives WM_CLOSE itself,
      // and the default procedure answers it with WM_QUIT.
      HWND client = WinWindowFromID(frame, FID_CLIENT);
      WinPostMsg(client ? client : frame, WM_CLOSE, nullptr, nullptr);
      break;
    }
    case SC_HIDE:
    case SC_MINIMIZE:
      // The mask names both state bits, so setting one clears the other. A minimized frame is
      // simply hidden; no icon window takes its place.
      WinSetWindowBits(frame, QWL_STYLE, WS_MINIMIZED, WS_MINIMIZED | WS_MAXIMIZED);
      WinShowWindow(frame, FALSE);
      break;
    case SC_MAXIMIZE:
      // Saved once only: a second maximize would otherwise store the full-screen rectangle as the
      // one to restore.
      if (st && !st->saved) {
        WinQueryWindowPos(frame, &st->restore);
        st->saved = true;
      }
      WinSetWindowBits(frame, QWL_STYLE, WS_MAXIMIZED, WS_MINIMIZED | WS_MAXIMIZED);
      WinSetWindowPos(frame, HWND_TOP, 0, 0, screen_cx(), screen_cy(), SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
      break;
    case SC_RESTORE:
      WinSetWindowBits(frame, QWL_STYLE, 0, WS_MINIMIZED | WS_MAXIMIZED);
      // A frame that was only hidden or minimized has no saved rectangle; it still has its old
      // place and just needs showing.
      if (st && st->saved) {
        st->saved = false;
        WinSetWindowPos(frame, HWND_TOP, st->restore.x, st->restore.y, st->restore.cx, st->restore.cy,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
      } else {
        WinShowWindow(frame, TRUE);
      }
      break;
    default:
      break;
  }
}

// The system menu's pull-down: its items, each a command for the frame.
struct menu_item {
  // The part after a tab is drawn at the right edge as the shortcut's label. It is text only; the
  // key itself is handled in frame_proc.
  const char* text;
  USHORT command;
};
// Listed from top to bottom. Painting, the pull-down's height and popup_click work from this
// array, so a new item also needs a case in sys_command.
constexpr menu_item system_menu_items[] = {{"Close\tAlt+F4", SC_CLOSE}};
constexpr LONG kMenuItemHeight = 20;
constexpr LONG kMenuWidth = 140;
constexpr USHORT kPopupId = 0x7FFF;  // the pull-down's id among WC_MENU windows

// The commands of a min/max control, left to right.
std::vector<ULONG> minmax_commands(HWND hwnd) {
  // Both painting and clicking use this list, so the button drawn at position i is the one a click
  // there runs.
  menu_state* st = state_of<menu_state>(hwnd);
  ULONG fcf = st && st->fcf ? st->fcf : FCF_MINMAX;
  std::vector<ULONG> cmds;
  if (fcf & FCF_HIDEBUTTON) cmds.push_back(SC_HIDE);
  if (fcf & FCF_MINBUTTON) cmds.push_back(SC_MINIMIZE);
  if (fcf & FCF_MAXBUTTON) {
    HWND frame = WinQueryWindow(hwnd, QW_PARENT);
    // The style is read on each call, so the same button offers restore while the frame is
    // maximized.
    cmds.push_back((WinQueryWindowULong(frame, QWL_STYLE) & WS_MAXIMIZED) ? SC_RESTORE : SC_MAXIMIZE);
  }
  return cmds;
}

void raised(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1) {
  outline(hps, x0, y0, x1, y1, CLR_DARKGRAY);
  GpiSetColor(hps, CLR_WHITE);
  // White covers the left and top sides of the dark outline, leaving the bottom and right dark so
  // that the button looks raised.
  POINTL a{x0, y0 + 1}, b{x0, y1}, c{x1 - 1, y1};
  GpiMove(hps, &a);
  GpiLine(hps, &b);
  GpiLine(hps, &c);
}

// A min/max button's glyph in the square at x: hide a bar at the bottom,
// minimize a small square, maximize a large one, restore two overlapping.
void minmax_glyph(HPS hps, ULONG command, LONG x, LONG size) {
  LONG m = size / 4;
  switch (command) {
    case SC_HIDE: {
      RECTL bar{x + m, m, x + size - m, m + 2};
      WinFillRect(hps, &bar, CLR_BLACK);
      break;
    }
    case SC_MINIMIZE: {
      // For size 20 the half width is 3, so the square runs from 7 to 13 around the middle.
      LONG c = x + size / 2, h = size / 8 + 1;
      outline(hps, c - h, size / 2 - h, c + h, size / 2 + h, CLR_BLACK);
      break;
    }
    case SC_MAXIMIZE:
      outline(hps, x + m, m, x + size - m - 1, size - m - 1, CLR_BLACK);
      // A second, flat box doubles the top edge, like a title bar: with size 20 the window spans 5
      // to 14 and rows 13 and 14 are both black.
      outline(hps, x + m, size - m - 2, x + size - m - 1, size - m - 1, CLR_BLACK);
      break;
    default:  // SC_RESTORE
      // The back window sits two pixels up and right of the front one: 7 to 14 against 5 to 12 for
      // size 20.
      outline(hps, x + m + 2, m + 2, x + size - m - 1, size - m - 1, CLR_BLACK);
      outline(hps, x + m, m, x + size - m - 3, size - m - 3, CLR_BLACK);
      break;
  }
}

void paint_menu_control(HWND hwnd) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  WinFillRect(hps, &r, CLR_PALEGRAY);
  USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
  if (id == kPopupId) {
    outline(hps, 0, 0, r.xRight - 1, r.yTop - 1, CLR_BLACK);
    // Rows start below the top outline and go down, as y grows upward.
    LONG y = r.yTop - 1;
    for (const menu_item& item : system_menu_items) {
      std::string text = item.text;
      size_t tab = text.find('\t');
      RECTL left{6, y - kMenuItemHeight, r.xRight - 6, y};
      // Without a tab the length becomes -1, which WinDrawText takes as a string ending at its
      // null character.
      WinDrawText(hps, LONG(tab), const_cast<PCH>(text.c_str()), &left, CLR_BLACK, CLR_DEFAULT, DT_LEFT | DT_VCENTER);
      if (tab != std::string::npos) {
        std::string keys = text.substr(tab + 1);
        WinDrawText(hps, LONG(keys.size()), const_cast<PCH>(keys.c_str()), &left, CLR_BLACK, CLR_DEFAULT,
                    DT_RIGHT | DT_VCENTER);
      }
      y -= kMenuItemHeight;
    }
  } else if (id == FID_SYSMENU) {
    raised(hps, 0, 0, r.xRight - 1, r.yTop - 1);
    HWND frame = WinQueryWindow(hwnd, QW_PARENT);
    // The icon belongs to the frame, which answers from its own state; 0 means none was set.
    HPOINTER icon = HPOINTER(LONGFROMMR(WinSendMsg(frame, WM_QUERYICON, nullptr, nullptr)));
    if (icon != 0) {
      WinDrawPointer(hps, (r.xRight - 16) / 2, (r.yTop - 16) / 2, icon, DP_MINI);
    } else {  // the plain system menu glyph: a bar
      RECTL bar{r.xRight / 4, r.yTop / 2 - 1, r.xRight - r.xRight / 4, r.yTop / 2 + 1};
      WinFillRect(hps, &bar, CLR_BLACK);
    }
  } else {
    // Buttons are squares as high as the control, the same measure WM_BUTTON1UP divides by.
    LONG size = r.yTop;
    std::vector<ULONG> cmds = minmax_commands(hwnd);
    for (size_t i = 0; i < cmds.size() && size > 0; ++i) {
      LONG x = LONG(i) * size;
      raised(hps, x + 1, 1, x + size - 2, size - 2);
      minmax_glyph(hps, cmds[i], x, size);
    }
  }
  WinEndPaint(hps);
}

// Opens the system menu's pull-down under the system menu button sys.
void open_system_menu(HWND sys) {
  SWP s{};
  WinQueryWindowPos(sys, &s);
  // The button's lower left corner in desktop coordinates. The popup is placed its own height
  // below it, so that its top touches the button.
  POINTL below{0, 0};
  WinMapWindowPoints(sys, HWND_DESKTOP, &below, 1);
  // The 2 extra pixels hold the outline above and below the rows.
  LONG height = LONG(std::size(system_menu_items)) * kMenuItemHeight + 2;
  // The desktop is the parent, so the frame does not clip the pull-down. The button is the owner,
  // which is how popup_click finds its way back to the frame.
  HWND popup = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, below.x, below.y - height, kMenuWidth, height, sys,
                               HWND_TOP, kPopupId, nullptr, nullptr);
  if (popup == 0) return;
  // The focus must be noted before the pull-down takes it below, or close_popup would have nothing
  // to go back to.
  if (menu_state* st = state_of<menu_state>(popup)) st->return_focus = WinQueryFocus(HWND_DESKTOP);
  WinShowWindow(popup, TRUE);
  // With the capture, clicks outside the pull-down reach it too and can close it.
  WinSetCapture(HWND_DESKTOP, popup);
  WinSetFocus(HWND_DESKTOP, popup);  // a menu takes the keyboard while it is open
}

void close_popup(HWND popup) {
  // Everything needed from the state is read before the window is destroyed, and callers must not
  // use the handle afterwards.
  menu_state* st = state_of<menu_state>(popup);
  HWND focus = st ? st->return_focus : 0;
  if (WinQueryCapture(HWND_DESKTOP) == popup) WinSetCapture(HWND_DESKTOP, 0);
  // The window that had the focus may have been destroyed while the menu was open.
  if (focus != 0 && WinIsWindow(0, focus)) WinSetFocus(HWND_DESKTOP, focus);
  WinDestroyWindow(popup);
}

// A click on the pull-down: the item under the pointer runs on the frame;
// a click outside it only closes it.
void popup_click(HWND popup, MPARAM mp1) {
  RECTL r;
  WinQueryWindowRect(popup, &r);
  LONG x = SHORT(SHORT1FROMMP(mp1)), y = SHORT(SHORT2FROMMP(mp1));
  // Owner and size are fetched before close_popup, since the pull-down is gone after it.
  HWND sys = WinQueryWindow(popup, QW_OWNER);
  HWND frame = sys ? WinQueryWindow(sys, QW_PARENT) : 0;
  close_popup(popup);
  if (x < 0 || x >= r.xRight || y < 0 || y >= r.yTop || frame == 0) return;
  // Counts rows from the top: with one item the height is 22, and a click at y = 11 gives (22 - 1
  // - 11) / 20 = 0, the first item.
  size_t i = size_t((r.yTop - 1 - y) / kMenuItemHeight);
  if (i < std::size(system_menu_items)) {
    WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(system_menu_items[i].command), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  }
}

// System menu, its pull-down and min/max buttons: frame controls of class WC_MENU.
MRESULT menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      menu_state* st = make_state<menu_state>(hwnd);
      // Copied, because the pointer leads to a local variable of WinCreateStdWindow. The pull-down
      // is created without data and keeps 0.
      if (st && mp1) std::memcpy(&st->fcf, mp1, sizeof(ULONG));
      return nullptr;
    }
    case WM_PAINT:
      paint_menu_control(hwnd);
      return nullptr;
    case WM_BUTTON1DBLCLK: {
      // A double click on the system menu closes the frame; the first click
      // of it may have opened the pull-down, which then takes the second.
      HWND sys = hwnd;
      if (WinQueryWindowUShort(hwnd, QWS_ID) == kPopupId) {
        sys = WinQueryWindow(hwnd, QW_OWNER);
        // The second click is given in the pull-down's coordinates and must be mapped to the
        // button's to see whether it hit the button, all before the pull-down is destroyed.
        POINTL pt{SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1))};
        WinMapWindowPoints(hwnd, sys, &pt, 1);
        RECTL r;
        WinQueryWindowRect(sys, &r);
        close_popup(hwnd);
        if (pt.x < 0 || pt.x >= r.xRight || pt.y < 0 || pt.y >= r.yTop) return MRFROMLONG(TRUE);
      }
      if (sys != 0 && WinQueryWindowUShort(sys, QWS_ID) == FID_SYSMENU) {
        // The release of this second click still follows; the flag keeps it from opening the
        // pull-down again.
        if (menu_state* st = state_of<menu_state>(sys)) st->closing = true;
        WinPostMsg(WinQueryWindow(sys, QW_PARENT), WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE),
                   MPFROM2SHORT(CMDSRC_MENU, TRUE));
      }
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DOWN:
      // The buttons act on release, so a press there is only taken.
      if (WinQueryWindowUShort(hwnd, QWS_ID) == kPopupId) popup_click(hwnd, mp1);
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      if (WinQueryWindowUShort(hwnd, QWS_ID) == kPopupId && !(SHORT1FROMMP(mp1) & KC_KEYUP) &&
          SHORT2FROMMP(mp2) == VK_ESC) {
        close_popup(hwnd);
        return MRFROMLONG(TRUE);
      }
      // Other keys climb from the pull-down to the button and on to the frame, so Alt+F4 works
      // while the menu is open.
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP: {
      USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
      if (id == FID_SYSMENU) {
        menu_state* st = state_of<menu_state>(hwnd);
        if (st && st->closing) {
          st->closing = false;
        } else {
          open_system_menu(hwnd);
        }
        return MRFROMLONG(TRUE);
      }
      if (id != FID_MINMAX) return MRFROMLONG(TRUE);
      std::vector<ULONG> cmds = minmax_commands(hwnd);
      HWND frame = WinQueryWindow(hwnd, QW_PARENT);
      SWP s{};
      WinQueryWindowPos(hwnd, &s);
      LONG x = SHORT(SHORT1FROMMP(mp1));
      // With height 20, x = 45 gives index 2, the third button. The test guards the division while
      // the control still has no height.
      size_t i = s.cy > 0 ? size_t(x / s.cy) : 0;
      if (i < cmds.size()) {
        WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(cmds[i]), MPFROM2SHORT(CMDSRC_MENU, TRUE));
      }
      return MRFROMLONG(TRUE);
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// CS_SIZEREDRAW repaints the whole frame on a change of size, as the border lines depend on it.
PM_SYSTEM_CLASS(frame_class, WC_FRAME, frame_proc, CS_FRAME | CS_SIZEREDRAW, 8);
PM_SYSTEM_CLASS(menu_class, WC_MENU, menu_proc, 0, 8);

}  // namespace

MRESULT frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      frame_state* st = make_state<frame_state>(hwnd);
      if (st && mp1) std::memcpy(&st->fcf, mp1, sizeof(ULONG));
      return nullptr;
    }
    case WM_SIZE:
    case WM_FORMATFRAME:
      format_frame(hwnd);
      return nullptr;
    case WM_PAINT:
      paint_frame(hwnd);
      return nullptr;
    case WM_COMMAND:
    case WM_CONTROL:
    case WM_HELP:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CONTROLPOINTER:
    case WM_CLOSE: {
      // The frame owns the controls it is built with, but the program's code is in the client, so
      // these messages go there. Without a client, the pointer proposed in mp2 is kept, WM_CLOSE
      // gets its default and the rest are dropped.
      HWND client = WinWindowFromID(hwnd, FID_CLIENT);
      if (client) return WinSendMsg(client, msg, mp1, mp2);
      if (msg == WM_CONTROLPOINTER) return mp2;
      return msg == WM_CLOSE ? WinDefWindowProc(hwnd, msg, mp1, mp2) : nullptr;
    }
    case WM_SYSCOMMAND:
      sys_command(hwnd, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CHAR: {
      // Alt+F4, the system menu's accelerator, closes the frame.
      USHORT flags = SHORT1FROMMP(mp1);
      // Only the key going down counts, and a system-modal frame or one without a system menu
      // ignores it.
      if ((flags & KC_VIRTUALKEY) && (flags & KC_ALT) && !(flags & KC_KEYUP) && SHORT2FROMMP(mp2) == VK_F4 &&
          (WinQueryWindowULong(hwnd, QWL_STYLE) & FS_SYSMODAL) == 0 && WinWindowFromID(hwnd, FID_SYSMENU)) {
        WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return MRFROMLONG(TRUE);
      }
      // Tab that a control passed up unprocessed (a container, a slider)
      // goes to the client, as the controls' notifications do, so that a
      // client that moves the focus moves it on from that control. Once
      // only: a client that does not take it passes it back here.
      constexpr USHORT tab_char = 9;
      static thread_local bool handing_tab = false;
      HWND client = WinWindowFromID(hwnd, FID_CLIENT);
      if (SHORT1FROMMP(mp2) == tab_char && client && !handing_tab) {
        // The default procedure in the client would send the key to its owner, this frame, and
        // without the flag the two would call each other without end. The second time the key goes
        // to the frame's own default handling.
        handing_tab = true;
        MRESULT r = WinSendMsg(client, msg, mp1, mp2);
        handing_tab = false;
        return r;
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_BUTTON1DOWN:
      if (size_by_border(hwnd, mp1)) return MRFROMLONG(TRUE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SETICON: {
      frame_state* st = state_of<frame_state>(hwnd);
      if (st) st->icon = HPOINTER(LONGFROMMP(mp1));
      {
        // The window record is shared and changes under the lock; the inner block gives the lock
        // up before WinInvalidateRect is called.
        std::lock_guard<std::mutex> lk(ws().lock);
        if (window* w = find(hwnd)) w->icon = HPOINTER(LONGFROMMP(mp1));
        changed_locked();
      }
      WinInvalidateRect(hwnd, nullptr, TRUE);
      return MRFROMLONG(TRUE);
    }
    case WM_QUERYICON: {
      frame_state* st = state_of<frame_state>(hwnd);
      return MRFROMLONG(st ? st->icon : 0);
    }
    case WM_SETWINDOWPARAMS: {
      // The default handling stores the text first, so that the title bar then gets the stored
      // form, already cut at a null character.
      MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (wp && (wp->fsStatus & WPM_TEXT)) {
        if (HWND title = WinWindowFromID(hwnd, FID_TITLEBAR)) WinSetWindowText(title, pm::text_of(hwnd).c_str());
      }
      return r;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace pm

using namespace pm;

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_SETWINDOWPARAMS: {
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (!wp) return nullptr;
      if (wp->fsStatus & WPM_TEXT) {
        std::lock_guard<std::mutex> lk(ws().lock);
        window* w = find(hwnd);
        if (!w) return nullptr;
        w->text = wp->pszText ? std::string(wp->pszText, wp->cchText) : std::string();
        // The given length may reach past the end of the string; "abc" with length 10 and a null
        // after the c is stored as "abc".
        auto nul = w->text.find('\0');
        if (nul != std::string::npos) w->text.resize(nul);
        invalidate_locked(w, false);
      }
      return MRFROMLONG(TRUE);
    }
    case WM_QUERYWINDOWPARAMS: {
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (!wp) return nullptr;
      std::string t = text_of(hwnd);
      if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText > 0) {
        // One byte is kept for the terminator: a buffer of 4 gets "Hel" from "Hello", and cchText
        // comes back as 3.
        size_t n = std::min(t.size(), size_t(wp->cchText - 1));
        std::memcpy(wp->pszText, t.data(), n);
        wp->pszText[n] = 0;
        wp->cchText = ULONG(n);
      } else if (wp->fsStatus & WPM_CCHTEXT) {
        wp->cchText = ULONG(t.size());
      }
      return MRFROMLONG(TRUE);
    }
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_PAINT: {
      // Beginning and ending the paint marks the area as valid; without it WM_PAINT would keep
      // coming.
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_CHAR: {
      // Unprocessed keys go to the owner.
      HWND owner = WinQueryWindow(hwnd, QW_OWNER);
      return owner ? WinSendMsg(owner, msg, mp1, mp2) : nullptr;
    }
    case WM_MOUSEMOVE:
      // Puts the arrow back after a window that showed another pointer shape.
      WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
      return MRFROMLONG(TRUE);
    case WM_CONTROLPOINTER:
      return mp2;
    case WM_HITTEST:
      // Static controls (WC_STATIC) let the pointer through to what lies below.
      if (is_class(hwnd, WC_STATIC)) return MRFROMLONG(ULONG(HT_TRANSPARENT));
      return MRFROMLONG(WinIsWindowEnabled(hwnd) ? HT_NORMAL : ULONG(HT_ERROR));
    case WM_ERASEBACKGROUND:
      return nullptr;
    default:
      return nullptr;
  }
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG flClientStyle, HMODULE hmod, ULONG idResources, PHWND phwndClient) {
  ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
  // Cleared first, so that the caller sees 0 on each early return.
  if (phwndClient) *phwndClient = 0;
  LONG x = 0, y = 0;
  if (fcf & FCF_SHELLPOSITION) shell_position(&x, &y);
  // The frame stays hidden while its parts are created, whatever the caller asked; WS_VISIBLE is
  // honoured at the end.
  ULONG style = (flStyle & ~ULONG(WS_VISIBLE)) | frame_style_of(fcf);
  // The size is 0 by 0, so the caller must size the window. The address of fcf reaches frame_proc
  // as mp1 of WM_CREATE.
  HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, style, x, y, 0, 0, 0, HWND_TOP, 0, &fcf, nullptr);
  if (!frame) return 0;
  if (fcf & FCF_SYSMENU) {
    // The controls start without a size, as format_frame places them. The frame is both parent and
    // owner, so their unused keys go to it.
    WinCreateWindow(frame, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_SYSMENU, &fcf, nullptr);
  }
  if (fcf & FCF_TITLEBAR) {
    WinCreateWindow(frame, WC_TITLEBAR, pszTitle, WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_TITLEBAR, nullptr,
                    nullptr);
  }
  if (fcf & (FCF_MINBUTTON | FCF_MAXBUTTON | FCF_HIDEBUTTON)) {
    WinCreateWindow(frame, WC_MENU, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP, FID_MINMAX, &fcf, nullptr);
  }
  HWND client = 0;
  // An empty class name is allowed and gives a frame without a client; that is not a failure.
  if (!class_text(pszClientClass).empty()) {
    client = WinCreateWindow(frame, pszClientClass, nullptr, flClientStyle | WS_VISIBLE, 0, 0, 0, 0, frame, HWND_BOTTOM,
                             FID_CLIENT, nullptr, nullptr);
    if (!client) {
      // Destroying the frame also removes the controls created so far, since they are its
      // children.
      WinDestroyWindow(frame);
      return 0;
    }
  }
  if ((fcf & FCF_ICON) && idResources) {
    WinSendMsg(frame, WM_SETICON, MPFROMLONG(WinLoadPointer(HWND_DESKTOP, hmod, idResources)), nullptr);
  }
  // All parts exist now, so one pass can place them before the frame is shown.
  WinSendMsg(frame, WM_FORMATFRAME, nullptr, nullptr);
  if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
  if (phwndClient) *phwndClient = client;
  return frame;
}
