// The display: one renderer of the emulated screen (desktop, windows in
// z-order, the pictures their procedures painted, the mouse pointer) and
// the backends that show it: a live X11 window or headless (screenshots
// only). Platform code only.
#pragma once

#include <os2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace display {

// ---------------------------------------------------------------------------
// Rendering

// 0xAARRGGBB pixels, top row first.
struct picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct render_options {
  bool pointer = true;          // the mouse pointer at its position
  bool desktop_objects = true;  // the Workplace Shell's desktop icons
};

// The whole screen (OS2_SCREEN's size) as the window system holds it now.
picture render_screen(const render_options& options = {});
// One window with its children, at its own size; an empty picture for a
// window that does not exist.
picture render_window(HWND hwnd, const render_options& options = {});

// ---------------------------------------------------------------------------
// PNG files (host paths)

bool write_png(const picture& image, const std::string& host_path);
bool read_png(const std::string& host_path, picture* out);
// Pixels whose colour differs by more than tolerance in some channel;
// -1 when the sizes differ.
long count_differences(const picture& a, const picture& b, int tolerance);

bool screenshot(const std::string& host_path);
bool screenshot_window(HWND hwnd, const std::string& host_path);

// ---------------------------------------------------------------------------
// Backends

class backend {
 public:
  virtual ~backend() = default;
  virtual const char* name() const = 0;
  // Opens what the backend shows the screen in (no thread yet); false when
  // the backend cannot run here.
  virtual bool open() = 0;
  // Starts showing the screen (the backend's thread, if it has one).
  virtual void run() = 0;
  virtual void stop() = 0;
};
std::unique_ptr<backend> make_headless();
std::unique_ptr<backend> make_x11();

// Called (on the display's thread) when the person closes the live window.
using close_handler = void (*)();

// Opens the process's display from OS2_DISPLAY ("x11", "headless"; x11
// when DISPLAY is set, else headless), starting no thread: x11 connects to
// its display and makes its window, or falls back to headless when it
// cannot. Returns the mode. Later calls return the open mode.
std::string open(close_handler on_close = nullptr);
// Starts showing the open display; later calls do nothing.
void run();
void stop();
// "x11", "headless", or "" before start.
std::string mode();
close_handler closing();

}  // namespace display
