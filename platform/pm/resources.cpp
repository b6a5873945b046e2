// The program's pointer and bitmap resources and the system pointers.
//
// Handles: system pointers 0x1000 + SPTR_*, loaded pointers 0x20000 + n,
// bitmaps 0x30000 + n.
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "ws_internal.h"

namespace pm {

namespace {

// Keeps images registered by resource type and id, and hands out numbered handles to copies of
// them. os2_register_resource fills the table; WinLoadPointer and load_bitmap look an id up there
// and append what they find to a list, whose index plus a base is the handle. The image lookups
// and the destroy calls turn a handle back into its index and check it against that list. The
// lists only grow, so a handle number is not given out twice. One lock in the table guards them
// all.
constexpr HPOINTER system_pointer_base = 0x1000;
constexpr HPOINTER pointer_base = 0x20000;
constexpr HBITMAP bitmap_base = 0x30000;

struct resource_table {
  std::mutex lock;
  std::map<std::pair<ULONG, ULONG>, std::vector<image>> images;  // (type, id) -> sizes
  std::vector<std::vector<image>> pointers;                      // loaded pointers, by handle - base
  std::vector<image> bitmaps;
  std::vector<bool> bitmap_live;
};

resource_table& table() {
  static resource_table* t = new resource_table;
  return *t;
}

}  // namespace

// A size of 0 or less picks the widest image, otherwise the one whose width is nearest; a tie
// keeps the one earlier in the list. With widths 16 and 32, a size of 40 gives 32, and 24 gives
// whichever was registered first. A destroyed pointer has no images left and gives null.
const image* pointer_image(HPOINTER pointer, LONG size) {
  resource_table& t = table();
  std::lock_guard<std::mutex> lk(t.lock);
  if (pointer < pointer_base || pointer - pointer_base >= t.pointers.size()) return nullptr;
  const auto& sizes = t.pointers[pointer - pointer_base];
  const image* best = nullptr;
  for (const image& im : sizes) {
    if (!best) {
      best = &im;
      continue;
    }
    if (size <= 0) {
      if (im.width > best->width) best = &im;
    } else if (std::abs(im.width - size) < std::abs(best->width - size)) {
      best = &im;
    }
  }
  return best;
}

LONG system_pointer_id(HPOINTER pointer) {
  if (pointer > system_pointer_base + SPTR_ARROW - 1 && pointer <= system_pointer_base + SPTR_PROGRAM)
    return LONG(pointer - system_pointer_base);
  return 0;
}

const image* bitmap_image(HBITMAP bitmap) {
  resource_table& t = table();
  std::lock_guard<std::mutex> lk(t.lock);
  if (bitmap < bitmap_base || bitmap - bitmap_base >= t.bitmaps.size()) return nullptr;
  if (!t.bitmap_live[bitmap - bitmap_base]) return nullptr;
  return &t.bitmaps[bitmap - bitmap_base];
}

HBITMAP load_bitmap(ULONG id, LONG width, LONG height) {
  resource_table& t = table();
  std::lock_guard<std::mutex> lk(t.lock);
  auto it = t.images.find({RT_BITMAP, id});
  if (it == t.images.end() || it->second.empty()) return 0;
  // The size added last is the source; registering an existing size again does not move it to the
  // end.
  image im = it->second.back();
  if (width > 0 && height > 0 && (width != im.width || height != im.height)) {
    // Nearest-neighbour scaling to the asked size.
    image s;
    s.width = width;
    s.height = height;
    s.rgba.resize(size_t(width) * size_t(height) * 4);
    for (LONG yy = 0; yy < height; ++yy) {
      for (LONG xx = 0; xx < width; ++xx) {
        // Rounding down keeps sx and sy inside the source: widening 2 pixels to 4 reads columns 0,
        // 0, 1, 1.
        size_t sx = size_t(xx) * size_t(im.width) / size_t(width);
        size_t sy = size_t(yy) * size_t(im.height) / size_t(height);
        for (int c = 0; c < 4; ++c) {
          s.rgba[(size_t(yy) * size_t(width) + size_t(xx)) * 4 + size_t(c)] =
              im.rgba[(sy * size_t(im.width) + sx) * 4 + size_t(c)];
        }
      }
    }
    im = std::move(s);
  }
  t.bitmaps.push_back(std::move(im));
  t.bitmap_live.push_back(true);
  return bitmap_base + HBITMAP(t.bitmaps.size() - 1);
}

bool delete_bitmap(HBITMAP bitmap) {
  resource_table& t = table();
  std::lock_guard<std::mutex> lk(t.lock);
  if (bitmap < bitmap_base || bitmap - bitmap_base >= t.bitmaps.size()) return false;
  if (!t.bitmap_live[bitmap - bitmap_base]) return false;
  t.bitmap_live[bitmap - bitmap_base] = false;
  // Swapping with an empty vector releases the memory, which clear() need not do; the slot itself
  // stays so that later handles keep their index.
  std::vector<BYTE>().swap(t.bitmaps[bitmap - bitmap_base].rgba);  // its pixels go
  return true;
}

}  // namespace pm

using namespace pm;

void os2_register_resource(ULONG type, ULONG id, LONG width, LONG height, const BYTE* rgba) {
  // Bad sizes are dropped without an error; the limit holds one image to 4096 * 4096 * 4 bytes, 64
  // MiB.
  if (width <= 0 || height <= 0 || !rgba || width > 4096 || height > 4096) return;
  resource_table& t = table();
  std::lock_guard<std::mutex> lk(t.lock);
  auto& sizes = t.images[{type, id}];
  image im;
  im.width = width;
  im.height = height;
  im.rgba.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
  for (image& old : sizes) {
    if (old.width == width && old.height == height) {
      old = std::move(im);
      return;
    }
  }
  sizes.push_back(std::move(im));
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres) {
  if (hmod != 0) {
    set_error(PMERR_RESOURCE_NOT_FOUND);
    return 0;
  }
  resource_table& t = table();
  std::lock_guard<std::mutex> lk(t.lock);
  auto it = t.images.find({RT_POINTER, idres});
  if (it == t.images.end() || it->second.empty()) {
    set_error(PMERR_RESOURCE_NOT_FOUND);
    return 0;
  }
  // Copies all sizes, so registering the id again later leaves pointers already loaded as they
  // were; loading one id twice gives two handles.
  t.pointers.push_back(it->second);
  return pointer_base + HPOINTER(t.pointers.size() - 1);
}

HPOINTER WinQuerySysPointer(HWND, LONG iptr, BOOL) {
  if (iptr < SPTR_ARROW || iptr > SPTR_PROGRAM) return 0;
  return system_pointer_base + HPOINTER(iptr);
}

BOOL WinDestroyPointer(HPOINTER hptr) {
  resource_table& t = table();
  std::lock_guard<std::mutex> lk(t.lock);
  if (hptr < pointer_base || hptr - pointer_base >= t.pointers.size()) return FALSE;
  t.pointers[hptr - pointer_base].clear();
  return TRUE;
}
