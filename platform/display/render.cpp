// The renderer: draws a snapshot of the window system with cairo.
//
// Coordinates. PM's y grows upwards from the screen's bottom edge; the
// surface's grows downwards from its top. A PM pixel (x, y) covers the
// surface square [x - ox, x - ox + 1] x [top - y - 1, top - y], where ox and
// top are the desktop coordinates of the surface's left and top edges.
// Rectangles are PM's: left and bottom inside, right and top outside.
//
// Order. The desktop (background and object icons) first, then every
// visible window from the bottom of the z-order up, each window's picture
// before its children, each clipped to itself and its ancestors; the mouse
// pointer last.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "../dos/codepage.h"
#include "controls.h"
#include "display.h"
#include "window_system.h"
#include "wps_objects.h"

namespace display {

namespace {

constexpr LONG kDesktopColor = CLR_DARKCYAN;
constexpr LONG kIconCell = 84;  // desktop icon grid, pixels
constexpr LONG kIconSize = 40;
constexpr LONG kPointerSize = 32;

struct rgb {
  double r, g, b;
};
// Splits the 0xRRGGBB value of a PM colour index into cairo's 0..1 channels: 0xFF8000 becomes 1.0,
// about 0.502 and 0.
rgb rgb_of(LONG index) {
  uint32_t v = pm::color_rgb(index);
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// Rectangles that do not overlap give a reversed result, which empty() reports: x ranges 0..10 and
// 20..30 give left 20 and right 10. Test the result with empty() before using its size.
RECTL intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
               std::min(a.yTop, b.yTop)};
}
bool empty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

// One drawing pass onto a surface whose top-left corner is desktop (ox, top).
struct canvas {
  // Borrowed: the function that made the context destroys it after the pass.
  cairo_t* cr;
  LONG ox;
  LONG top;

  double X(LONG x) const { return double(x - ox); }
  // Flips the axis. With top at 768, PM's y 768 maps to surface 0 and y 0 maps to 768. The result
  // is an edge between pixel rows, not the centre of one.
  double Y(LONG y) const { return double(top - y); }

  void set(LONG color) {
    rgb c = rgb_of(color);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
  }
  // A PM rectangle in desktop coordinates.
  void rect_path(const RECTL& r) {
    // Cairo wants the upper left corner, hence yTop. With ox 0 and top 100, the rectangle
    // 10,20..30,50 starts at (10, 50) and is 20 wide and 30 high.
    cairo_rectangle(cr, X(r.xLeft), Y(r.yTop), double(r.xRight - r.xLeft), double(r.yTop - r.yBottom));
  }
  void fill(const RECTL& r, LONG color) {
    // Needed because cairo also fills a rectangle of negative width or height, so a reversed
    // rectangle would paint pixels.
    if (empty(r)) return;
    set(color);
    rect_path(r);
    cairo_fill(cr);
  }
  // Cairo intersects this with the clip already in force, so it can only shrink. Callers bracket
  // it with cairo_save and cairo_restore to get the wider clip back.
  void clip(const RECTL& r) {
    rect_path(r);
    cairo_clip(cr);
  }
  // Both end points drawn, as GpiLine does.
  void line(POINTL a, POINTL b, LONG color) {
    // Horizontal and vertical lines become fills one pixel thick, with 1 added because right and
    // top lie outside a rectangle. From (2,5) to (6,5) the fill is 2,5..7,6, five pixels long;
    // equal end points give a single pixel.
    if (a.x == b.x || a.y == b.y) {
      fill(RECTL{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1}, color);
      return;
    }
    set(color);
    cairo_set_line_width(cr, 1);
    // Half a pixel right and half a pixel up from the pixel's lower left corner is its centre, so
    // the stroke runs through the centres of both end pixels.
    cairo_move_to(cr, X(a.x) + 0.5, Y(a.y) - 0.5);
    cairo_line_to(cr, X(b.x) + 0.5, Y(b.y) - 0.5);
    cairo_stroke(cr);
  }
};

// ---------------------------------------------------------------------------
// Text, with the same font selection as GpiQueryTextBox's measurement

void select_font(cairo_t* cr, const pm::font& f) {
  cairo_select_font_face(cr, f.face.c_str(), CAIRO_FONT_SLANT_NORMAL,
                         f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // The size is in pixels of the untransformed canvas. Under a scale such as unit_space it would
  // be multiplied.
  cairo_set_font_size(cr, f.pixel_size);
}

// The text of a line without its mnemonic marker; *mark is the index of
// the underlined character or npos.
std::string strip_mnemonic(const std::string& s, size_t* mark) {
  *mark = std::string::npos;
  // Only the first marker counts: "E~xit" gives "Exit" with *mark 1, the index of the x in the
  // returned string. A marker at the very end has no character to underline, so it stays as text.
  size_t t = s.find('~');
  if (t == std::string::npos || t + 1 >= s.size()) return s;
  *mark = t;
  return s.substr(0, t) + s.substr(t + 1);
}

// A mask of every other pixel, in a checkerboard aligned to the surface's
// pixels: what PM draws halftoned (DT_HALFTONE) shows through it.
cairo_pattern_t* halftone_mask() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 2, 2);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  // Cairo pads its rows, so the second row starts at data[stride] and not at data[2].
  int stride = cairo_image_surface_get_stride(s);
  data[0] = 0xFF;
  data[1] = 0;
  data[stride] = 0;
  data[stride + 1] = 0xFF;
  cairo_surface_mark_dirty(s);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  // The pattern holds its own reference to the surface, so this only gives up ours.
  cairo_surface_destroy(s);
  // Repeating the 2 x 2 tile covers text of whatever size, and the nearest filter keeps the mask's
  // pixels fully on or off.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  return p;
}

void glyphs_plain(canvas& c, const pm::font& f, const std::string& s, LONG x, LONG baseline, LONG color, ULONG flags);

// Halftoned text: the text's picture through the checkerboard mask.
void glyphs_at(canvas& c, const pm::font& f, const std::string& s, LONG x, LONG baseline, LONG color, ULONG flags) {
  if (!(flags & DT_HALFTONE)) return glyphs_plain(c, f, s, x, baseline, color, flags);
  // The group collects the glyphs together with their underline and strikeout, so the mask thins
  // all of them alike. Each push needs its pop, which also restores the state saved by the push.
  cairo_push_group(c.cr);
  glyphs_plain(c, f, s, x, baseline, color, flags);
  cairo_pattern_t* text = cairo_pop_group(c.cr);
  cairo_pattern_t* mask = halftone_mask();
  cairo_set_source(c.cr, text);
  cairo_mask(c.cr, mask);
  cairo_pattern_destroy(mask);
  cairo_pattern_destroy(text);
}

void glyphs_plain(canvas& c, const pm::font& f, const std::string& s, LONG x, LONG baseline, LONG color, ULONG flags) {
  if (s.empty()) return;
  size_t mark = std::string::npos;
  // The mark indexes the stripped string, so the widths below are measured on shown and not on s.
  std::string shown = (flags & DT_MNEMONIC) ? strip_mnemonic(s, &mark) : s;
  c.set(color);
  select_font(c.cr, f);
  cairo_move_to(c.cr, c.X(x), c.Y(baseline));
  cairo_show_text(c.cr, codepage::to_utf8(shown).c_str());  // code-page bytes drawn as their characters
  // Measured on the code-page bytes, as the layout code does; only cairo gets UTF-8, where one
  // character may take several bytes and byte indexes such as mark would no longer fit.
  LONG width = pm::text_width(f, shown.c_str(), LONG(shown.size()));
  // One pixel row, two below the baseline coordinate, because the rectangle's top is outside.
  if (flags & DT_UNDERSCORE) c.fill(RECTL{x, baseline - 2, x + width, baseline - 1}, color);
  if (flags & DT_STRIKEOUT) {
    // A third of the ascent above the baseline: with an ascent of 12 the stroke is 4 rows up.
    LONG mid = baseline + pm::metrics(f).ascent / 3;
    c.fill(RECTL{x, mid, x + width, mid + 1}, color);
  }
  if (mark != std::string::npos && mark < shown.size()) {
    // The underline runs from the width of the text before the marked character to the width
    // including it: for "E~xit", from the width of "E" to that of "Ex".
    LONG a = x + pm::text_width(f, shown.c_str(), LONG(mark));
    LONG b = x + pm::text_width(f, shown.c_str(), LONG(mark + 1));
    c.fill(RECTL{a, baseline - 2, b, baseline - 1}, color);
  }
}

// WinDrawText's layout: one line (cut at a line break) or, with
// DT_WORDBREAK, the text wrapped to the rectangle's width; aligned by the
// DT_ bits exactly as DT_QUERYEXTENT reports it.
void text_in_rect(canvas& c, const pm::draw_op& op, const RECTL& r) {
  pm::font f = pm::font_from_name(op.font);
  pm::font_metrics fm = pm::metrics(f);
  // The background is erased over the whole rectangle before any text is drawn. CLR_DEFAULT as the
  // background leaves what is already there.
  if ((op.flags & DT_ERASERECT) && op.back_color != CLR_DEFAULT) c.fill(r, op.back_color);
  std::vector<std::string> lines;
  if (op.flags & DT_WORDBREAK) {
    lines = pm::wrap_text(f, op.text, r.xRight - r.xLeft, pm::long_words::whole);
  } else {
    // Without a line break find_first_of returns npos and the whole text is kept; "one\r\ntwo"
    // gives "one".
    lines.push_back(op.text.substr(0, op.text.find_first_of("\r\n")));
  }
  LONG block = fm.height * LONG(lines.size());
  // Top alignment is the default. The tests after it run in order, so DT_BOTTOM overrides
  // DT_VCENTER, and further down DT_RIGHT overrides DT_CENTER.
  LONG y0 = r.yTop - block;  // bottom of the block
  // For a rectangle from y 100 to 140 and a block 20 high, the block's bottom is 100 + (40 - 20) /
  // 2 = 110.
  if (op.flags & DT_VCENTER) y0 = r.yBottom + (r.yTop - r.yBottom - block) / 2;
  if (op.flags & DT_BOTTOM) y0 = r.yBottom;
  cairo_save(c.cr);
  // Lines too wide or too many for the rectangle are cut at its edges instead of running over what
  // lies beside it.
  c.clip(r);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& s = lines[i];
    size_t mark;
    // Stripped here only to measure the visible width. The call below passes the original line,
    // because glyphs_plain strips the marker itself and needs it to find the underlined character.
    std::string shown = (op.flags & DT_MNEMONIC) ? strip_mnemonic(s, &mark) : s;
    LONG w = pm::text_width(f, shown.c_str(), LONG(shown.size()));
    LONG x = r.xLeft;
    if (op.flags & DT_CENTER) x = r.xLeft + (r.xRight - r.xLeft - w) / 2;
    if (op.flags & DT_RIGHT) x = r.xRight - w;
    // Line i's cell ends i + 1 heights below the block's top, and the baseline lies the descent
    // above that. With y0 110, two lines of height 16 and descent 3, the baselines are 129 and
    // 113.
    LONG baseline = y0 + block - fm.height * LONG(i + 1) + fm.descent;
    glyphs_at(c, f, s, x, baseline, op.color, op.flags);
  }
  cairo_restore(c.cr);
}

// ---------------------------------------------------------------------------
// Images: resource bitmaps and pointers, and the system's own pointers

void draw_image(canvas& c, const pm::image& im, const RECTL& r) {
  // An image without pixels would also make the scale below divide by zero.
  if (im.width <= 0 || im.height <= 0 || empty(r)) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, im.width, im.height);
  // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards, or
  // it may work from stale contents.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (LONG y = 0; y < im.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (LONG x = 0; x < im.width; ++x) {
      const BYTE* p = &im.rgba[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
      // Cairo's ARGB32 holds colours already multiplied by alpha, in a native-endian word. A red
      // of 200 at alpha 128 is stored as 200 * 128 / 255 = 100.
      uint32_t a = p[3];
      // premultiplied ARGB
      row[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_save(c.cr);
  cairo_translate(c.cr, c.X(r.xLeft), c.Y(r.yTop));
  // Stretches the image to the rectangle: 32 pixels drawn into 40 give a factor of 1.25. The
  // translation comes first, so that the scaling starts from the rectangle's upper left corner.
  cairo_scale(c.cr, double(r.xRight - r.xLeft) / im.width, double(r.yTop - r.yBottom) / im.height);
  cairo_set_source_surface(c.cr, s, 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the source is. Nearest
  // keeps the pixels of an enlarged image sharp.
  cairo_pattern_set_filter(cairo_get_source(c.cr), CAIRO_FILTER_NEAREST);
  cairo_paint(c.cr);
  cairo_restore(c.cr);
  cairo_surface_destroy(s);
}

// Paths in a unit square (0,0 top left .. 1,1), scaled to the target.
void unit_space(canvas& c, const RECTL& r) {
  // Changes the context's transform, so callers save and restore around it. Line widths and font
  // sizes scale too: 0.04 on a 40 pixel icon is 1.6 pixels. Here y grows downwards, unlike in PM
  // coordinates.
  cairo_translate(c.cr, c.X(r.xLeft), c.Y(r.yTop));
  cairo_scale(c.cr, double(r.xRight - r.xLeft), double(r.yTop - r.yBottom));
}

void disc_symbol(canvas& c, const RECTL& r, LONG disc, const char* symbol) {
  cairo_save(c.cr);
  unit_space(c, r);
  cairo_arc(c.cr, 0.5, 0.5, 0.45, 0, 2 * M_PI);
  c.set(disc);
  // The preserving fill keeps the path, so the same outline can then be stroked.
  cairo_fill_preserve(c.cr);
  c.set(CLR_BLACK);
  cairo_set_line_width(c.cr, 0.04);
  cairo_stroke(c.cr);
  cairo_select_font_face(c.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(c.cr, 0.6);
  cairo_text_extents_t te;
  cairo_text_extents(c.cr, symbol, &te);
  // Centred by half the advance width; the vertical position is a fixed baseline at 0.72 of the
  // height.
  cairo_move_to(c.cr, 0.5 - te.x_advance / 2, 0.72);
  c.set(disc == CLR_YELLOW ? CLR_BLACK : CLR_WHITE);
  cairo_show_text(c.cr, symbol);
  cairo_restore(c.cr);
}

void warning_symbol(canvas& c, const RECTL& r) {
  cairo_save(c.cr);
  unit_space(c, r);
  cairo_move_to(c.cr, 0.5, 0.05);
  cairo_line_to(c.cr, 0.95, 0.92);
  cairo_line_to(c.cr, 0.05, 0.92);
  cairo_close_path(c.cr);
  c.set(CLR_YELLOW);
  cairo_fill_preserve(c.cr);
  c.set(CLR_BLACK);
  cairo_set_line_width(c.cr, 0.04);
  cairo_stroke(c.cr);
  // The stroke has consumed the triangle's path, so this fill covers just the exclamation mark:
  // the bar from 0.32 to 0.66 and the dot from 0.73 to 0.82.
  cairo_rectangle(c.cr, 0.46, 0.32, 0.08, 0.34);
  cairo_rectangle(c.cr, 0.46, 0.73, 0.08, 0.09);
  cairo_fill(c.cr);
  cairo_restore(c.cr);
}

void folder_symbol(canvas& c, const RECTL& r) {
  cairo_save(c.cr);
  unit_space(c, r);
  cairo_move_to(c.cr, 0.05, 0.2);
  cairo_line_to(c.cr, 0.4, 0.2);
  cairo_line_to(c.cr, 0.48, 0.3);
  cairo_line_to(c.cr, 0.95, 0.3);
  cairo_line_to(c.cr, 0.95, 0.88);
  cairo_line_to(c.cr, 0.05, 0.88);
  cairo_close_path(c.cr);
  cairo_set_source_rgb(c.cr, 0.95, 0.8, 0.3);
  cairo_fill_preserve(c.cr);
  c.set(CLR_BLACK);
  cairo_set_line_width(c.cr, 0.04);
  cairo_stroke(c.cr);
  cairo_restore(c.cr);
}

void program_symbol(canvas& c, const RECTL& r) {
  cairo_save(c.cr);
  unit_space(c, r);
  cairo_rectangle(c.cr, 0.1, 0.15, 0.8, 0.7);
  c.set(CLR_WHITE);
  cairo_fill_preserve(c.cr);
  c.set(CLR_BLACK);
  cairo_set_line_width(c.cr, 0.04);
  cairo_stroke(c.cr);
  // The title bar is drawn after the outline and so covers the inner half of the frame's line
  // along it.
  cairo_rectangle(c.cr, 0.1, 0.15, 0.8, 0.15);
  c.set(CLR_DARKBLUE);
  cairo_fill(c.cr);
  cairo_restore(c.cr);
}

void file_symbol(canvas& c, const RECTL& r) {
  cairo_save(c.cr);
  unit_space(c, r);
  cairo_move_to(c.cr, 0.2, 0.05);
  cairo_line_to(c.cr, 0.62, 0.05);
  cairo_line_to(c.cr, 0.8, 0.23);
  cairo_line_to(c.cr, 0.8, 0.95);
  cairo_line_to(c.cr, 0.2, 0.95);
  cairo_close_path(c.cr);
  c.set(CLR_WHITE);
  cairo_fill_preserve(c.cr);
  c.set(CLR_BLACK);
  cairo_set_line_width(c.cr, 0.04);
  cairo_stroke(c.cr);
  cairo_restore(c.cr);
}

// An icon-sized system pointer (SPTR_ICON*, SPTR_FOLDER, ...).
void system_icon(canvas& c, LONG id, const RECTL& r) {
  switch (id) {
    case SPTR_ICONINFORMATION:
      disc_symbol(c, r, CLR_BLUE, "i");
      break;
    case SPTR_ICONQUESTION:
      disc_symbol(c, r, CLR_BLUE, "?");
      break;
    case SPTR_ICONERROR:
      disc_symbol(c, r, CLR_RED, "X");
      break;
    case SPTR_ICONWARNING:
      warning_symbol(c, r);
      break;
    case SPTR_FOLDER:
      folder_symbol(c, r);
      break;
    case SPTR_APPICON:
    case SPTR_PROGRAM:
      program_symbol(c, r);
      break;
    default:
      // Every system pointer without a picture of its own here appears as a sheet of paper.
      file_symbol(c, r);
      break;
  }
}

void draw_pointer_op(canvas& c, const pm::draw_op& op) {
  LONG size = op.rect.xRight - op.rect.xLeft;
  // An image for the handle wins, asked for at the width it will be drawn. Otherwise a system
  // pointer is drawn as a symbol, and a handle that is neither draws nothing.
  if (const pm::image* im = pm::pointer_image(op.handle, size)) {
    draw_image(c, *im, op.rect);
  } else if (LONG id = pm::system_pointer_id(op.handle)) {
    system_icon(c, id, op.rect);
  }
}

// ---------------------------------------------------------------------------
// Pictures

void draw_op(canvas& c, const pm::draw_op& op, POINTL origin) {
  // Operations are recorded relative to the window's lower left corner; these two helpers move
  // them to desktop coordinates, which the canvas expects.
  auto at = [&](POINTL p) { return POINTL{p.x + origin.x, p.y + origin.y}; };
  auto moved = [&](const RECTL& r) {
    return RECTL{r.xLeft + origin.x, r.yBottom + origin.y, r.xRight + origin.x, r.yTop + origin.y};
  };
  switch (op.kind) {
    case pm::draw_kind::fill:
      c.fill(moved(op.rect), op.color);
      break;
    case pm::draw_kind::line:
      c.line(at(op.a), at(op.b), op.color);
      break;
    case pm::draw_kind::box: {
      POINTL a = at(op.a), b = at(op.b);
      // Both corners belong to the box, in whichever order they come: (8,3) and (2,6) give
      // 2,3..9,7.
      RECTL r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
      if (op.flags & DRO_FILL) c.fill(r, op.back_color);
      // The interior is painted first so that the outline stays on top. A box with neither flag
      // set is outlined.
      if ((op.flags & DRO_OUTLINE) || !(op.flags & DRO_FILL)) {
        // The rectangle's right and top are outside it, so the last column and row are one less.
        c.line(POINTL{r.xLeft, r.yBottom}, POINTL{r.xRight - 1, r.yBottom}, op.color);
        c.line(POINTL{r.xLeft, r.yTop - 1}, POINTL{r.xRight - 1, r.yTop - 1}, op.color);
        c.line(POINTL{r.xLeft, r.yBottom}, POINTL{r.xLeft, r.yTop - 1}, op.color);
        c.line(POINTL{r.xRight - 1, r.yBottom}, POINTL{r.xRight - 1, r.yTop - 1}, op.color);
      }
      break;
    }
    case pm::draw_kind::text:
      if (op.in_rect) {
        text_in_rect(c, op, moved(op.rect));
      } else {
        POINTL p = at(op.a);
        // With flags 0 a '~' in the text is drawn as it is, and op.a is the start of the baseline.
        glyphs_at(c, pm::font_from_name(op.font), op.text, p.x, p.y, op.color, 0);
      }
      break;
    case pm::draw_kind::bitmap:
      if (const pm::image* im = pm::bitmap_image(op.handle)) draw_image(c, *im, moved(op.rect));
      break;
    case pm::draw_kind::pointer: {
      // A copy, since the snapshot's operation is const and draw_pointer_op takes its place from
      // op.rect.
      pm::draw_op o = op;
      o.rect = moved(op.rect);
      draw_pointer_op(c, o);
      break;
    }
  }
}

void draw_window(canvas& c, const pm::window_view& v, const RECTL& clip) {
  // A hidden window hides its children too, because the recursion ends here.
  if (!v.visible) return;
  RECTL mine = intersect(clip, v.on_desktop);
  // The children are clipped to this same area, so nothing below this window could show either.
  if (empty(mine)) return;
  cairo_save(c.cr);
  c.clip(mine);
  POINTL origin{v.on_desktop.xLeft, v.on_desktop.yBottom};
  for (const pm::draw_op& op : v.picture) draw_op(c, op, origin);
  // The clip is dropped before the children are drawn; each sets its own from the area passed
  // down.
  cairo_restore(c.cr);
  // Children are listed topmost first. Walking them backwards draws the lowest first, so a window
  // higher in the z-order covers it.
  for (auto it = v.children.rbegin(); it != v.children.rend(); ++it) draw_window(c, *it, mine);
}

// ---------------------------------------------------------------------------
// Desktop: background and the objects placed on it

void desktop_objects(canvas& c, LONG screen_height) {
  std::vector<wps::object> objects = wps::objects_in("<WP_DESKTOP>");
  pm::font f = pm::font_from_name("9.WarpSans");
  pm::font_metrics fm = pm::metrics(f);
  // Icons fill columns from the top down. A screen 768 high has (768 - 8) / 84 = 9 rows; the
  // minimum of 1 keeps the division below valid on a screen lower than 92 pixels.
  LONG rows = std::max<LONG>(1, (screen_height - 8) / kIconCell);
  for (size_t i = 0; i < objects.size(); ++i) {
    const wps::object& o = objects[i];
    LONG col = LONG(i) / rows, row = LONG(i) % rows;
    // On that screen object 10 falls in column 1, row 1, so left is 92 and cell_top is 676. Its 40
    // pixel icon is centred in the cell, at 114,636..154,676.
    LONG left = 8 + col * kIconCell, cell_top = screen_height - 8 - row * kIconCell;
    RECTL icon{left + (kIconCell - kIconSize) / 2, cell_top - kIconSize, left + (kIconCell + kIconSize) / 2, cell_top};
    if (wps::folder_class(o.class_name))
      folder_symbol(c, icon);
    else if (o.class_name == "WPProgram")
      program_symbol(c, icon);
    else
      file_symbol(c, icon);
    if (o.class_name == "WPShadow") {  // a shadow's title is drawn over a link mark
      c.line(POINTL{icon.xLeft, icon.yBottom + 2}, POINTL{icon.xLeft + 10, icon.yBottom + 2}, CLR_BLACK);
    }
    std::string title = o.title;
    // A caret in a title stands for a line break, so it is replaced before the wrapping.
    std::replace(title.begin(), title.end(), '^', '\n');
    std::vector<std::string> lines = pm::wrap_text(f, title, kIconCell - 4);
    LONG y = icon.yBottom - 2;
    // At most three lines are drawn; the rest of a longer title is left out. y is the top of the
    // current line, and its baseline lies one ascent lower.
    for (size_t k = 0; k < lines.size() && k < 3; ++k) {
      LONG w = pm::text_width(f, lines[k].c_str(), LONG(lines[k].size()));
      glyphs_at(c, f, lines[k], left + (kIconCell - w) / 2, y - fm.ascent, CLR_WHITE, 0);
      y -= fm.height;
    }
  }
}

// ---------------------------------------------------------------------------
// Mouse pointer: the shape WinSetPointer set, hot spot at the position

void arrow_shape(cairo_t* cr, double s) {
  // Fractions of s with y growing downwards. The tip is at (0, 0), so once the origin is moved to
  // the mouse position the tip points at it.
  const double pts[][2] = {{0, 0}, {0, 0.72}, {0.18, 0.56}, {0.32, 0.86}, {0.42, 0.81}, {0.29, 0.52}, {0.52, 0.52}};
  cairo_move_to(cr, pts[0][0] * s, pts[0][1] * s);
  for (const auto& p : pts) cairo_line_to(cr, p[0] * s, p[1] * s);
  cairo_close_path(cr);
}

void double_arrow(cairo_t* cr, double angle, double s) {
  cairo_save(cr);
  cairo_rotate(cr, angle);
  // The shape is centred on the origin and lies along the x axis before turning. A positive angle
  // turns clockwise on the screen, so pi/4 points from upper left to lower right.
  double h = s * 0.45, w = s * 0.12, head = s * 0.18;
  cairo_move_to(cr, -h, 0);
  cairo_line_to(cr, -h + head, -head);
  cairo_line_to(cr, -h + head, -w / 2);
  cairo_line_to(cr, h - head, -w / 2);
  cairo_line_to(cr, h - head, -head);
  cairo_line_to(cr, h, 0);
  cairo_line_to(cr, h - head, head);
  cairo_line_to(cr, h - head, w / 2);
  cairo_line_to(cr, -h + head, w / 2);
  cairo_line_to(cr, -h + head, head);
  cairo_close_path(cr);
  // Restores the rotation but not the path: cairo keeps the current path outside the saved state,
  // so the caller can outline it afterwards.
  cairo_restore(cr);
}

// Draws the current path in white with a black edge, visible on light and dark backgrounds. The
// stroke clears the path, so a second shape can follow.
void outlined(canvas& c) {
  c.set(CLR_WHITE);
  cairo_fill_preserve(c.cr);
  c.set(CLR_BLACK);
  cairo_set_line_width(c.cr, 1);
  cairo_stroke(c.cr);
}

void mouse_pointer(canvas& c) {
  POINTL p{};
  WinQueryPointerPos(HWND_DESKTOP, &p);
  HPOINTER shape = pm::current_pointer();
  // Without a pointer set, the arrow is used. An id of 0 means that the shape is not one of the
  // system's.
  LONG id = shape ? pm::system_pointer_id(shape) : SPTR_ARROW;
  double s = kPointerSize;
  double x = c.X(p.x), y = c.Y(p.y);
  cairo_save(c.cr);
  if (id == 0) {
    if (const pm::image* im = pm::pointer_image(shape, kPointerSize)) {
      LONG half = kPointerSize / 2;
      // The early return needs its own restore to balance the save above. The image is centred on
      // the position, 16 pixels to each side.
      cairo_restore(c.cr);
      draw_image(c, *im, RECTL{p.x - half, p.y - half, p.x + half, p.y + half});
      return;
    }
    // A pointer that is neither the system's nor has an image is shown as the arrow.
    id = SPTR_ARROW;
  }
  // Moves the origin to the mouse position; the shapes below are built around (0, 0).
  cairo_translate(c.cr, x, y);
  switch (id) {
    case SPTR_TEXT:
      cairo_rectangle(c.cr, -1.5, -s * 0.35, 3, s * 0.7);
      cairo_rectangle(c.cr, -s * 0.12, -s * 0.35, s * 0.24, 3);
      cairo_rectangle(c.cr, -s * 0.12, s * 0.35 - 3, s * 0.24, 3);
      outlined(c);
      break;
    case SPTR_WAIT:
      // The corners are visited so that the two long sides cross in the middle, which makes an
      // hourglass of two triangles.
      cairo_move_to(c.cr, -s * 0.25, -s * 0.4);
      cairo_line_to(c.cr, s * 0.25, -s * 0.4);
      cairo_line_to(c.cr, -s * 0.25, s * 0.4);
      cairo_line_to(c.cr, s * 0.25, s * 0.4);
      cairo_close_path(c.cr);
      outlined(c);
      break;
    case SPTR_SIZEWE:
      double_arrow(c.cr, 0, s);
      outlined(c);
      break;
    case SPTR_SIZENS:
      double_arrow(c.cr, M_PI / 2, s);
      outlined(c);
      break;
    case SPTR_SIZENWSE:
      double_arrow(c.cr, M_PI / 4, s);
      outlined(c);
      break;
    case SPTR_SIZENESW:
      double_arrow(c.cr, -M_PI / 4, s);
      outlined(c);
      break;
    case SPTR_SIZE:
    case SPTR_MOVE:
      double_arrow(c.cr, 0, s);
      // The first arrow is finished before the second is built, so the upright one lies over the
      // level one.
      outlined(c);
      double_arrow(c.cr, M_PI / 2, s);
      outlined(c);
      break;
    case SPTR_ARROW:
      arrow_shape(c.cr, s * 0.75);
      outlined(c);
      break;
    default: {
      // system_icon takes desktop coordinates, so the move of the origin has to be undone first or
      // the position would be applied twice.
      cairo_restore(c.cr);
      LONG half = kPointerSize / 2;
      system_icon(c, id, RECTL{p.x - half, p.y - half, p.x + half, p.y + half});
      return;
    }
  }
  cairo_restore(c.cr);
}

picture to_picture(cairo_surface_t* s) {
  cairo_surface_flush(s);
  picture out;
  out.width = cairo_image_surface_get_width(s);
  out.height = cairo_image_surface_get_height(s);
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < out.height; ++y) {
    // Copied row by row because a cairo row may be longer than width * 4 bytes. The words are
    // already 0xAARRGGBB, as picture holds them.
    std::memcpy(&out.pixels[size_t(y) * size_t(out.width)], data + size_t(y) * size_t(stride), size_t(out.width) * 4);
  }
  return out;
}

// Cairo shares its font caches between contexts; one picture is drawn at a
// time (the live window's redraw and a screenshot may meet).
std::mutex& render_lock() {
  // Not deleted, so a picture can still be drawn while the process is exiting.
  static std::mutex* m = new std::mutex;
  return *m;
}

cairo_t* new_context(cairo_surface_t* s) {
  cairo_t* cr = cairo_create(s);
  // Shapes get hard pixel edges, as on PM's screen, while the font options below smooth the text
  // alone.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  return cr;
}

}  // namespace

picture render_screen(const render_options& options) {
  // The windows are drawn from this one snapshot, taken before the render lock. The desktop's
  // icons and the mouse position are read later, during the drawing.
  pm::window_view desk = pm::snapshot();
  LONG w = desk.on_desktop.xRight - desk.on_desktop.xLeft;
  LONG h = desk.on_desktop.yTop - desk.on_desktop.yBottom;
  if (w <= 0 || h <= 0) return {};
  std::lock_guard<std::mutex> lk(render_lock());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = new_context(s);
  canvas c{cr, 0, h};
  c.fill(RECTL{0, 0, w, h}, kDesktopColor);
  if (options.desktop_objects) desktop_objects(c, h);
  // The desktop window's own picture is drawn over the icons and under the other windows.
  for (const pm::draw_op& op : desk.picture) draw_op(c, op, POINTL{0, 0});
  RECTL screen{0, 0, w, h};
  for (auto it = desk.children.rbegin(); it != desk.children.rend(); ++it) draw_window(c, *it, screen);
  if (options.pointer) mouse_pointer(c);
  cairo_destroy(cr);
  picture out = to_picture(s);
  cairo_surface_destroy(s);
  return out;
}

picture render_window(HWND hwnd, const render_options& options) {
  pm::window_view desk = pm::snapshot();
  // The view points into desk, which therefore has to live until the drawing is done.
  const pm::window_view* v = pm::find_view(desk, pm::resolve(hwnd));
  if (!v) return {};
  RECTL r = v->on_desktop;
  LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
  if (w <= 0 || h <= 0) return {};
  std::lock_guard<std::mutex> lk(render_lock());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = new_context(s);
  // Puts the window's upper left corner at the surface's (0, 0). A window at 100,50..300,200 gives
  // a 200 x 150 picture, and its desktop pixel (100, 199) becomes the first one.
  canvas c{cr, r.xLeft, r.yTop};
  // The desktop colour shows wherever the window's picture leaves pixels unpainted.
  c.fill(r, kDesktopColor);
  pm::window_view shown = *v;
  shown.visible = true;  // the picture of a window on request, shown or not
  // Clipped to its own rectangle and not to its ancestors', so parts that a parent would cut off
  // appear. Children that are hidden stay hidden.
  draw_window(c, shown, r);
  // Placed by its desktop position, so a pointer away from the window falls outside the surface
  // and leaves no mark.
  if (options.pointer) mouse_pointer(c);
  cairo_destroy(cr);
  picture out = to_picture(s);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace display
