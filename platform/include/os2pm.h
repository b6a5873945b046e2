// Presentation Manager: anchor blocks, message queues, windows, frames,
// focus, pointers, tracking, painting and message boxes.
//
// Every window message is defined once, in the table below, with its
// parameters beside it. Control messages and styles are in os2ctl.h,
// drawing in os2gpi.h.
//
// Coordinates: a window's position is its lower-left corner in its
// parent's coordinates, y grows upwards; the desktop's origin is the
// lower-left corner of the screen.
#pragma once

#include "os2def.h"
#include "os2gpi.h"

typedef MRESULT(EXPENTRY* PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------------------
// Special window handles

#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)
#ifndef OS2_TOOLKIT_ONLY
// The handles HWND_DESKTOP and HWND_OBJECT stand for (the emulation's names).
#define HWND_DESKTOP_WINDOW ((HWND)0x80000001)
#define HWND_OBJECT_WINDOW ((HWND)0x80000002)
#endif

// ---------------------------------------------------------------------------
// Window messages

// mp1/mp2 per message; "x | y << 16" reads as MPFROM2SHORT(x, y). The reply
// is 0 unless stated.
#define WM_NULL 0x0000     // none
#define WM_CREATE 0x0001   // mp1 = control data, mp2 = CREATESTRUCT*; reply TRUE refuses
#define WM_DESTROY 0x0002  // none; sent to a window before its children
#define WM_ENABLE 0x0004   // mp1 = TRUE enabled / FALSE disabled
#define WM_SHOW 0x0005     // mp1 = TRUE shown / FALSE hidden
#define WM_MOVE 0x0006     // none; only for classes with CS_MOVENOTIFY
#define WM_SIZE \
  0x0007                             // mp1 = old cx | old cy << 16, mp2 = new cx | new cy << 16;
                                     // sent only when the size changes
#define WM_ADJUSTWINDOWPOS 0x0008    // mp1 = SWP* about to be applied (may be changed)
#define WM_SETWINDOWPARAMS 0x000A    // mp1 = WNDPARAMS*; reply TRUE when done
#define WM_QUERYWINDOWPARAMS 0x000B  // mp1 = WNDPARAMS* to fill; reply TRUE when done
#define WM_HITTEST 0x000C            // mp1 = x | y << 16 (window coordinates); reply HT_*
#define WM_ACTIVATE 0x000D           // mp1 = TRUE activated / FALSE deactivated, mp2 = frame
#define WM_SETFOCUS 0x000F           // mp1 = the other window, mp2 = TRUE gaining / FALSE losing
#define WM_COMMAND 0x0020            // mp1 = command id, mp2 = CMDSRC_* | pointer flag << 16
#define WM_SYSCOMMAND 0x0021         // mp1 = SC_*, mp2 = CMDSRC_* | pointer flag << 16
#define WM_HELP 0x0022               // as WM_COMMAND
#define WM_PAINT 0x0023              // none; paint with WinBeginPaint / WinEndPaint
#define WM_TIMER 0x0024              // mp1 = timer id
#define WM_MATCHMNEMONIC 0x0028      // mp1 = a character; reply TRUE when it is the window's mnemonic
#define WM_CLOSE 0x0029              // none; default: posts WM_QUIT
#define WM_QUIT 0x002A               // none; WinGetMsg returns FALSE for it
#define WM_PRESPARAMCHANGED 0x002F   // mp1 = PP_* id that changed
#define WM_CONTROL 0x0030            // mp1 = control id | notification code << 16, mp2 = control data
#define WM_VSCROLL 0x0031            // mp1 = id, mp2 = slider position | SB_* << 16
#define WM_HSCROLL 0x0032            // as WM_VSCROLL
// Scroll commands of WM_VSCROLL and WM_HSCROLL (SHORT2FROMMP(mp2)).
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_LINELEFT 1
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_PAGELEFT 3
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7
#define WM_DRAWITEM 0x0036         // mp1 = id, mp2 = owner-draw structure
#define WM_MEASUREITEM 0x0037      // mp1 = id, mp2 = item
#define WM_CONTROLPOINTER 0x0038   // mp1 = id, mp2 = pointer; reply: the pointer to use
#define WM_QUERYDLGCODE 0x003A     // reply: DLGC_* flags
#define WM_INITDLG 0x003B          // mp1 = focus window, mp2 = create params
#define WM_FORMATFRAME 0x0041      // frame: lay out the frame controls and the client
#define WM_FOCUSCHANGE 0x0043      // mp1 = the other window, mp2 = TRUE gaining | flags << 16
#define WM_SETICON 0x0047          // mp1 = HPOINTER; frame keeps it as its icon
#define WM_QUERYICON 0x0048        // reply: the frame's HPOINTER
#define WM_QUERYTRACKINFO 0x004C   // mp1 = TF_* flags, mp2 = TRACKINFO*
#define WM_ERASEBACKGROUND 0x004F  // mp1 = HPS, mp2 = RECTL*; reply TRUE: erase
#define WM_MOUSEMOVE \
  0x0070  // mp1 = x | y << 16 (window coordinates, signed),
          // mp2 = hit test | KC_* << 16; same for all mouse messages
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073  // comes after DOWN, UP of the first click
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_CHAR \
  0x007A                       // mp1 = KC_* flags | repeat << 16 | scan code << 24,
                               // mp2 = character code | VK_* << 16
#define WM_CONTEXTMENU 0x0424  // mp1 = x | y << 16, mp2 = TRUE from the keyboard
#define WM_MOUSEENTER 0x041E   // mp1 = the window, mp2 = the window it came from (0 none)
#define WM_MOUSELEAVE 0x041F   // mp1 = the window, mp2 = the window it goes to (0 none)
#define WM_USER 0x1000         // first private message

// WM_COMMAND sources.
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3

// WM_SYSCOMMAND commands.
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008
#define SC_HIDE 0x802A

// WM_HITTEST replies.
#define HT_NORMAL 0
#define HT_TRANSPARENT (-1)
#define HT_DISCARD (-2)
#define HT_ERROR (-3)

// ---------------------------------------------------------------------------
// Keyboard: WM_CHAR flags and virtual keys

#define KC_NONE 0x0000
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100

#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// ---------------------------------------------------------------------------
// Queue messages

struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;  // pointer position in desktop coordinates when queued
  ULONG reserved;
};
typedef QMSG* PQMSG;

// WinPeekMsg options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
// One queue per thread; cmsg 0 is the default size. Windows can be created
// only by a thread that has a queue.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Destroys the windows the thread still owns, then the queue.
BOOL WinDestroyMsgQueue(HMQ hmq);
// Blocks until a message for the thread is there. Sent messages are
// processed inside (never returned); posted messages and input come in
// order, then WM_PAINT for invalid windows, then WM_TIMER. FALSE for
// WM_QUIT. hwndFilter 0 and first = last = 0 take every message.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
// hwnd 0 posts to the calling thread's queue.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Same thread: a direct call of the window procedure. Another thread's
// window: carried to that thread, the caller waits and meanwhile processes
// messages sent to itself. 0 for a bad window.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// TRUE while the calling thread is processing a message sent by another.
BOOL WinInSendMsg(HAB hab);
#ifndef OS2_TOOLKIT_ONLY
// The window's queue, 0 for a bad window (the emulation's name; OS/2 programs
// ask WinQueryWindowULong(hwnd, QWL_HMQ)).
HMQ WinQueryWindowMsgQueue(HWND hwnd);
#endif
HAB WinQueryAnchorBlock(HWND hwnd);
ULONG WinGetLastError(HAB hab);

// Timers: WM_TIMER with the id, every dtTimeout milliseconds.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// Error codes of WinGetLastError (low word; PM's values).
#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_HMQ 0x1002
#define PMERR_PARAMETER_OUT_OF_RANGE 0x1003
#define PMERR_INVALID_PARAMETERS 0x1208
#define PMERR_NO_MSG_QUEUE 0x1203
#define PMERR_MSG_QUEUE_ALREADY_EXISTS 0x1202
#define PMERR_WINDOW_NOT_LOCKED 0x1004
#define PMERR_RESOURCE_NOT_FOUND 0x100A

// ---------------------------------------------------------------------------
// Classes and window creation

// Class styles.
#define CS_MOVENOTIFY 0x00000001L
#define CS_SIZEREDRAW 0x00000004L
#define CS_HITTEST 0x00000008L
#define CS_PUBLIC 0x00000010L
#define CS_FRAME 0x00000020L
#define CS_CLIPCHILDREN 0x20000000L
#define CS_CLIPSIBLINGS 0x10000000L
#define CS_PARENTCLIP 0x08000000L
#define CS_SAVEBITS 0x04000000L
#define CS_SYNCPAINT 0x02000000L

// Window styles (high word common to every class, low word per class).
#define WS_VISIBLE 0x80000000L
#define WS_DISABLED 0x40000000L
#define WS_CLIPCHILDREN 0x20000000L
#define WS_CLIPSIBLINGS 0x10000000L
#define WS_PARENTCLIP 0x08000000L
#define WS_SAVEBITS 0x04000000L
#define WS_SYNCPAINT 0x02000000L
#define WS_MINIMIZED 0x01000000L
#define WS_MAXIMIZED 0x00800000L
#define WS_ANIMATE 0x00400000L
#define WS_GROUP 0x00010000L
#define WS_TABSTOP 0x00020000L
#define WS_MULTISELECT 0x00040000L

struct CLASSINFO {
  ULONG flClassStyle;
  PFNWP pfnWindowProc;
  ULONG cbWindowData;
};
typedef CLASSINFO* PCLASSINFO;

struct CREATESTRUCT {
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PSZ pszText;
  PSZ pszClass;
  HWND hwndParent;
};
typedef CREATESTRUCT* PCREATESTRUCT;

// WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS.
struct WNDPARAMS {
  ULONG fsStatus;  // WPM_* parts asked for or given
  ULONG cchText;
  PSZ pszText;
  ULONG cbPresParams;
  PVOID pPresParams;
  ULONG cbCtlData;
  PVOID pCtlData;
};
typedef WNDPARAMS* PWNDPARAMS;
#define WPM_TEXT 0x0001
#define WPM_CTLDATA 0x0002
#define WPM_PRESPARAMS 0x0004
#define WPM_CCHTEXT 0x0008
#define WPM_CBCTLDATA 0x0010
#define WPM_CBPRESPARAMS 0x0020

// Window words: cbWindowData bytes; when the class has at least 4, the
// QWL_USER slot at offset 0 is pointer-sized. The standard classes are
// the atoms WC_FRAME to WC_NOTEBOOK, see os2ctl.h.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
BOOL WinQueryClassInfo(HAB hab, PCSZ pszClassName, PCLASSINFO pClassInfo);
// Parent HWND_DESKTOP or HWND_OBJECT or a window; hwndInsertBehind
// HWND_TOP, HWND_BOTTOM or a sibling. The window gets WM_CREATE before it
// is linked into the tree and is shown when the style has WS_VISIBLE.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams);
// Destroys the window and its descendants: WM_DESTROY to the window, then
// to each child (top of the z-order first), depth first.
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
// Returns the previous procedure (0 for a bad window).
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
// Default processing: WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS keep and
// give the window text; WM_CLOSE posts WM_QUIT; WM_PAINT validates;
// WM_CHAR goes on to the owner; WM_MOUSEMOVE sets the arrow pointer;
// WM_HITTEST answers HT_NORMAL (HT_TRANSPARENT for WC_STATIC windows,
// HT_ERROR when disabled); WM_CONTROLPOINTER gives back mp2; others 0.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Class name with its terminator cut to cchMax; returns the length.
LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCH pch);

// ---------------------------------------------------------------------------
// Frames

// Frame creation flags (WinCreateStdWindow).
#define FCF_TITLEBAR 0x00000001L
#define FCF_SYSMENU 0x00000002L
#define FCF_MENU 0x00000004L
#define FCF_SIZEBORDER 0x00000008L
#define FCF_MINBUTTON 0x00000010L
#define FCF_MAXBUTTON 0x00000020L
#define FCF_MINMAX 0x00000030L
#define FCF_VERTSCROLL 0x00000040L
#define FCF_HORZSCROLL 0x00000080L
#define FCF_DLGBORDER 0x00000100L
#define FCF_BORDER 0x00000200L
#define FCF_SHELLPOSITION 0x00000400L
#define FCF_TASKLIST 0x00000800L
#define FCF_NOBYTEALIGN 0x00001000L
#define FCF_NOMOVEWITHOWNER 0x00002000L
#define FCF_ICON 0x00004000L
#define FCF_ACCELTABLE 0x00008000L
#define FCF_SYSMODAL 0x00010000L
#define FCF_SCREENALIGN 0x00020000L
#define FCF_MOUSEALIGN 0x00040000L
#define FCF_HIDEBUTTON 0x01000000L
#define FCF_HIDEMAX 0x01000020L
#define FCF_AUTOICON 0x40000000L
#define FCF_STANDARD 0x0000CC3FL

// Frame styles (low word of a frame's style).
#define FS_ICON 0x00000001L
#define FS_ACCELTABLE 0x00000002L
#define FS_SHELLPOSITION 0x00000004L
#define FS_TASKLIST 0x00000008L
#define FS_NOBYTEALIGN 0x00000010L
#define FS_NOMOVEWITHOWNER 0x00000020L
#define FS_SYSMODAL 0x00000040L
#define FS_DLGBORDER 0x00000080L
#define FS_BORDER 0x00000100L
#define FS_SCREENALIGN 0x00000200L
#define FS_MOUSEALIGN 0x00000400L
#define FS_SIZEBORDER 0x00000800L
#define FS_AUTOICON 0x00001000L

// Frame control ids.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

#ifndef OS2_TOOLKIT_ONLY
// Frame geometry (pixels): the client fills the frame less its border and
// title bar. A 340 x 150 frame with title bar and dialog border has a
// client of 334 x 120. The emulation's names (OS/2 programs ask
// WinQuerySysValue or WinCalcFrameRect).
#define FRAME_CXBORDER 1      // FS_BORDER
#define FRAME_CXDLGBORDER 3   // FS_DLGBORDER
#define FRAME_CXSIZEBORDER 4  // FS_SIZEBORDER (wins over a dialog border)
#define FRAME_CYTITLEBAR 24
#endif

// The frame is class WC_FRAME; with FCF_TITLEBAR it gets a title bar WC_TITLEBAR
// (FID_TITLEBAR) showing the title, with FCF_SYSMENU a system menu WC_MENU
// (FID_SYSMENU: double click closes), with FCF_MINBUTTON/FCF_MAXBUTTON/
// FCF_HIDEBUTTON a min/max control WC_MENU (FID_MINMAX), and a client of the
// given class (FID_CLIENT, owner the frame) when pszClientClass is set.
// FCF_SHELLPOSITION places the frame where the shell puts new windows
// (size 0 until the caller sizes it). The frame is shown only when flStyle
// has WS_VISIBLE. The frame passes WM_COMMAND, WM_CONTROL, WM_HELP and
// WM_CLOSE on to its client.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG flClientStyle, HMODULE hmod, ULONG idResources, PHWND phwndClient);

// ---------------------------------------------------------------------------
// Tree, position and state

// WinQueryWindow commands.
#define QW_NEXT 0    // next lower sibling
#define QW_PREV 1    // next higher sibling
#define QW_TOP 2     // top-most child
#define QW_BOTTOM 3  // bottom-most child
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_NEXTTOP 6
#define QW_PREVTOP 7
#define QW_FRAMEOWNER 8

HWND WinQueryWindow(HWND hwnd, LONG cmd);
BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
BOOL WinIsChild(HWND hwnd, HWND hwndParent);  // hwnd is hwndParent or below it
// First child (top of the z-order first) with that id, 0 when none.
HWND WinWindowFromID(HWND hwndParent, ULONG id);
// Top-most visible, enabled window under a point of hwnd's coordinates.
HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);

// Children from the top of the z-order to the bottom, as they were when
// the enumeration began.
HENUM WinBeginEnumWindows(HWND hwnd);
HWND WinGetNextWindow(HENUM henum);
BOOL WinEndEnumWindows(HENUM henum);

// WinSetWindowPos flags.
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

struct SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
};
typedef SWP* PSWP;

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);  // (0, 0, cx, cy)
// Between windows' coordinates; HWND_DESKTOP (or 0) is the screen.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
// TRUE when the window and all its ancestors up to the desktop are shown.
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// Copies at most cchBufferMax - 1 characters and a terminator; returns the
// number copied.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

// ---------------------------------------------------------------------------
// Window words

#define QWL_USER 0
#define QWS_USER 0
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWP_PFNWP (-3)
#define QWL_HMQ (-4)

// The style bits under flMask take the values of the same bits of flData.
BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);

// ---------------------------------------------------------------------------
// Presentation parameters

#define PP_FOREGROUNDCOLOR 1L
#define PP_FOREGROUNDCOLORINDEX 2L
#define PP_BACKGROUNDCOLOR 3L
#define PP_BACKGROUNDCOLORINDEX 4L
#define PP_HILITEFOREGROUNDCOLOR 5L
#define PP_HILITEFOREGROUNDCOLORINDEX 6L
#define PP_HILITEBACKGROUNDCOLOR 7L
#define PP_HILITEBACKGROUNDCOLORINDEX 8L
#define PP_DISABLEDFOREGROUNDCOLOR 9L
#define PP_DISABLEDFOREGROUNDCOLORINDEX 10L
#define PP_DISABLEDBACKGROUNDCOLOR 11L
#define PP_DISABLEDBACKGROUNDCOLORINDEX 12L
#define PP_BORDERCOLOR 13L
#define PP_BORDERCOLORINDEX 14L
#define PP_FONTNAMESIZE 15L  // "9.WarpSans": points, a dot, the face; NUL included
#define PP_FONTHANDLE 16L
#define PP_ACTIVECOLOR 18L
#define PP_ACTIVECOLORINDEX 19L
#define PP_INACTIVECOLOR 20L
#define PP_INACTIVECOLORINDEX 21L

// WinQueryPresParam options.
#define QPF_NOINHERIT 0x0001
#define QPF_ID1COLORINDEX 0x0002
#define QPF_ID2COLORINDEX 0x0004
#define QPF_PURERGBCOLOR 0x0008

// Presentation parameters given to WinCreateWindow: cb bytes of PARAM
// records, each 8 bytes of id and size followed by its value.
struct PARAM {
  ULONG id;
  ULONG cb;
  BYTE ab[1];
};
struct PRESPARAMS {
  ULONG cb;
  PARAM aparam[1];
};
typedef PRESPARAMS* PPRESPARAMS;

// Sends WM_PRESPARAMCHANGED and repaints.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
// Looks for id1, then id2 (0 for none), on the window and, unless
// QPF_NOINHERIT, on its owner chain; returns the bytes copied.
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs);
BOOL WinRemovePresParam(HWND hwnd, ULONG id);

// ---------------------------------------------------------------------------
// Focus, activation, capture

// The focus window gets keyboard input. Moving the focus sends
// WM_SETFOCUS (FALSE) to the window losing it, WM_ACTIVATE to the frames
// when the top-level window changes, then WM_SETFOCUS (TRUE) to the new
// window; the newly active frame comes to the top.
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND WinQueryActiveWindow(HWND hwndDesktop);
// Mouse input goes to the capture window while it is set (0 releases).
BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND WinQueryCapture(HWND hwndDesktop);

// ---------------------------------------------------------------------------
// System values

#define SV_SWAPBUTTON 0
#define SV_DBLCLKTIME 1
#define SV_CXDBLCLK 2
#define SV_CYDBLCLK 3
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_ALARM 6
#define SV_CURSORRATE 9
#define SV_CXSCREEN 20  // from OS2_SCREEN (WIDTHxHEIGHT), default 1024
#define SV_CYSCREEN 21  // default 768
#define SV_CXVSCROLL 22
#define SV_CYHSCROLL 23
#define SV_CXBORDER 26
#define SV_CYBORDER 27
#define SV_CXDLGFRAME 28
#define SV_CYDLGFRAME 29
#define SV_CYTITLEBAR 30
#define SV_CXMINMAXBUTTON 33
#define SV_CYMINMAXBUTTON 34
#define SV_CYMENU 35
#define SV_CXFULLSCREEN 36
#define SV_CYFULLSCREEN 37
#define SV_CXICON 38
#define SV_CYICON 39
#define SV_CXPOINTER 40
#define SV_CYPOINTER 41
#define SV_CMOUSEBUTTONS 43
#define SV_MOUSEPRESENT 48

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

// ---------------------------------------------------------------------------
// Pointers (mouse pointers and icons)

#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_SIZE 4
#define SPTR_MOVE 5
#define SPTR_SIZENWSE 6
#define SPTR_SIZENESW 7
#define SPTR_SIZEWE 8
#define SPTR_SIZENS 9
#define SPTR_APPICON 10
#define SPTR_ICONINFORMATION 11
#define SPTR_ICONQUESTION 12
#define SPTR_ICONERROR 13
#define SPTR_ICONWARNING 14
#define SPTR_ILLEGAL 18
#define SPTR_FILE 19
#define SPTR_FOLDER 20
#define SPTR_MULTFILE 21
#define SPTR_PROGRAM 22

// WinDrawPointer options.
#define DP_NORMAL 0x0000
#define DP_HALFTONED 0x0001
#define DP_INVERTED 0x0002
#define DP_MINI 0x0004

// hmod 0 is the program: its pointer resources (see os2_register_resource).
// 0 when there is no such resource.
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
BOOL WinDestroyPointer(HPOINTER hptr);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER WinQueryPointer(HWND hwndDesktop);
// Pointer position in desktop coordinates.
BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);
BOOL WinSetPointerPos(HWND hwndDesktop, LONG x, LONG y);
BOOL WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs);

// ---------------------------------------------------------------------------
// Tracking a rectangle

#define TF_LEFT 0x0001
#define TF_TOP 0x0002
#define TF_RIGHT 0x0004
#define TF_BOTTOM 0x0008
#define TF_MOVE 0x000F
#define TF_POINTERPOS 0x0010
#define TF_GRID 0x0020
#define TF_STANDARD 0x0040
#define TF_ALLINBOUNDARY 0x0080
#define TF_VALIDATETRACKRECT 0x0100
#define TF_PARTINBOUNDARY 0x0200

struct TRACKINFO {
  LONG cxBorder;
  LONG cyBorder;
  LONG cxGrid;
  LONG cyGrid;
  LONG cxKeyboard;
  LONG cyKeyboard;
  RECTL rclTrack;  // in and out, in hwnd's coordinates
  RECTL rclBoundary;
  POINTL ptlMinTrackSize;
  POINTL ptlMaxTrackSize;
  ULONG fs;  // TF_*
};
typedef TRACKINFO* PTRACKINFO;

// Interactive: runs on the calling thread, reading pointer input from its
// queue. Pointer moves move the rectangle (kept inside the boundary with
// TF_ALLINBOUNDARY); button 1 up or Enter ends with TRUE, Escape with
// FALSE. Arrow keys move it by the keyboard step.
BOOL WinTrackRect(HWND hwnd, HPS hps, PTRACKINFO pti);

// ---------------------------------------------------------------------------
// Painting

// Presentation space of a window; what is drawn is recorded with the
// window for the display. WinBeginPaint starts the window's picture anew
// and validates it; WinGetPS adds to the current picture.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
// The window (and with fIncludeDescendants its children) gets WM_PAINT.
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeDescendants);
BOOL WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeDescendants);
BOOL WinQueryUpdateRect(HWND hwnd, PRECTL prcl);
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
// Draws text inside a rectangle with DT_* flags (os2ctl.h). cchText -1:
// NUL-terminated. With DT_QUERYEXTENT the rectangle receives the extent
// and nothing is drawn. Returns the characters drawn.
LONG WinDrawText(HPS hps, LONG cchText, PCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd);
BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore, LONG clrBack, ULONG fl);
#define DBM_NORMAL 0x0000
#define DBM_STRETCH 0x0004
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2

// ---------------------------------------------------------------------------
// Message boxes

#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_ICONQUESTION 0x0010
#define MB_ICONEXCLAMATION 0x0020
#define MB_ICONASTERISK 0x0030
#define MB_ICONHAND 0x0040
#define MB_QUERY MB_ICONQUESTION
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_INFORMATION MB_ICONASTERISK
#define MB_CRITICAL MB_ICONHAND
#define MB_ERROR MB_CRITICAL
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_HELP 0x2000
#define MB_MOVEABLE 0x4000
#define MB_NONMODAL 0x8000

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

// A real window of the platform with its buttons, owned by the calling
// thread; runs a modal loop on that thread until a button is pressed and
// returns its MBID_*.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle);

// ---------------------------------------------------------------------------
// The program's resources

#define RT_POINTER 1
#define RT_BITMAP 2

#ifndef OS2_TOOLKIT_ONLY
// The emulation's resource table, which the resource compiler fills: on
// OS/2 the resources are part of the executable.
//
// Registers an image of the program under a resource type and id: rgba is
// width x height pixels, 4 bytes each (R, G, B, A), the top row first. A
// pointer id may be registered in several sizes. Copies the pixels; the
// last registration of a size wins. Called by the program's resources
// before PM loads them.
void os2_register_resource(ULONG type, ULONG id, LONG width, LONG height, const BYTE* rgba);
#endif
