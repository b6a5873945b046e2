// The live display: one X11 window of the screen's size. Its thread redraws
// the window whenever the window system changes (or the pointer moves) and
// turns the window's mouse and keyboard events into PM input. Built
// without X11 headers, the backend never starts.
#include "display.h"

#if defined(OS2_DISPLAY_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "window_system.h"

namespace display {

namespace {

// Longest gap in milliseconds, by the X server's event times, between two presses that still make
// a double click; exactly 400 still counts.
constexpr int kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;  // pixels
// Longest sleep of the event loop. Changes in the window system and the stop flag do not wake the
// X connection, so this bounds how long they go unnoticed while the loop is idle.
constexpr int kPollMs = 30;
constexpr int kRefreshMs = 1000;  // desktop objects change without a window change

// State of the X11 backend.
struct x11_state {
  Display* dpy = nullptr;
  Window win = 0;
  Atom wm_delete = 0;
  int width = 0;
  int height = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // Compared with pm::generation() to tell whether the window shows an old picture.
  uint64_t drawn = 0;  // generation on screen
  bool dirty = true;
  std::chrono::steady_clock::time_point last_draw{};
  // Double clicks: the last button press.
  Time press_time = 0;
  unsigned press_button = 0;
  int press_x = 0, press_y = 0;
  // Keeps a third quick press from pairing with the second: four quick presses give single,
  // double, single, double.
  bool press_was_double = false;
  // X button whose next release is swallowed; 0 means none, as no X button has that number.
  unsigned skip_release = 0;
};

// X button 1 left, 2 middle, 3 right; PM button 1 left, 2 right, 3 middle.
int pm_button(unsigned x_button) {
  switch (x_button) {
    case Button1:
      return 1;
    case Button3:
      return 2;
    case Button2:
      return 3;
    default:
      return 0;
  }
}

// X counts rows down from the top, PM up from the bottom. With a height of 480, X row 0 becomes
// 479 and row 479 becomes 0.
LONG pm_y(const x11_state& s, int y) { return LONG(s.height - 1 - y); }

void redraw(x11_state& s) {
  // Read before rendering: a change made while the picture is drawn then leaves this number
  // behind, and the next pass draws again. Read afterwards, it could mark that change as shown.
  uint64_t gen = pm::generation();
  picture p = render_screen();
  // An empty picture leaves dirty, drawn and last_draw alone, so the loop tries again on its next
  // pass.
  if (p.width <= 0) return;
  // The surface uses the pixels in place, so p must outlive img. The stride of width * 4 relies on
  // rows packed without padding.
  cairo_surface_t* img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(p.pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, p.width, p.height, p.width * 4);
  cairo_surface_t* xs =
      cairo_xlib_surface_create(s.dpy, s.win, DefaultVisual(s.dpy, DefaultScreen(s.dpy)), s.width, s.height);
  cairo_t* cr = cairo_create(xs);
  cairo_set_source_surface(cr, img, 0, 0);
  // Replaces the window's pixels outright; the default operator would blend by the picture's
  // alpha.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(xs);
  cairo_surface_destroy(xs);
  cairo_surface_destroy(img);
  XFlush(s.dpy);
  s.drawn = gen;
  s.dirty = false;
  s.last_draw = std::chrono::steady_clock::now();
}

// A chr of 0 means the key has no character, and key_press then leaves out KC_CHAR.
struct key_map {
  KeySym sym;
  USHORT chr;
  USHORT vk;
};
constexpr key_map kKeys[] = {
    {XK_Return, 13, VK_NEWLINE},
    {XK_KP_Enter, 13, VK_ENTER},
    {XK_Tab, 9, VK_TAB},
    {XK_ISO_Left_Tab, 0, VK_BACKTAB},
    {XK_BackSpace, 8, VK_BACKSPACE},
    {XK_Escape, 27, VK_ESC},
    {XK_space, 32, VK_SPACE},
    {XK_Delete, 0, VK_DELETE},
    {XK_Insert, 0, VK_INSERT},
    {XK_Left, 0, VK_LEFT},
    {XK_Right, 0, VK_RIGHT},
    {XK_Up, 0, VK_UP},
    {XK_Down, 0, VK_DOWN},
    {XK_Home, 0, VK_HOME},
    {XK_End, 0, VK_END},
    {XK_Page_Up, 0, VK_PAGEUP},
    {XK_Page_Down, 0, VK_PAGEDOWN},
};

// Tries the table first, then the function keys, then the text from XLookupString, so Return or
// Tab goes out as a virtual key and not as a bare control character.
void key_press(XKeyEvent& e) {
  char buf[8] = {};
  KeySym sym = 0;
  int n = XLookupString(&e, buf, sizeof buf, &sym, nullptr);
  USHORT mods = 0;
  if (e.state & ShiftMask) mods |= KC_SHIFT;
  if (e.state & ControlMask) mods |= KC_CTRL;
  if (e.state & Mod1Mask) mods |= KC_ALT;
  for (const key_map& k : kKeys) {
    if (k.sym != sym) continue;
    USHORT vk = k.vk;
    // Shift+Tab can arrive as plain Tab with Shift held or as XK_ISO_Left_Tab; both end as
    // VK_BACKTAB without a character.
    if (vk == VK_TAB && (mods & KC_SHIFT)) vk = VK_BACKTAB;
    USHORT chr = vk == VK_BACKTAB ? 0 : k.chr;
    pm::input_char(USHORT(mods | KC_VIRTUALKEY | (chr ? KC_CHAR : 0)), chr, vk, UCHAR(e.keycode));
    return;
  }
  if (sym >= XK_F1 && sym <= XK_F12) {
    // Both sets of function key codes run in sequence, so XK_F3 becomes VK_F1 + 2.
    pm::input_char(USHORT(mods | KC_VIRTUALKEY), 0, USHORT(VK_F1 + (sym - XK_F1)), UCHAR(e.keycode));
    return;
  }
  // Modifier keys pressed alone yield no text and send nothing. The cast through unsigned char
  // keeps a byte such as 0xE9 from being sign-extended to 0xFFE9.
  if (n == 1) pm::input_char(USHORT(mods | KC_CHAR), USHORT(static_cast<unsigned char>(buf[0])), 0, UCHAR(e.keycode));
}

void button_press(x11_state& s, XButtonEvent& e) {
  int b = pm_button(e.button);
  // X reports wheel steps as presses of buttons 4 and 5. pm_button gives 0 for them, so they must
  // be handled before that test; it also makes handle ignore their releases.
  if (e.button == Button4 || e.button == Button5) {  // the wheel
    pm::input_mouse_move(e.x, pm_y(s, e.y));
    pm::input_mouse_wheel(e.button == Button4 ? 1 : -1);
    return;
  }
  if (b == 0) return;
  pm::input_mouse_move(e.x, pm_y(s, e.y));
  // A press at 1400 ms, 4 pixels from one at 1000 ms, is a double click; at 1401 ms or 5 pixels it
  // is a new single click. The first press never matches, since press_button starts at 0.
  bool again = e.button == s.press_button && !s.press_was_double && e.time - s.press_time <= Time(kDoubleClickMs) &&
               std::abs(e.x - s.press_x) <= kDoubleClickSlop && std::abs(e.y - s.press_y) <= kDoubleClickSlop;
  s.press_button = e.button;
  s.press_time = e.time;
  s.press_x = e.x;
  s.press_y = e.y;
  s.press_was_double = again;
  if (again) {
    // The second press of a double click: a click with WM_BUTTONxDBLCLK
    // after it; the release that follows is already part of it.
    pm::input_mouse_double_click(b);
    s.skip_release = e.button;
  } else {
    pm::input_mouse_button(b, true);
  }
}

void handle(x11_state& s, XEvent& e) {
  switch (e.type) {
    case Expose:
      s.dirty = true;
      break;
    case MotionNotify:
      pm::input_mouse_move(e.xmotion.x, pm_y(s, e.xmotion.y));
      // The pointer is part of the drawn picture, so a move needs a redraw even if the generation
      // stays the same.
      s.dirty = true;
      break;
    case ButtonPress:
      button_press(s, e.xbutton);
      break;
    case ButtonRelease:
      // The double click sent by button_press already included this release; passing it on would
      // give PM a button-up without its button-down.
      if (e.xbutton.button == s.skip_release) {
        s.skip_release = 0;
        break;
      }
      if (int b = pm_button(e.xbutton.button)) {
        // The position goes first, so the release counts where it happened even if no motion event
        // came before it.
        pm::input_mouse_move(e.xbutton.x, pm_y(s, e.xbutton.y));
        pm::input_mouse_button(b, false);
      }
      break;
    case KeyPress:
      key_press(e.xkey);
      break;
    case ClientMessage:
      // The window manager only asks here; the window stays until the close handler acts.
      if (Atom(e.xclient.data.l[0]) == s.wm_delete) {
        if (close_handler fn = closing()) fn();
      }
      break;
    case DestroyNotify:
      // Destroyed by another client (no window manager to ask us first).
      if (e.xdestroywindow.window == s.win) {
        // Stops event_loop from drawing into a window that is gone; the connection itself stays
        // open.
        s.win = 0;
        if (close_handler fn = closing()) fn();
      }
      break;
    default:
      break;
  }
}

// Empties the event queue before drawing, so a burst of pointer moves costs one redraw instead of
// one per event.
void event_loop(x11_state& s) {
  while (!s.stopping.load()) {
    while (XPending(s.dpy)) {
      XEvent e;
      XNextEvent(s.dpy, &e);
      handle(s, e);
    }
    auto since = std::chrono::steady_clock::now() - s.last_draw;
    bool due = s.dirty || pm::generation() != s.drawn || since > std::chrono::milliseconds(kRefreshMs);
    if (s.win && due) redraw(s);
    // Wakes early when the X connection has data; otherwise the timeout brings the loop round to
    // check the generation and the stop flag.
    pollfd fd{ConnectionNumber(s.dpy), POLLIN, 0};
    ::poll(&fd, 1, kPollMs);
  }
}

// A request on a window another client destroyed fails; that is no
// reason to end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A cursor without pixels: the screen draws PM's own pointer shape.
Cursor invisible_cursor(Display* dpy, Window win) {
  // One bit per pixel, 8 by 8. The bitmap serves as both shape and mask, and a mask of zeros lets
  // nothing show.
  char none[8] = {};
  Pixmap blank = XCreateBitmapFromData(dpy, win, none, 8, 8);
  XColor black{};
  Cursor c = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
  XFreePixmap(dpy, blank);
  return c;
}

// Expects open, then run, then stop. Window setup is complete before run starts the thread, which
// then handles events and drawing over the same connection.
class x11_backend : public backend {
 public:
  ~x11_backend() override { stop(); }
  const char* name() const override { return "x11"; }

  // Calling it again while connected succeeds without a second window. With no server it gives up
  // after 20 attempts and 19 waits of 100 ms, about two seconds.
  bool open() override {
    if (s_.dpy) return true;
    // A server that is busy may refuse a connection for a moment.
    for (int attempt = 0; attempt < 20 && !s_.dpy; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      s_.dpy = XOpenDisplay(nullptr);
    }
    if (!s_.dpy) {
      const char* name = std::getenv("DISPLAY");
      std::fprintf(stderr, "display: cannot open the X display \"%s\"; running headless\n", name ? name : "");
      return false;
    }
    // The handler applies to the whole process; Xlib's default one would exit it.
    XSetErrorHandler(ignore_x_error);
    s_.width = int(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
    s_.height = int(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
    int screen = DefaultScreen(s_.dpy);
    s_.win = XCreateSimpleWindow(s_.dpy, RootWindow(s_.dpy, screen), 0, 0, unsigned(s_.width), unsigned(s_.height), 0,
                                 BlackPixel(s_.dpy, screen), BlackPixel(s_.dpy, screen));
    XStoreName(s_.dpy, s_.win, "OS/2 Presentation Manager");
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    // Equal minimum and maximum ask the window manager for a fixed size, which pm_y and redraw
    // count on, as width and height are not updated later.
    hints.min_width = hints.max_width = s_.width;
    hints.min_height = hints.max_height = s_.height;
    XSetWMNormalHints(s_.dpy, s_.win, &hints);
    s_.wm_delete = XInternAtom(s_.dpy, "WM_DELETE_WINDOW", False);
    // Opting in makes the window manager send a ClientMessage on close instead of cutting the
    // connection.
    XSetWMProtocols(s_.dpy, s_.win, &s_.wm_delete, 1);
    // StructureNotifyMask is what delivers DestroyNotify to handle. The events are selected before
    // the window is mapped, so the first Expose is not missed.
    XSelectInput(
        s_.dpy, s_.win,
        ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask);
    XDefineCursor(s_.dpy, s_.win, invisible_cursor(s_.dpy, s_.win));
    XMapWindow(s_.dpy, s_.win);
    XFlush(s_.dpy);
    return true;
  }

  void run() override {
    // Does nothing before a successful open or while a thread is already held, as assigning over a
    // joinable std::thread would end the process.
    if (!s_.dpy || s_.thread.joinable()) return;
    s_.stopping = false;
    s_.thread = std::thread([this] { event_loop(s_); });
  }

  void stop() override {
    // Makes a repeated stop harmless, so the destructor can call it after an explicit one.
    if (!s_.dpy) return;
    s_.stopping = true;
    if (s_.thread.joinable()) {
      if (s_.thread.get_id() == std::this_thread::get_id())
        s_.thread.detach();
      else
        s_.thread.join();
    }
    XCloseDisplay(s_.dpy);
    // Marks the backend closed, which lets open connect afresh.
    s_.dpy = nullptr;
  }

 private:
  x11_state s_;
};

}  // namespace

std::unique_ptr<backend> make_x11() { return std::make_unique<x11_backend>(); }

}  // namespace display

#else

namespace display {

namespace {
// Keeps the same name and factory function, so code that asks for the backend needs no conditional
// of its own; open reports failure.
class no_x11_backend : public backend {
 public:
  const char* name() const override { return "x11"; }
  bool open() override { return false; }
  void run() override {}
  void stop() override {}
};
}  // namespace

std::unique_ptr<backend> make_x11() { return std::make_unique<no_x11_backend>(); }

}  // namespace display

#endif
