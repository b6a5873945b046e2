// PNG files of rendered pictures, through cairo's PNG support.
#include <cairo.h>

#include <cstdlib>
#include <cstring>

#include "display.h"

namespace display {

namespace {

// Moves pictures between memory and PNG files and compares them. A picture's 0xAARRGGBB words have
// the layout of cairo's ARGB32, so write_png copies rows into a surface and read_png copies them
// back without converting pixels. The screenshot functions feed a fresh rendering to write_png.
// Each surface is destroyed on success and failure alike.
cairo_surface_t* surface_of(const picture& image) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height; ++y) {
    // Copied row by row because cairo's stride may be longer than width * 4 bytes.
    std::memcpy(data + size_t(y) * size_t(stride), &image.pixels[size_t(y) * size_t(image.width)],
                size_t(image.width) * 4);
  }
  cairo_surface_mark_dirty(s);
  return s;
}

int channel(uint32_t v, int shift) { return int((v >> shift) & 0xFF); }

}  // namespace

bool write_png(const picture& image, const std::string& host_path) {
  // surface_of trusts these sizes when it copies, so a pixel vector that does not match width *
  // height must stop here.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height)) {
    return false;
  }
  cairo_surface_t* s = surface_of(image);
  bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_write_to_png(s, host_path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool read_png(const std::string& host_path, picture* out) {
  if (!out) return false;
  cairo_surface_t* png = cairo_image_surface_create_from_png(host_path.c_str());
  bool ok = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    // Whatever format the file gave, read it back as ARGB32.
    int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_surface(cr, png, 0, 0);
    // SOURCE replaces the destination, alpha included, instead of blending the image over the new
    // surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    out->width = w;
    out->height = h;
    out->pixels.resize(size_t(w) * size_t(h));
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
      std::memcpy(&out->pixels[size_t(y) * size_t(w)], data + size_t(y) * size_t(stride), size_t(w) * 4);
    }
    cairo_surface_destroy(s);
  }
  cairo_surface_destroy(png);
  return ok;
}

// A pixel counts once however many channels differ, alpha being one of them. With tolerance 8,
// FF102030 against FF182030 is equal (difference 8), while FF192030 counts (difference 9).
long count_differences(const picture& a, const picture& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  long n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift : {0, 8, 16, 24}) {
      if (std::abs(channel(a.pixels[i], shift) - channel(b.pixels[i], shift)) > tolerance) {
        ++n;
        break;
      }
    }
  }
  return n;
}

bool screenshot(const std::string& host_path) { return write_png(render_screen(), host_path); }

bool screenshot_window(HWND hwnd, const std::string& host_path) { return write_png(render_window(hwnd), host_path); }

}  // namespace display
