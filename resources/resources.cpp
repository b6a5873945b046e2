// Pictures of the program's resources. Each is drawn into an RGBA canvas
// from a few shapes; the bitmap keeps to a 16-colour palette, as a 4-bit
// bitmap would.
#include "resources/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include <os2.h>

namespace {

struct rgba {
  BYTE r, g, b, a;
};

constexpr rgba clear = {0, 0, 0, 0};
constexpr rgba black = {0, 0, 0, 255};
constexpr rgba white = {255, 255, 255, 255};

// The 16 colours of the bitmap.
constexpr rgba palette[16] = {
    {0, 0, 0, 255},       {0, 0, 128, 255},     {0, 128, 0, 255},     {0, 128, 128, 255},
    {128, 0, 0, 255},     {128, 0, 128, 255},   {128, 128, 0, 255},   {204, 204, 204, 255},
    {128, 128, 128, 255}, {0, 0, 255, 255},     {0, 255, 0, 255},     {0, 255, 255, 255},
    {255, 0, 0, 255},     {255, 0, 255, 255},   {255, 255, 0, 255},   {255, 255, 255, 255},
};

// A canvas with y growing downwards; rows are stored top row first.
class canvas {
 public:
  canvas(LONG width, LONG height) : width_(width), height_(height), pixels_(width * height, clear) {}

  void set(LONG x, LONG y, rgba colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[y * width_ + x] = colour;
  }
  // Fills [x0, x1) x [y0, y1).
  void fill(LONG x0, LONG y0, LONG x1, LONG y1, rgba colour) {
    for (LONG y = y0; y < y1; ++y)
      for (LONG x = x0; x < x1; ++x) set(x, y, colour);
  }
  void frame(LONG x0, LONG y0, LONG x1, LONG y1, rgba colour) {
    fill(x0, y0, x1, y0 + 1, colour);
    fill(x0, y1 - 1, x1, y1, colour);
    fill(x0, y0, x0 + 1, y1, colour);
    fill(x1 - 1, y0, x1, y1, colour);
  }
  void disc(double cx, double cy, double radius, rgba colour) {
    for (LONG y = 0; y < height_; ++y)
      for (LONG x = 0; x < width_; ++x) {
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        if (dx * dx + dy * dy <= radius * radius) set(x, y, colour);
      }
  }
  void register_as(ULONG type, ULONG id) const {
    os2_register_resource(type, id, width_, height_, reinterpret_cast<const BYTE*>(pixels_.data()));
  }

 private:
  LONG width_;
  LONG height_;
  std::vector<rgba> pixels_;
};
static_assert(sizeof(rgba) == 4, "pixels are 4 bytes");

LONG scaled(LONG size, double fraction) { return static_cast<LONG>(std::lround(size * fraction)); }

// A blue package with a yellow arrow pointing into it.
void draw_installer_icon(LONG size) {
  canvas c(size, size);
  const rgba box = {40, 80, 200, 255};
  const rgba lid = {90, 130, 230, 255};
  const rgba arrow = {250, 210, 30, 255};
  LONG left = scaled(size, 0.12), right = size - left;
  LONG top = scaled(size, 0.45), bottom = size - scaled(size, 0.06);
  c.fill(left, top, right, bottom, box);
  c.fill(left, top, right, top + std::max<LONG>(1, scaled(size, 0.12)), lid);
  c.frame(left, top, right, bottom, black);
  LONG mid = size / 2;
  LONG shaft = std::max<LONG>(1, scaled(size, 0.10));
  c.fill(mid - shaft, scaled(size, 0.04), mid + shaft, scaled(size, 0.40), arrow);
  LONG head = scaled(size, 0.22);
  for (LONG row = 0; row < head; ++row) {
    LONG half = head - row;
    c.fill(mid - half, scaled(size, 0.36) + row, mid + half, scaled(size, 0.36) + row + 1, arrow);
  }
  c.register_as(RT_POINTER, resource_installer_icon);
}

// A sheet of paper with a folded corner and a few lines of text.
void draw_file_icon() {
  const LONG size = 40;
  canvas c(size, size);
  c.fill(8, 3, 32, 37, white);
  c.frame(8, 3, 32, 37, black);
  for (LONG i = 0; i < 8; ++i) c.fill(32 - 8 + i, 3, 32, 3 + i, clear);
  for (LONG i = 0; i < 8; ++i) c.set(24 + i, 3 + i, black);
  c.fill(24, 3, 25, 11, black);
  c.fill(24, 10, 32, 11, black);
  for (LONG y = 15; y < 34; y += 4) c.fill(12, y, 28, y + 1, rgba{100, 100, 100, 255});
  c.register_as(RT_POINTER, resource_file_icon);
}

// A yellow folder with its tab.
void draw_folder_icon() {
  const LONG size = 40;
  canvas c(size, size);
  const rgba back = {220, 170, 30, 255};
  const rgba front = {250, 210, 60, 255};
  c.fill(3, 8, 18, 13, back);
  c.frame(3, 8, 18, 13, black);
  c.fill(3, 12, 37, 34, back);
  c.fill(5, 16, 37, 34, front);
  c.frame(3, 12, 37, 34, black);
  c.fill(5, 16, 37, 17, black);
  c.register_as(RT_POINTER, resource_folder_icon);
}

// The side picture of the installer's pages: a night-blue band darkening
// downwards, a moon, stars and three stacked disks.
void draw_side_bitmap() {
  const LONG width = 100, height = 275;
  canvas c(width, height);
  for (LONG y = 0; y < height; ++y) {
    const rgba& band = y < 90 ? palette[9] : y < 180 ? palette[1] : palette[0];
    c.fill(0, y, width, y + 1, band);
  }
  c.disc(72, 32, 14, palette[14]);
  c.disc(78, 27, 12, palette[9]);
  const LONG stars[][2] = {{12, 14}, {30, 40}, {50, 12}, {20, 70}, {88, 66}, {44, 84}, {8, 110}, {92, 120}};
  for (const auto& s : stars) {
    c.set(s[0], s[1], palette[15]);
    c.set(s[0] + 1, s[1], palette[7]);
    c.set(s[0], s[1] + 1, palette[7]);
  }
  for (LONG k = 0; k < 3; ++k) {
    LONG top = 150 + k * 38;
    c.fill(22, top, 78, top + 32, palette[8]);
    c.fill(24, top + 2, 76, top + 30, palette[7]);
    c.fill(34, top + 4, 66, top + 14, palette[15]);
    c.fill(42, top + 20, 58, top + 30, palette[0]);
    c.frame(22, top, 78, top + 32, palette[0]);
  }
  c.fill(0, height - 4, width, height, palette[3]);
  c.register_as(RT_BITMAP, resource_side_bitmap);
}

}  // namespace

void resources_register() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (LONG size : {16, 20, 32, 40}) draw_installer_icon(size);
    draw_file_icon();
    draw_folder_icon();
    draw_side_bitmap();
  });
}
