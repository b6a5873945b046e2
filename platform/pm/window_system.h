// The window system's inside, for the standard controls, the display and
// the simulated user. Product code never includes this header.
//
// Rules for a control class:
// - Register it once with PM_SYSTEM_CLASS at namespace scope of its file;
//   every system class is known before the first window is created.
// - Its procedure runs on the thread that owns the window, never with a
//   lock of the window system held, so it may call any Win* function.
// - Keep the control's state with make_state<T>(hwnd) (on WM_CREATE) and
//   state_of<T>(hwnd); it is released after WM_DESTROY went to the window
//   and its children. QWL_USER stays free for the application.
// - Paint in WM_PAINT with WinBeginPaint / Gpi* / WinDrawText /
//   WinEndPaint; what is drawn is the window's picture for the display.
//   Ask for a repaint with invalidate(hwnd).
#pragma once

#include <os2.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// Class names. The standard classes are known by their atoms, the WC_* of
// os2ctl.h, and code of the window system names and compares a standard
// class only by its atom. An atom stands for the class name "#" and its low
// word in decimal (WC_CONTAINER, 0xFFFF0025, is #37), as WinQueryClassName
// gives it.

// The atom of the standard class with that number.
inline PCSZ class_atom(USHORT number) { return reinterpret_cast<PCSZ>(uintptr_t{0xFFFF0000u} | number); }

// A class name as the API takes it: a text, or an atom.
inline std::string class_text(PCSZ name) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(name);
  if ((value >> 16) == 0xFFFF) return "#" + std::to_string(value & 0xFFFF);
  return name ? std::string(name) : std::string();
}

// The class name is that of cls (an atom or a text), or of one of classes.
inline bool is_class(std::string_view name, PCSZ cls) { return name == class_text(cls); }
inline bool is_class(std::string_view name, std::initializer_list<PCSZ> classes) {
  return std::any_of(classes.begin(), classes.end(), [&](PCSZ cls) { return is_class(name, cls); });
}

// ---------------------------------------------------------------------------
// System classes

struct system_class {
  // window_bytes: bytes of window words; at least a pointer's worth so
  // that QWL_USER holds a pointer.
  system_class(PCSZ name, PFNWP proc, ULONG class_style, ULONG window_bytes);
};
#define PM_SYSTEM_CLASS(var, name, proc, style, bytes) \
  static const pm::system_class var { name, proc, style, bytes }

// ---------------------------------------------------------------------------
// Per-window state of a control

using state_release = void (*)(void*);
// Replaces the window's state (releasing the old one); false for a bad
// window. The state is released when the window's record goes.
bool set_state(HWND hwnd, void* state, state_release release);
void* state(HWND hwnd);

template <typename T>
T* make_state(HWND hwnd) {
  T* t = new T();
  if (!set_state(hwnd, t, [](void* p) { delete static_cast<T*>(p); })) {
    delete t;
    return nullptr;
  }
  return t;
}
template <typename T>
T* state_of(HWND hwnd) {
  return static_cast<T*>(state(hwnd));
}

// ---------------------------------------------------------------------------
// Queries without messages (any thread)

// Real handle for HWND_DESKTOP / HWND_OBJECT, the handle itself otherwise;
// 0 when it names no window.
HWND resolve(HWND hwnd);
std::string class_of(HWND hwnd);
inline bool is_class(HWND hwnd, PCSZ cls) { return is_class(class_of(hwnd), cls); }
std::string text_of(HWND hwnd);  // the text as the window record keeps it
ULONG style_of(HWND hwnd);
bool owned_by_caller(HWND hwnd);  // the window belongs to the calling thread
// Colour index of a PP_*COLORINDEX parameter on the window or its owner
// chain, or fallback.
LONG color_param(HWND hwnd, ULONG pp_index, LONG fallback);
// PP_FONTNAMESIZE of the window or its owner chain, else "9.WarpSans".
std::string font_param(HWND hwnd);
// Rectangle in desktop coordinates.
RECTL desktop_rect(HWND hwnd);

// ---------------------------------------------------------------------------
// Fonts (cairo with DejaVu Sans standing in for WarpSans), colours, images

struct font {
  std::string face = "DejaVu Sans";
  double pixel_size = 12;  // em size in pixels (points * 4 / 3)
  bool bold = false;
};
font font_from_name(const std::string& name);  // "9.WarpSans", "10.Helv Bold"
struct font_metrics {
  LONG ascent;   // pixels above the baseline
  LONG descent;  // pixels below it (positive)
  LONG height;   // ascent + descent
  LONG average_width;
};
font_metrics metrics(const font& f);
LONG text_width(const font& f, const char* text, LONG length);

uint32_t color_rgb(LONG index);  // 0xRRGGBB of a colour index

struct image {
  LONG width = 0;
  LONG height = 0;
  std::vector<BYTE> rgba;  // top row first
};
// The pointer's image nearest to size (0: the largest), or nullptr.
const image* pointer_image(HPOINTER pointer, LONG size);
const image* bitmap_image(HBITMAP bitmap);
// The SPTR_* of a system pointer (WinQuerySysPointer), 0 for any other.
LONG system_pointer_id(HPOINTER pointer);

// ---------------------------------------------------------------------------
// Pictures: what a window painted, in its own coordinates
//
// Drawing a snapshot: a window's picture first, then its children from the
// bottom of the z-order to the top (children lists are top first), each
// clipped to its own rectangle and its ancestors'; hidden windows and
// their subtrees are skipped. Colours are indexes for color_rgb
// (CLR_DEFAULT in back_color: no fill). Points are pixel centres with the
// origin at the window's lower-left corner, y up:
// - line: a to b, both ends included, width 1;
// - box: corners a and b included; outline in color (DRO_OUTLINE) and/or
//   filled with back_color (DRO_FILL);
// - fill: rect, left/bottom included, right/top excluded;
// - text: with in_rect, text laid out in rect by the DT_* flags (left/top
//   by default, DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM, DT_WORDBREAK,
//   DT_MNEMONIC), background filled when back_color is set; otherwise its
//   baseline starts at a. font is a PP_FONTNAMESIZE name for font_from_name;
// - bitmap / pointer: the image of handle scaled into rect (pointer images
//   from pointer_image, or a drawing of system_pointer_id's shape).

enum class draw_kind { line, box, text, fill, bitmap, pointer };
struct draw_op {
  draw_kind kind;
  LONG color = CLR_BLACK;         // colour index (line, box outline, text)
  LONG back_color = CLR_DEFAULT;  // fill of a box, text background
  POINTL a{};                     // line start, box corner, text baseline start
  POINTL b{};                     // line end, other box corner
  RECTL rect{};                   // fill, text rectangle (with flags), image area
  ULONG flags = 0;                // DRO_* for a box, DT_* for text, DP_* for a pointer
  ULONG handle = 0;               // HBITMAP or HPOINTER
  std::string text;
  std::string font;      // font name for text
  bool in_rect = false;  // text laid out in rect with flags (WinDrawText)
};

struct window_view {
  HWND hwnd = 0;
  std::string class_name;
  USHORT id = 0;
  std::string text;
  ULONG style = 0;
  RECTL in_parent{};  // position and size in the parent
  RECTL on_desktop{};
  bool visible = false;  // the window's own WS_VISIBLE
  bool enabled = true;
  LONG fore = CLR_DEFAULT;  // colour parameters (CLR_DEFAULT: none set)
  LONG back = CLR_DEFAULT;
  std::string font;
  HPOINTER icon = 0;
  std::vector<draw_op> picture;
  std::vector<window_view> children;  // top of the z-order first
};
// The desktop with every window below it (the object window's tree is
// left out unless with_object).
window_view snapshot(bool with_object = false);
// The view of hwnd within tree, or nullptr.
const window_view* find_view(const window_view& tree, HWND hwnd);
// Grows whenever a window changes in a way the display shows.
uint64_t generation();
bool wait_generation(uint64_t seen, int timeout_ms);
// Current mouse pointer shape (WinSetPointer) and position.
HPOINTER current_pointer();

// Top-level windows (children of the desktop) shown, hidden and destroyed,
// for the transcript. Called on the window's thread without a lock held,
// after the change (before it, for destroyed), with the window's text.
enum class window_event { shown, hidden, destroyed };
using window_observer = void (*)(window_event event, HWND hwnd, const std::string& text);
void set_window_observer(window_observer fn);

// ---------------------------------------------------------------------------
// Input (display, simulated user, tests). Desktop coordinates.

void input_mouse_move(LONG x, LONG y);
// button 1..3; delivered to the window under the pointer (or the capture
// window, or the window that got the button down until it is released).
void input_mouse_button(int button, bool down);
void input_mouse_double_click(int button);
// The mouse wheel turned by notches (positive: away from the user): the
// window under the pointer gets WM_VSCROLL, three lines a notch.
void input_mouse_wheel(int notches);
// For a live display: a button event at a time in milliseconds; a second
// down within SV_DBLCLKTIME and SV_CXDBLCLK of the first becomes
// WM_BUTTONxDBLCLK.
void input_mouse_press(int button, bool down, ULONG time_ms);
// WM_CHAR to the focus window's queue: key down only.
void input_char(USHORT flags, USHORT chr, USHORT vkey, UCHAR scan = 0);

// Pointer and keyboard input that a thread took from the system queue,
// called on that thread just before its WinDispatchMsg hands it to the
// window (dispatched false) and once the window procedure returned
// (dispatched true), with no lock held. The record mode's view of what a
// person did.
using input_observer = void (*)(const QMSG& msg, bool dispatched);
void set_input_observer(input_observer fn);

// Top-most visible, enabled window under a desktop point, 0 for none.
HWND window_at(LONG x, LONG y);

// ---------------------------------------------------------------------------
// Threads

// Runs fn on the thread that owns the window while the caller waits
// (directly when that is the caller). false for a bad window or a gone
// queue.
bool run_on_owner(HWND hwnd, const std::function<void()>& fn);
// Every queue is empty, no send is pending and every thread is waiting
// for messages or has taken none.
bool all_idle();
bool wait_idle(int timeout_ms);
// Some thread has waited for messages: the program has reached a message
// loop (before that, a thread busy in its start-up code looks idle).
bool loop_started();
// Waits up to timeout_ms for loop_started().
bool wait_loop_started(int timeout_ms);
// Some queue has a timer running (WinStartTimer).
bool timers_running();
// A thread with a queue is busy with code of its own: it took a message
// and is not waiting for the next, or no thread has reached a message loop
// yet (start-up code, such as a first page, still runs).
bool thread_busy();

// ---------------------------------------------------------------------------
// Test actions of controls ("select" an item, "open" a record, ...):
// run on the window's thread by os2test.

using test_action = bool (*)(HWND hwnd, const char* argument);
void register_test_action(PCSZ class_name, PCSZ action, test_action fn);
test_action find_test_action(const std::string& class_name, const std::string& action);
#define PM_TEST_ACTION(var, class_name, action, fn) \
  static const bool var = (pm::register_test_action(class_name, action, fn), true)

// Invalidate the whole window (repaint at the next WM_PAINT).
inline void invalidate(HWND hwnd) { WinInvalidateRect(hwnd, nullptr, FALSE); }

}  // namespace pm
