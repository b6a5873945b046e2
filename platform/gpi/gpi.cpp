// Presentation spaces and drawing. What a window draws is recorded as its
// picture (a list of draw_op in window coordinates) for the display; text
// is measured with cairo and DejaVu Sans, the font the display renders
// with, so that measured and drawn text agree.
#include <cairo.h>

#include <cmath>
#include <cstring>

#include "../dos/codepage.h"
#include "../pm/ws_internal.h"

namespace pm {

namespace {

// Upper bound on one window's picture. At 20000 ops record drops the oldest 10000 before it
// appends, so the list then holds 10001.
constexpr size_t max_picture_ops = 20000;

// The caller must hold ws().lock and use the pointer only while holding it, because WinEndPaint
// and WinReleasePS erase entries from this map.
ps_record* find_ps(HPS hps) {
  auto& m = ws().spaces;
  auto it = m.find(hps);
  return it == m.end() ? nullptr : &it->second;
}

// CLR_DEFAULT stays in the space as set and becomes black only on reading, so GpiQueryColor
// answers CLR_BLACK after GpiSetColor(hps, CLR_DEFAULT).
LONG resolve_color(const ps_record& ps) { return ps.color == CLR_DEFAULT ? CLR_BLACK : ps.color; }

// Appends to the picture of the space's window; false for a bad space.
bool record(HPS hps, draw_op op) {
  // record takes this non-recursive lock itself, so a caller must have released it first; that is
  // why GpiLine, GpiBox and GpiCharStringAt read the space in an inner block.
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  if (!ps) return false;
  // A space holds only its window's handle, so the window is looked up again for each op and may
  // no longer be found.
  window* w = find(ps->hwnd);
  if (!w) return false;
  if (w->picture.size() >= max_picture_ops) {
    // Dropping half at once, not one op at a time, means the remaining ops are shifted once per
    // 10000 appended.
    w->picture.erase(w->picture.begin(), w->picture.begin() + max_picture_ops / 2);
  }
  w->picture.push_back(std::move(op));
  return true;
}

// Hands back a copy of the handle, so that callers can fetch the font and measure text without
// holding ws().lock. 0 means an unknown space.
HWND ps_window(HPS hps) {
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  return ps ? ps->hwnd : 0;
}

// The caller holds ws().lock. The paint flag decides the space's end: WinEndPaint erases a space
// made with true and leaves one made with false.
HPS new_ps_locked(HWND hwnd, bool paint) {
  HPS h = ws().next_ps++;
  ps_record r;
  r.hwnd = hwnd;
  r.paint = paint;
  ws().spaces[h] = r;
  return h;
}

// Text measurement: one cairo context behind a lock.
struct measurer {
  // Guards cr as well as its selected font. Selecting a font and measuring with it must happen
  // under one hold, or another thread could change the font in between.
  std::mutex lock;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  measurer() {
    // Nothing is ever drawn here; a context needs some surface, and one pixel is enough for
    // measuring.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr = cairo_create(surface);
  }
  void select(const font& f) {
    cairo_select_font_face(cr, f.face.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, f.pixel_size);
  }
};

// Built on first use and never deleted, so it stays usable while static objects are being
// destroyed at process end.
measurer& meter() {
  static measurer* m = new measurer;
  return *m;
}

}  // namespace

// Splits a "points.face" name: "9.WarpSans Bold" gives 9 points, bold, the condensed face and 11
// pixels. A name without a dot is all face, at 9 points.
font font_from_name(const std::string& name) {
  font f;
  size_t dot = name.find('.');
  double points = 9;
  std::string face = name;
  if (dot != std::string::npos) {
    points = std::atof(name.substr(0, dot).c_str());
    face = name.substr(dot + 1);
  }
  // atof gives 0 for text that is no number, so such a size falls back to 9 here, as do negative
  // sizes and those above 200.
  if (points <= 0 || points > 200) points = 9;
  // 72 points and 96 pixels to the inch: 9 points become 12 pixels.
  f.pixel_size = points * 4.0 / 3.0;
  f.bold = face.find("Bold") != std::string::npos;
  if (face.find("WarpSans") != std::string::npos) {
    // WarpSans is a narrow screen face: 9 points take an em of 11 pixels and
    // about 5 pixels a character. The condensed face at that em comes closest.
    f.face = "DejaVu Sans Condensed";
    f.pixel_size = points * 11.0 / 9.0;
  }
  if (face.find("Mono") != std::string::npos || face.find("Courier") != std::string::npos ||
      face.find("System VIO") != std::string::npos) {
    f.face = "DejaVu Sans Mono";
  }
  return f;
}

font_metrics metrics(const font& f) {
  measurer& m = meter();
  std::lock_guard<std::mutex> lk(m.lock);
  m.select(f);
  cairo_font_extents_t fe;
  cairo_font_extents(m.cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(m.cr, "x", &te);
  font_metrics r;
  // Each part is rounded up before they are added, so height is exactly ascent plus descent: 11.1
  // and 2.8 give 12 + 3 = 15.
  r.ascent = LONG(std::ceil(fe.ascent));
  r.descent = LONG(std::ceil(fe.descent));
  r.height = r.ascent + r.descent;
  // The advance of "x" stands in for an average over the alphabet.
  r.average_width = LONG(std::lround(te.x_advance));
  return r;
}

// Texts are the machine's code-page bytes; cairo measures their characters.
LONG text_width(const font& f, const char* text, LONG length) {
  if (!text || length <= 0) return 0;
  const std::string s = codepage::to_utf8(std::string_view(text, size_t(length)));
  measurer& m = meter();
  std::lock_guard<std::mutex> lk(m.lock);
  m.select(f);
  cairo_text_extents_t te;
  cairo_text_extents(m.cr, s.c_str(), &te);
  // The advance, unlike the inked width, counts leading and trailing spaces, so it tells where
  // following text begins.
  return LONG(std::lround(te.x_advance));
}

// Values are 0xRRGGBB. Any index without a case, CLR_BLACK and CLR_DEFAULT included, comes out
// black.
uint32_t color_rgb(LONG index) {
  switch (index) {
    case CLR_WHITE:
    case CLR_BACKGROUND:
      return 0xFFFFFF;
    case CLR_BLUE:
      return 0x0000FF;
    case CLR_RED:
      return 0xFF0000;
    case CLR_PINK:
      return 0xFF00FF;
    case CLR_GREEN:
      return 0x00FF00;
    case CLR_CYAN:
      return 0x00FFFF;
    case CLR_YELLOW:
      return 0xFFFF00;
    case CLR_DARKGRAY:
      return 0x808080;
    case CLR_DARKBLUE:
      return 0x000080;
    case CLR_DARKRED:
      return 0x800000;
    case CLR_DARKPINK:
      return 0x800080;
    case CLR_DARKGREEN:
      return 0x008000;
    case CLR_DARKCYAN:
      return 0x008080;
    case CLR_BROWN:
      return 0x808000;
    case CLR_PALEGRAY:
      return 0xCCCCCC;
    default:
      return 0x000000;
  }
}

}  // namespace pm

using namespace pm;

// ---------------------------------------------------------------------------
// Presentation spaces and painting

HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  // Beginning to paint validates the whole window and empties its picture. The painter must
  // therefore redraw everything, which is why the rectangle returned covers the full window and
  // not a part.
  if (w->q) w->q->invalid.erase(w->hwnd);
  w->picture.clear();
  if (prclPaint) *prclPaint = RECTL{0, 0, w->cx, w->cy};
  // A space passed in is pointed at this window and keeps its colours, position and paint flag;
  // one from WinGetPS thus survives WinEndPaint.
  if (hps && find_ps(hps)) {
    find_ps(hps)->hwnd = w->hwnd;
    return hps;
  }
  return new_ps_locked(w->hwnd, true);
}

BOOL WinEndPaint(HPS hps) {
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  if (!ps) return FALSE;
  if (ps->paint) ws().spaces.erase(hps);
  changed_locked();
  return TRUE;
}

// Unlike WinBeginPaint this neither clears the picture nor validates the window: drawing is added
// to what is there. The space lasts until WinReleasePS.
HPS WinGetPS(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  return new_ps_locked(w->hwnd, false);
}

BOOL WinReleasePS(HPS hps) {
  std::lock_guard<std::mutex> lk(ws().lock);
  // erase returns the number removed, so releasing the same space twice gives FALSE the second
  // time.
  if (!ws().spaces.erase(hps)) return FALSE;
  changed_locked();
  return TRUE;
}

// The rectangle is ignored: invalidity is kept per window. A null handle means the desktop, which
// is treated as if fIncludeDescendants were set.
BOOL WinInvalidateRect(HWND hwnd, PRECTL, BOOL fIncludeDescendants) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd ? hwnd : HWND_DESKTOP);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  bool all = w->hwnd == HWND_DESKTOP_WINDOW || fIncludeDescendants;
  invalidate_locked(w, all);
  return TRUE;
}

BOOL WinValidateRect(HWND hwnd, PRECTL, BOOL fIncludeDescendants) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) return FALSE;
  // Walks the tree with a list instead of recursion. Children whose handle no longer resolves are
  // skipped.
  std::vector<window*> todo{w};
  while (!todo.empty()) {
    window* c = todo.back();
    todo.pop_back();
    if (c->q) c->q->invalid.erase(c->hwnd);
    if (fIncludeDescendants) {
      for (HWND k : c->children) {
        if (window* kw = find(k)) todo.push_back(kw);
      }
    }
  }
  return TRUE;
}

BOOL WinQueryUpdateRect(HWND hwnd, PRECTL prcl) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  // On this path *prcl is left untouched; for a valid window with a queue it is set to an empty
  // rectangle.
  if (!w || !w->q) return FALSE;
  bool invalid = w->q->invalid.count(w->hwnd) != 0;
  if (prcl) *prcl = invalid ? RECTL{0, 0, w->cx, w->cy} : RECTL{0, 0, 0, 0};
  return invalid ? TRUE : FALSE;
}

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
  if (!prcl) return FALSE;
  draw_op op{};
  op.kind = draw_kind::fill;
  op.color = lColor;
  op.back_color = lColor;
  op.rect = *prcl;
  return record(hps, std::move(op)) ? TRUE : FALSE;
}

LONG WinDrawText(HPS hps, LONG cchText, PCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd) {
  if (!lpchText || !prcl) return 0;
  HWND hwnd = ps_window(hps);
  if (!hwnd) return 0;
  // A negative count means the text ends at its NUL.
  LONG n = cchText < 0 ? LONG(std::strlen(lpchText)) : cchText;
  std::string fname = font_param(hwnd);
  font f = font_from_name(fname);
  if (flCmd & DT_QUERYEXTENT) {
    font_metrics fm = metrics(f);
    // A mnemonic's "~" takes no room.
    std::string measured(lpchText, size_t(n));
    if (flCmd & DT_MNEMONIC) {
      size_t t = measured.find('~');
      // Only the first "~" is removed, and only when a character follows it: "~Save" is measured
      // as "Save", while "Save~" keeps its last character.
      if (t != std::string::npos && t + 1 < measured.size()) measured.erase(t, 1);
    }
    LONG w = text_width(f, measured.c_str(), LONG(measured.size()));
    RECTL r = *prcl;
    // y grows upwards, so text sits at the top by default. For {0, 0, 100, 50} and text 40 by 14,
    // y0 is 36; DT_CENTER and DT_VCENTER give {30, 18, 70, 32}. DT_RIGHT overrides DT_CENTER, and
    // DT_BOTTOM overrides DT_VCENTER.
    LONG x0 = r.xLeft, y0 = r.yTop - fm.height;
    if (flCmd & DT_CENTER) x0 = r.xLeft + (r.xRight - r.xLeft - w) / 2;
    if (flCmd & DT_RIGHT) x0 = r.xRight - w;
    if (flCmd & DT_VCENTER) y0 = r.yBottom + (r.yTop - r.yBottom - fm.height) / 2;
    if (flCmd & DT_BOTTOM) y0 = r.yBottom;
    *prcl = RECTL{x0, y0, x0 + w, y0 + fm.height};
    return n;
  }
  LONG fore = clrFore;
  if (fore == CLR_DEFAULT) {
    std::lock_guard<std::mutex> lk(ws().lock);
    ps_record* ps = find_ps(hps);
    fore = ps ? resolve_color(*ps) : CLR_BLACK;
  }
  draw_op op{};
  op.kind = draw_kind::text;
  op.color = fore;
  op.back_color = (flCmd & DT_ERASERECT) ? clrBack : CLR_DEFAULT;
  op.rect = *prcl;
  op.flags = flCmd;
  op.text.assign(lpchText, size_t(n));
  op.font = fname;
  // Marks text placed within op.rect; GpiCharStringAt leaves this unset and gives a start point in
  // op.a.
  op.in_rect = true;
  return record(hps, std::move(op)) ? n : 0;
}

BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG, LONG, ULONG fl) {
  const image* im = bitmap_image(hbm);
  if (!im || !pptlDst) return FALSE;
  draw_op op{};
  op.kind = draw_kind::bitmap;
  op.handle = hbm;
  op.flags = fl;
  if (fl & DBM_STRETCH) {
    // With DBM_STRETCH the caller's pointer must lead to a whole RECTL, the target rectangle, not
    // just one point.
    const RECTL* r = reinterpret_cast<const RECTL*>(pptlDst);
    op.rect = *r;
  } else {
    // Unstretched, the target takes the source's size: a 16 by 16 source at (10, 20) fills {10,
    // 20, 26, 36}.
    LONG w = im->width, h = im->height;
    if (pwrcSrc) {
      w = pwrcSrc->xRight - pwrcSrc->xLeft;
      h = pwrcSrc->yTop - pwrcSrc->yBottom;
    }
    op.rect = RECTL{pptlDst->x, pptlDst->y, pptlDst->x + w, pptlDst->y + h};
  }
  return record(hpsDst, std::move(op)) ? TRUE : FALSE;
}

BOOL WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs) {
  if (!hptr) return FALSE;
  LONG size = (fs & DP_MINI) ? 16 : 40;
  draw_op op{};
  op.kind = draw_kind::pointer;
  op.handle = hptr;
  op.flags = fs;
  op.rect = RECTL{x, y, x + size, y + size};
  return record(hps, std::move(op)) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// GPI attributes and primitives

BOOL GpiSetColor(HPS hps, LONG lColor) {
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  if (!ps) return FALSE;
  // Affects later drawing only, since each op copies its colour when it is made.
  ps->color = lColor;
  return TRUE;
}

LONG GpiQueryColor(HPS hps) {
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  return ps ? resolve_color(*ps) : CLR_ERROR;
}

BOOL GpiSetBackColor(HPS hps, LONG lColor) {
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  if (!ps) return FALSE;
  ps->back = lColor;
  return TRUE;
}

LONG GpiQueryBackColor(HPS hps) {
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  // Returned as stored: CLR_DEFAULT is not resolved here, unlike in GpiQueryColor.
  return ps ? ps->back : CLR_ERROR;
}

BOOL GpiMove(HPS hps, PPOINTL pptlPoint) {
  if (!pptlPoint) return FALSE;
  std::lock_guard<std::mutex> lk(ws().lock);
  ps_record* ps = find_ps(hps);
  if (!ps) return FALSE;
  ps->pos = *pptlPoint;
  return TRUE;
}

// Draws from the current position and moves it to the end point, so calls chain: from (0, 0),
// lines to (10, 0) and (10, 5) record two joined segments.
LONG GpiLine(HPS hps, PPOINTL pptlEndPoint) {
  if (!pptlEndPoint) return GPI_ERROR;
  draw_op op{};
  op.kind = draw_kind::line;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    ps_record* ps = find_ps(hps);
    if (!ps) return GPI_ERROR;
    op.color = resolve_color(*ps);
    op.a = ps->pos;
    op.b = *pptlEndPoint;
    ps->pos = *pptlEndPoint;
  }
  return record(hps, std::move(op)) ? GPI_OK : GPI_ERROR;
}

// The first point ends the first line, which starts at the current position, so three points make
// three lines. On failure the lines already recorded stay. A count of 0 succeeds without looking
// at the space.
LONG GpiPolyLine(HPS hps, LONG lCount, PPOINTL aptlPoints) {
  if (!aptlPoints || lCount < 0) return GPI_ERROR;
  for (LONG i = 0; i < lCount; ++i) {
    if (GpiLine(hps, &aptlPoints[i]) != GPI_OK) return GPI_ERROR;
  }
  return GPI_OK;
}

LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG, LONG) {
  if (!pptlPoint) return GPI_ERROR;
  draw_op op{};
  op.kind = draw_kind::box;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    ps_record* ps = find_ps(hps);
    if (!ps) return GPI_ERROR;
    op.color = resolve_color(*ps);
    op.back_color = (lControl & DRO_FILL) ? resolve_color(*ps) : CLR_DEFAULT;
    // The current position is one corner and pptlPoint the opposite one; the position itself does
    // not move.
    op.a = ps->pos;
    op.b = *pptlPoint;
  }
  op.flags = ULONG(lControl);
  return record(hps, std::move(op)) ? GPI_OK : GPI_ERROR;
}

LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCH pchString) {
  if (!pptlPoint || !pchString || lCount < 0) return GPI_ERROR;
  HWND hwnd = ps_window(hps);
  if (!hwnd) return GPI_ERROR;
  std::string fname = font_param(hwnd);
  // Measured before ws().lock is taken, so cairo does not hold up other users of it. The space is
  // looked up again afterwards because it may have been released meanwhile.
  LONG advance = text_width(font_from_name(fname), pchString, lCount);
  draw_op op{};
  op.kind = draw_kind::text;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    ps_record* ps = find_ps(hps);
    if (!ps) return GPI_ERROR;
    op.color = resolve_color(*ps);
    op.a = *pptlPoint;
    // Leaves the position at the end of the text: 35 pixels drawn at (10, 20) leave (45, 20),
    // where GpiCharString continues.
    ps->pos = POINTL{pptlPoint->x + advance, pptlPoint->y};
  }
  op.text.assign(pchString, size_t(lCount));
  op.font = fname;
  return record(hps, std::move(op)) ? GPI_OK : GPI_ERROR;
}

LONG GpiCharString(HPS hps, LONG lCount, PCH pchString) {
  POINTL p{};
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    ps_record* ps = find_ps(hps);
    if (!ps) return GPI_ERROR;
    // Copied out because GpiCharStringAt takes the lock itself and then overwrites ps->pos.
    p = ps->pos;
  }
  return GpiCharStringAt(hps, &p, lCount, pchString);
}

BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCH pchString, LONG lCount2, PPOINTL aptlPoints) {
  if (!pchString || !aptlPoints || lCount1 < 0 || lCount2 < 0) return FALSE;
  HWND hwnd = ps_window(hps);
  if (!hwnd) return FALSE;
  font f = font_from_name(font_param(hwnd));
  font_metrics fm = metrics(f);
  LONG w = text_width(f, pchString, lCount1);
  // Relative to the start of the baseline: top left, bottom left, top right, bottom right, then
  // the point where following text would start. At most lCount2 points are written.
  POINTL box[TXTBOX_COUNT] = {{0, fm.ascent}, {0, -fm.descent}, {w, fm.ascent}, {w, -fm.descent}, {w, 0}};
  for (LONG i = 0; i < lCount2 && i < TXTBOX_COUNT; ++i) aptlPoints[i] = box[i];
  return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
  if (!pfmMetrics || lMetricsLength < LONG(sizeof(FONTMETRICS))) return FALSE;
  HWND hwnd = ps_window(hps);
  if (!hwnd) return FALSE;
  std::string name = font_param(hwnd);
  font f = font_from_name(name);
  font_metrics fm = metrics(f);
  FONTMETRICS m{};
  // Reports the face that was asked for, not the DejaVu face measured with: "9.WarpSans" gives
  // "WarpSans".
  std::string face = name.substr(name.find('.') == std::string::npos ? 0 : name.find('.') + 1);
  // m starts zeroed, so copying at most FACESIZE - 1 bytes keeps a closing NUL even when a long
  // name is cut.
  std::strncpy(m.szFamilyname, face.c_str(), FACESIZE - 1);
  std::strncpy(m.szFacename, face.c_str(), FACESIZE - 1);
  m.lEmHeight = LONG(std::lround(f.pixel_size));
  m.lXHeight = fm.ascent / 2;
  m.lMaxAscender = fm.ascent;
  m.lMaxDescender = fm.descent;
  m.lLowerCaseAscent = fm.ascent;
  m.lLowerCaseDescent = fm.descent;
  // The height beyond the em, never negative: height 15 with an em of 12 gives 3.
  m.lInternalLeading = fm.height - m.lEmHeight > 0 ? fm.height - m.lEmHeight : 0;
  m.lExternalLeading = 0;
  m.lAveCharWidth = fm.average_width;
  m.lMaxCharInc = LONG(std::lround(f.pixel_size));
  m.lMaxBaselineExt = fm.height;
  // In tenths of a point, undoing the 4/3 scale: 12 pixels give 90.
  m.sNominalPointSize = SHORT(std::lround(f.pixel_size * 3 / 4 * 10));
  *pfmMetrics = m;
  return TRUE;
}

HBITMAP GpiLoadBitmap(HPS, HMODULE hModule, ULONG ulId, LONG lWidth, LONG lHeight) {
  // Only module 0 is served; any other handle gets 0, the failure value.
  if (hModule != 0) return 0;
  return load_bitmap(ulId, lWidth, lHeight);
}

BOOL GpiDeleteBitmap(HBITMAP hbm) { return delete_bitmap(hbm) ? TRUE : FALSE; }

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) {
  const image* im = bitmap_image(hbm);
  if (!im || !pbmpData) return FALSE;
  *pbmpData = BITMAPINFOHEADER2{};
  pbmpData->cbFix = sizeof(BITMAPINFOHEADER2);
  pbmpData->cx = ULONG(im->width);
  pbmpData->cy = ULONG(im->height);
  pbmpData->cPlanes = 1;
  pbmpData->cBitCount = 32;
  // Four bytes a pixel, so rows need no padding: 16 by 16 gives 1024.
  pbmpData->cbImage = ULONG(im->width) * ULONG(im->height) * 4;
  return TRUE;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The
// tests are nested because a compiler without __has_feature could not parse its use in the same
// condition.
#define OS2_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OS2_LEAK_CHECKED)
// Fontconfig keeps its caches for the life of the process; they are not
// leaks of ours. Every program with the window system (tests and the
// install binary alike) gets this; tests/lsan.supp holds the same list for
// LSAN_OPTIONS. Weak, so that a program's own suppressions take over.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif
