// Boxes: creation, packing at the start and at the end, and the two-pass
// layout that sizes and places every packed window on WM_SIZE.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolkit/internal.h"

namespace {

constexpr LONG box_width = 2000;
constexpr LONG box_height = 1000;
constexpr LONG clr_palegray = CLR_PALEGRAY;
constexpr LONG clr_black = CLR_BLACK;
const char default_font[] = "9.WarpSans";

void set_color_index(HWND window, ULONG which, LONG index) { WinSetPresParam(window, which, sizeof index, &index); }

// Sizes and pads from scripts may be anything; the layout adds them up in
// LONGs. Held to a million pixels either way (no screen is near that), so
// that no sum of a box's items overflows.
constexpr LONG layout_limit = 1 << 20;
LONG layout_value(LONG value) { return std::clamp(value, -layout_limit, layout_limit); }

}  // namespace

zt_box* zt::new_box(LONG type, LONG pad, HWND group_frame) {
  auto* box = static_cast<zt_box*>(std::calloc(1, sizeof(zt_box)));
  if (box == nullptr) return nullptr;
  box->type = type;
  box->pad = layout_value(pad);
  box->group_frame = group_frame;
  // Ratios a zero denominator leaves unchanged start at 1: no scaling.
  box->xratio = box->yratio = box->parent_xratio = box->parent_yratio = 1.0f;
  return box;
}

namespace {

// Finds the box to pack into: the window's own, else its client's.
HWND resolve_target(HWND window, zt_box** box) {
  *box = zt::box_of(window);
  if (*box != nullptr) return window;
  HWND client = WinWindowFromID(window, FID_CLIENT);
  *box = zt::box_of(client);
  return *box != nullptr ? client : 0;
}

// Replaces the item array by one a slot longer, the old items shifted by
// `offset`, and writes the new item at `slot`.
bool grow_items(zt_box* box, const zt_box_item& item, LONG offset, LONG slot) {
  auto* items = static_cast<zt_box_item*>(std::malloc(sizeof(zt_box_item) * (box->count + 1)));
  if (items == nullptr) return false;
  for (LONG i = 0; i < box->count; ++i) items[i + offset] = box->items[i];
  items[slot] = item;
  zt_box_item* old = box->items;
  box->items = items;
  if (box->count != 0) std::free(old);
  box->count += 1;
  return true;
}

bool zt_box_insert_first(zt_box* box, const zt_box_item& item) { return grow_items(box, item, 1, 0); }
bool zt_box_append(zt_box* box, const zt_box_item& item) { return grow_items(box, item, 0, box->count); }

// Whether `box` is `target` or holds it somewhere in its item tree.
bool reaches(const zt_box* box, const zt_box* target) {
  if (box == target) return true;
  for (LONG i = 0; i < box->count; ++i) {
    const zt_box_item& item = box->items[i];
    const zt_box* nested = item.kind == 0 ? zt::box_of(item.hwnd) : nullptr;
    if (nested != nullptr && reaches(nested, target)) return true;
  }
  return false;
}

void pack(HWND target_window, HWND window, LONG width, LONG height, LONG hsize, LONG vsize, LONG pad, bool at_start) {
  zt_box* box = nullptr;
  HWND target = resolve_target(target_window, &box);
  if (box == nullptr) return;
  // A box packed into itself or into a box inside it would make the item
  // tree a cycle, which every walk over it would follow for ever.
  if (const zt_box* packed = zt::box_of(window); packed != nullptr && reaches(packed, box)) return;
  zt::class_name name(window);
  zt_box_item item = {};
  // A two-character prefix test: "#1" also matches the MLE's "#10".
  item.kind = name.starts("#1") ? 0 : 1;
  item.hwnd = window;
  item.width = item.req_width = layout_value(width);
  item.height = item.req_height = layout_value(height);
  item.hsize = hsize != 0 ? 1 : 0;
  item.vsize = vsize != 0 ? 1 : 0;
  item.pad = layout_value(pad);
  item.xratio = item.yratio = 1.0f;
  // A vertical box fills from the bottom, so "start" is item 0 there.
  bool first = box->type == BOXVERT ? at_start : !at_start;
  if (!(first ? zt_box_insert_first(box, item) : zt_box_append(box, item))) return;
  if (window == 0) return;
  if (!name.starts("#6")) {  // a two-character prefix test, like the one above
    HWND owner = WinQueryWindow(target, QW_OWNER);
    WinSetOwner(window, owner != 0 ? owner : target);
  }
  WinSetParent(window, target, FALSE);
}

// ---------------------------------------------------------------------------
// Arithmetic: integer operands become 32-bit floats, the formula is worked
// out in double, and a ratio is stored as a 32-bit float.

double f(LONG value) { return static_cast<double>(static_cast<float>(value)); }
double f(float value) { return static_cast<double>(value); }

// numerator / denominator, or `keep` when the denominator is 0.
float ratio(double numerator, double denominator, float keep) {
  if (denominator == 0.0) return keep;
  return static_cast<float>(numerator / denominator);
}

// value held to the range of a LONG: places and sizes from scripts may be
// anything, and their sums must not overflow.
LONG held(int64_t value) {
  if (value < INT32_MIN) return INT32_MIN;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<LONG>(value);
}

// truncate(size * ratio - size), held to the range of a LONG (sizes from
// scripts may be anything).
LONG extra(LONG size, float r) {
  double value = f(size) * f(r) - f(size);
  if (!(value > -2147483648.0)) return INT32_MIN;
  if (!(value < 2147483647.0)) return INT32_MAX;
  return static_cast<LONG>(value);
}

bool vertical(const zt_box* box) { return box->type == BOXVERT; }
bool horizontal(const zt_box* box) { return box->type == BOXHORZ; }

struct sums {
  LONG used_width = 0;
  LONG used_height = 0;
  LONG fixed_width = 0;
  LONG fixed_height = 0;
};

void zt_box_layout_pass(zt_box* b, LONG& depth, LONG width, LONG height, sums& s, int pass);

// Step 2a in pass 2: measure the nested box once, then give it the
// enclosing box's scale adjusted to its own padding and fixed parts.
void prepare_nested(zt_box* b, zt_box_item& item, zt_box* nested, LONG depth, LONG width, LONG height, const sums& s) {
  LONG p = item.pad;
  sums local = {s.used_width, s.used_height, s.fixed_width + 2 * nested->pad, s.fixed_height + 2 * nested->pad};
  LONG private_depth = depth + 1;
  zt_box_layout_pass(nested, private_depth, width, height, local, 1);
  nested->fixed_width = local.fixed_width - s.fixed_width;
  nested->fixed_height = local.fixed_height - s.fixed_height;
  item.width = local.used_width - s.used_width;
  item.height = local.used_height - s.used_height;
  nested->slot_width = item.width;
  nested->slot_height = item.height;
  nested->parent_xratio = b->xratio;
  nested->parent_yratio = b->yratio;
  nested->layout_pad = nested->pad;
  nested->xratio = b->xratio;
  nested->yratio = b->yratio;

  LONG pads = 2 * p + 2 * nested->pad;
  if (vertical(b)) {
    LONG t = item.width - pads;
    nested->xratio = ratio(f(item.width) * f(b->xratio) - f(pads), f(t), nested->xratio);
  } else if (item.width != nested->fixed_width) {
    nested->xratio = ratio(f(item.width) * f(b->xratio) - f(nested->fixed_width),
                           f(item.width) - f(nested->fixed_width), nested->xratio);
  }
  if (horizontal(b)) {
    LONG t = item.height - pads;
    nested->yratio = ratio(f(item.height) * f(b->yratio) - f(pads), f(t), nested->yratio);
  } else if (item.height != nested->fixed_height) {
    nested->yratio = ratio(f(item.height) * f(b->yratio) - f(nested->fixed_height),
                           f(item.height) - f(nested->fixed_height), nested->yratio);
  }
}

// Step 2b inside a nested box in passes 2 and 3.
void nested_item_ratios(const zt_box* b, zt_box_item& item) {
  LONG p = item.pad;
  LONG pads = 2 * p + 2 * b->layout_pad;
  if (vertical(b)) {
    item.xratio = ratio(f(b->slot_width) * f(b->parent_xratio) - f(pads), f(b->used_width) - f(pads), b->xratio);
  } else {
    item.xratio = ratio(f(b->slot_width) * f(b->parent_xratio) - f(b->fixed_width),
                        f(b->used_width) - f(b->fixed_width), b->xratio);
  }
  if (horizontal(b)) {
    item.yratio = ratio(f(b->slot_height) * f(b->parent_yratio) - f(pads), f(b->used_height) - f(pads), b->yratio);
  } else {
    item.yratio = ratio(f(b->slot_height) * f(b->parent_yratio) - f(b->fixed_height),
                        f(b->used_height) - f(b->fixed_height), b->yratio);
  }
}

void place(const zt_box_item& item, LONG x, LONG y, LONG cx, LONG cy) {
  const ULONG flags = SWP_SIZE | SWP_MOVE | SWP_ZORDER;
  zt::class_name name(item.hwnd);
  // Prefix tests of two characters: "#2" and "#6" also match "#2x", "#6x".
  if (name.starts("#2")) {
    // Combo box: room below the slot for its list to drop into.
    WinSetWindowPos(item.hwnd, HWND_TOP, x, y - 100, cx, cy + 100, flags);
  } else if (name.starts("#6")) {
    WinSetWindowPos(item.hwnd, HWND_TOP, x + 3, y + 3, cx - 6, cy - 6, flags);
  } else {
    WinSetWindowPos(item.hwnd, HWND_TOP, x, y, cx, cy, flags);
    if (item.kind == 0) {
      if (zt_box* nested = zt::box_of(item.hwnd); nested != nullptr && nested->group_frame != 0) {
        WinSetWindowPos(nested->group_frame, HWND_TOP, 0, 0, cx, cy, flags);
      }
    }
  }
}

// One pass over box `b`. Pass 1 measures; passes 2 and 3 also scale and
// place. The sums and the depth are the caller's, changed in place.
void zt_box_layout_pass(zt_box* b, LONG& depth, LONG width, LONG height, sums& s, int pass) {
  const sums entry = s;

  // Step 1: own padding.
  s.used_width += 2 * b->pad;
  s.used_height += 2 * b->pad;
  LONG max_w = 0, max_h = 0, fixed_max_w = 0, fixed_max_h = 0;

  // Step 2: measure.
  for (LONG i = 0; i < b->count; ++i) {
    zt_box_item& item = b->items[i];
    const LONG p = item.pad;
    zt_box* nested = item.kind == 0 ? zt::box_of(item.hwnd) : nullptr;

    if (nested != nullptr) {
      if (pass == 2) prepare_nested(b, item, nested, depth, width, height, s);
      sums local = {s.used_width, s.used_height, s.fixed_width + 2 * nested->pad, s.fixed_height + 2 * nested->pad};
      depth += 1;
      zt_box_layout_pass(nested, depth, width, height, local, pass);
      depth -= 1;
      item.width = local.used_width - s.used_width;
      item.height = local.used_height - s.used_height;
      nested->used_width = item.width;
      nested->used_height = item.height;
    }

    if (pass == 1 || depth == 0) {
      item.xratio = b->xratio;
      item.yratio = b->yratio;
    } else {
      nested_item_ratios(b, item);
    }

    if (vertical(b)) {
      max_w = std::max(max_w, 2 * p + item.width);
      fixed_max_w = std::max(fixed_max_w, item.hsize == 1 ? 2 * p : 2 * p + item.width);
    } else if (item.width != -1) {
      s.used_width += 2 * p + item.width;
      s.fixed_width += item.hsize == 1 ? 2 * p : 2 * p + item.width;
    }
    if (horizontal(b)) {
      max_h = std::max(max_h, 2 * p + item.height);
      fixed_max_h = std::max(fixed_max_h, item.vsize == 1 ? 2 * p : 2 * p + item.height);
    } else if (item.height != -1) {
      s.used_height += 2 * p + item.height;
      s.fixed_height += item.vsize == 1 ? 2 * p : 2 * p + item.height;
    }
  }

  // Step 3: across the box's direction.
  s.used_width += max_w;
  s.used_height += max_h;
  s.fixed_width += fixed_max_w;
  s.fixed_height += fixed_max_h;
  if (pass < 2) return;

  // Step 4a: fill across, and lay out nested boxes to their slots.
  for (LONG i = 0; i < b->count; ++i) {
    zt_box_item& item = b->items[i];
    const LONG p = item.pad;
    if (item.hsize == 1 && vertical(b)) item.width = max_w - 2 * p;
    if (item.vsize == 1 && horizontal(b)) item.height = max_h - 2 * p;
    zt_box* nested = item.kind == 0 ? zt::box_of(item.hwnd) : nullptr;
    if (nested == nullptr) continue;
    if (depth >= 1) {
      LONG pads = 2 * p + 2 * b->pad;
      if (vertical(b)) {
        nested->xratio = ratio(f(item.width) * f(b->xratio) - f(pads), f(nested->used_width) - f(pads), nested->xratio);
        nested->slot_width = item.width;
      }
      if (horizontal(b)) {
        nested->yratio =
            ratio(f(item.height) * f(b->yratio) - f(pads), f(nested->used_height) - f(pads), nested->yratio);
        nested->slot_height = item.height;
      }
    }
    sums fresh = entry;
    depth += 1;
    zt_box_layout_pass(nested, depth, width, height, fresh, 3);
    depth -= 1;
  }

  // Step 4b: place.
  LONG x = b->pad;
  LONG y = b->pad;
  for (LONG i = 0; i < b->count; ++i) {
    const zt_box_item& item = b->items[i];
    const LONG w = item.width;
    const LONG h = item.height;
    const LONG p = item.pad;
    LONG ew = extra(w, item.xratio);
    LONG eh = extra(h, item.yratio);
    if (w < 1 || h < 1) {
      // Given no room: it is not shown either, so neither its creation
      // size nor an older place can show it or take clicks.
      if (item.hwnd != 0) WinSetWindowPos(item.hwnd, 0, 0, 0, 0, 0, SWP_SIZE);
      continue;
    }
    if (depth == 0) {
      ew = held(int64_t{ew} + 1);
      eh = held(int64_t{eh} + 1);
    }
    if (item.vsize != 1) eh = 0;
    if (item.hsize != 1) ew = 0;
    if (item.hwnd != 0)
      place(item, held(int64_t{x} + p), held(int64_t{y} + p), held(int64_t{w} + ew), held(int64_t{h} + eh));
    if (horizontal(b)) x = held(int64_t{x} + 2 * int64_t{p} + w + ew);
    if (vertical(b)) y = held(int64_t{y} + 2 * int64_t{p} + h + eh);
  }
}

}  // namespace

HWND zt_box_new(LONG type, LONG pad) {
  zt_box* box = zt::new_box(type, pad, 0);
  if (box == nullptr) return 0;
  HWND window = WinCreateWindow(HWND_OBJECT, WC_FRAME, nullptr, WS_VISIBLE, 0, 0, box_width, box_height, 0, HWND_TOP, 0,
                                nullptr, nullptr);
  if (window == 0) {
    std::free(box);
    return 0;
  }
  WinSetWindowPtr(window, QWL_USER, box);
  set_color_index(window, PP_FOREGROUNDCOLORINDEX, clr_palegray);
  set_color_index(window, PP_BACKGROUNDCOLORINDEX, clr_palegray);
  return window;
}

HWND zt_groupbox_new(LONG type, LONG pad, const char* title) {
  HWND window = zt_box_new(type, pad);
  if (window == 0) return 0;
  HWND frame = WinCreateWindow(window, WC_STATIC, zt::os2_text(title), WS_VISIBLE | WS_GROUP | SS_GROUPBOX, 0, 0,
                               box_width, box_height, 0, HWND_TOP, 0, nullptr, nullptr);
  if (frame == 0) return window;
  set_color_index(frame, PP_FOREGROUNDCOLORINDEX, clr_black);
  set_color_index(frame, PP_BACKGROUNDCOLORINDEX, clr_palegray);
  WinSetPresParam(frame, PP_FONTNAMESIZE, sizeof default_font, const_cast<char*>(default_font));
  zt::box_of(window)->group_frame = frame;
  return window;
}

void zt_box_pack_start(HWND box, HWND window, LONG width, LONG height, LONG hsize, LONG vsize, LONG pad) {
  pack(box, window, width, height, hsize, vsize, pad, true);
}

void zt_box_pack_end(HWND box, HWND window, LONG width, LONG height, LONG hsize, LONG vsize, LONG pad) {
  pack(box, window, width, height, hsize, vsize, pad, false);
}

void zt_box_layout(zt_box* box, LONG width, LONG height) {
  if (box == nullptr || width == 0 || height == 0) return;
  LONG depth = 0;
  sums s;
  zt_box_layout_pass(box, depth, width, height, s, 1);
  box->xratio = ratio(f(width) - f(s.fixed_width), f(s.used_width) - f(s.fixed_width), box->xratio);
  box->yratio = ratio(f(height) - f(s.fixed_height), f(s.used_height) - f(s.fixed_height), box->yratio);
  depth = 0;
  s = {};
  zt_box_layout_pass(box, depth, width, height, s, 2);
}
