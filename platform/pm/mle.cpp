// The multi-line edit class WC_MLE: a text with "\n" line breaks inside,
// imported from and exported to a caller's buffer (MLM_SETIMPORTEXPORT)
// in the line-break form MLM_FORMAT chooses: MLFIE_CFTEXT takes "\r\n"
// and "\n" in and gives "\r\n" out, MLFIE_NOTRANS keeps "\n", MLFIE_WINFMT
// is "\r\n" both ways. Insertion points (IPT) count a line break as one
// character. Word wrap (MLS_WORDWRAP) breaks the displayed lines at the
// window's width; MLS_READONLY keeps the user from changing the text.
// Without MLM_SETTEXTLIMIT the text has no limit.
#include <algorithm>
#include <cstring>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// Holds one string per window and derives everything shown from it. The displayed lines are not
// stored: lines_of splits the text anew whenever a handler, a cursor move or the view needs them,
// so line numbers depend on the current width, font and style. mle_message hands messages to small
// handlers; their edits use insert_at and delete_range, which keep cursor and anchor in step with
// the text, and after_change then publishes the result. Import and export work on the buffer
// stored by MLM_SETIMPORTEXPORT, which therefore has to come first. Painting uses the snapshot
// taken by mle_view_of.
constexpr LONG kBorder = 3;
constexpr LONG kScrollBar = kScrollBarWidth;

struct mle_state {
  std::string text;
  // Offsets into text, from 0 to its size. The selection lies between them in either order, and
  // equal values mean that nothing is selected.
  LONG cursor = 0, anchor = 0;
  LONG limit = -1;  // -1: none
  USHORT format = MLFIE_CFTEXT;
  // The memory stays the caller's: it is neither copied nor freed here and must remain valid as
  // long as imports or exports may follow.
  BYTE* buffer = nullptr;  // import/export buffer of the caller
  ULONG buffer_size = 0;
  // An index into the displayed lines, not into the paragraphs, so the same number can mean
  // another place in the text after the wrapping changes.
  LONG first_line = 0;
  bool changed = false;
};

// A piece of the text by offset. The length leaves out the line break, so the next start is one
// further after a "\n" but follows directly after a wrapped line.
struct line_span {
  size_t start, length;
};

bool read_only(HWND hwnd) { return (style_of(hwnd) & MLS_READONLY) != 0; }
bool wraps(HWND hwnd) { return (style_of(hwnd) & MLS_WORDWRAP) != 0; }

// The width for text between the borders, less the scroll bar if there is one. It can be zero or
// negative in a tiny window; lines_of then does not wrap.
LONG text_room(HWND hwnd) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  LONG w = r.xRight - r.xLeft - 2 * kBorder;
  if (style_of(hwnd) & MLS_VSCROLL) w -= kScrollBar;
  return w;
}

// The displayed lines: split at "\n", and with word wrap at the width.
std::vector<line_span> lines_of(HWND hwnd, const std::string& text) {
  // The result holds at least one line, even for an empty text, and callers index it on that
  // ground. A final "\n" opens an empty last line: "ab\n" gives {0, 2} and {3, 0}.
  std::vector<line_span> out;
  bool wrap = wraps(hwnd);
  LONG room = text_room(hwnd);
  font f = window_font(hwnd);
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t p = start;
    while (wrap && room > 0 && p < end && text_width(f, text.c_str() + p, static_cast<LONG>(end - p)) > room) {
      // Binary search for the longest piece that fits. Starting at 1 takes at least one character
      // even when none fits, so the outer loop always gets further; rounding mid up keeps the
      // search from standing still when lo and hi are neighbours.
      size_t lo = 1, hi = end - p;
      while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (text_width(f, text.c_str() + p, static_cast<LONG>(mid)) <= room)
          lo = mid;
        else
          hi = mid - 1;
      }
      size_t cut = lo;
      // Goes back to the last blank that fits and leaves it at the end of this line. If 8
      // characters fit, "hello world foo" is cut after 6, as "hello ", and then "world " and "foo"
      // follow. Without a blank the word itself is cut at lo.
      for (size_t k = p + lo; k > p; --k)
        if (text[k - 1] == ' ') {
          cut = k - p;
          break;
        }
      out.push_back({p, cut});
      p += cut;
    }
    out.push_back({p, end - p});
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

LONG line_of(const std::vector<line_span>& lines, LONG ipt) {
  for (size_t i = lines.size(); i-- > 0;)
    if (static_cast<size_t>(ipt) >= lines[i].start) return static_cast<LONG>(i);
  return 0;
}

// Line breaks of outside text into "\n".
std::string import_form(const char* p, size_t n, USHORT format) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Drops each "\r", not just one before a "\n", so "a\r\nb" is stored as the three characters
    // "a\nb". Under MLFIE_NOTRANS a "\r" stays in the text as an ordinary character.
    if (p[i] == '\r' && format != MLFIE_NOTRANS) continue;
    out += p[i];
  }
  return out;
}

std::string export_form(const std::string& t, USHORT format) {
  // The other formats put a "\r" before each "\n", so the result can be longer than the text:
  // "a\nb" grows from 3 to 4 characters.
  if (format == MLFIE_NOTRANS) return t;
  std::string out;
  out.reserve(t.size() + t.size() / 16);
  for (char c : t) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// After a change of the text: the window record (so that the text shows in
// the window tree), the picture, the owner.
void after_change(HWND hwnd, mle_state& s) {
  // Callers finish their own change of the state before they come here, since the record is filled
  // from s.text. The owner hears of it last, so that a handler for MLN_CHANGE which queries the
  // text gets the new one.
  change_state(s, [&](auto& st) { st.changed = true; });
  store_record_text(hwnd, s.text);
  invalidate(hwnd);
  notify_owner(hwnd, MLN_CHANGE, MPFROMHWND(hwnd));
}

// Inserts at ipt (already converted); returns the characters inserted.
LONG insert_at(mle_state& s, LONG ipt, const std::string& t) {
  ipt = std::clamp<LONG>(ipt, 0, static_cast<LONG>(s.text.size()));
  // The limit cuts the insertion short instead of refusing it: with limit 10 and 8 characters
  // present, only 2 of 5 go in. A text already at or over the limit leaves no room, and a negative
  // limit means no bound.
  size_t room = s.limit < 0 ? t.size() : (static_cast<size_t>(s.limit) > s.text.size() ? s.limit - s.text.size() : 0);
  std::string put = t.substr(0, std::min(room, t.size()));
  s.text.insert(static_cast<size_t>(ipt), put);
  LONG n = static_cast<LONG>(put.size());
  // A position exactly at ipt moves too, so the cursor ends behind text inserted at it: cursor 3
  // becomes 5 after two characters at 3.
  if (s.cursor >= ipt) s.cursor += n;
  if (s.anchor >= ipt) s.anchor += n;
  return n;
}

LONG delete_range(mle_state& s, LONG from, LONG count) {
  LONG size = static_cast<LONG>(s.text.size());
  // The start is clamped first because the largest possible count depends on it. A negative count
  // becomes 0 and deletes nothing.
  from = std::clamp<LONG>(from, 0, size);
  count = std::clamp<LONG>(count, 0, size - from);
  s.text.erase(static_cast<size_t>(from), static_cast<size_t>(count));
  // Positions behind the deleted range move back by its length, those inside it fall to its start.
  // Deleting 3 characters at 2 turns 7 into 4 and 4 into 2, while 2 stays.
  auto fix = [&](LONG& p) {
    if (p > from + count)
      p -= count;
    else if (p > from)
      p = from;
  };
  fix(s.cursor);
  fix(s.anchor);
  return count;
}

// Lines the window shows, at least one.
LONG visible_lines(HWND hwnd) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  return std::max<LONG>(1, (r.yTop - r.yBottom - 2 * kBorder) / line_height(hwnd));
}

// Splits the text again, so it has to run after text and cursor have their new values. The view
// moves only as far as needed to bring the cursor's line in.
void keep_cursor_visible(HWND hwnd, mle_state& s) {
  auto lines = lines_of(hwnd, s.text);
  LONG rows = visible_lines(hwnd);
  LONG l = line_of(lines, s.cursor);
  if (l < s.first_line) s.first_line = l;
  if (l >= s.first_line + rows) s.first_line = l - rows + 1;
}

void paint(HWND hwnd) {
  mle_view v;
  mle_view_of(hwnd, &v);
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  painter p(hwnd);
  p.fill(p.rect, v.read_only ? p.back : CLR_WHITE);
  ULONG style = style_of(hwnd);
  if (style & MLS_BORDER) p.bevel(p.rect, true);
  LONG lh = line_height(hwnd);
  LONG y = p.rect.yTop - kBorder;
  LONG right = p.rect.xRight - kBorder - ((style & MLS_VSCROLL) ? kScrollBar : 0);
  // The cursor's line and column in the displayed lines.
  LONG cursor_line = 0, cursor_col = v.cursor;
  for (LONG i = 0, start = 0; i < static_cast<LONG>(v.lines.size()); ++i) {
    if (v.cursor >= start) {
      cursor_line = i;
      cursor_col = v.cursor - start;
    }
    start += static_cast<LONG>(v.lines[i].size());
    if (start < static_cast<LONG>(v.text.size()) && v.text[static_cast<size_t>(start)] == '\n') ++start;
  }
  font f = window_font(hwnd);
  for (LONG i = v.first_line; i < static_cast<LONG>(v.lines.size()) && y - lh >= p.rect.yBottom; ++i) {
    p.text(RECTL{kBorder, y - lh, right, y}, v.lines[i], p.fore, DT_LEFT | DT_TOP);
    if (focused && i == cursor_line) {  // a read-only MLE shows its cursor too
      // The cursor stands behind the text left of it. The column is held to the line's length so
      // that measuring does not run past the line.
      LONG x =
          kBorder + text_width(f, v.lines[i].c_str(), std::min<LONG>(cursor_col, static_cast<LONG>(v.lines[i].size())));
      p.line(x, y - lh + 1, x, y - 1, CLR_BLACK);
    }
    y -= lh;
  }
  if (style & MLS_VSCROLL) {
    RECTL bar{right, p.rect.yBottom + kBorder, right + kScrollBar, p.rect.yTop - kBorder};
    LONG rows = std::max<LONG>(1, (p.rect.yTop - p.rect.yBottom - 2 * kBorder) / lh);
    p.scroll_bar(bar, v.first_line, rows, static_cast<LONG>(v.lines.size()));
  }
}

MRESULT mle_key(HWND hwnd, mle_state& s, MPARAM mp1, MPARAM mp2) {
  key_event k = key_of(mp1, mp2);
  if (k.up()) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  bool ro = read_only(hwnd);
  bool shift = (k.flags & KC_SHIFT) != 0;
  // Moving with Shift leaves the anchor where it was and so extends the selection; without Shift
  // the anchor follows and the selection is gone. The clamp lets callers pass -1 or one past the
  // end.
  auto move = [&](LONG to) {
    control_guard hold(control_lock());
    s.cursor = std::clamp<LONG>(to, 0, static_cast<LONG>(s.text.size()));
    if (!shift) s.anchor = s.cursor;
    keep_cursor_visible(hwnd, s);
  };
  if (k.flags & KC_VIRTUALKEY) {
    auto lines = lines_of(hwnd, s.text);
    LONG l = line_of(lines, s.cursor);
    // The column is taken from the current line at each key and not remembered: moving from column
    // 10 to a line of 4 characters lands at 4, and the next move starts from there.
    LONG col = s.cursor - static_cast<LONG>(lines[l].start);
    auto to_line = [&](LONG nl) {
      nl = std::clamp<LONG>(nl, 0, static_cast<LONG>(lines.size()) - 1);
      return static_cast<LONG>(lines[nl].start + std::min<size_t>(col, lines[nl].length));
    };
    switch (k.vkey) {
      case VK_LEFT:
        move(s.cursor - 1);
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      case VK_RIGHT:
        move(s.cursor + 1);
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      case VK_UP:
        move(to_line(l - 1));
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      case VK_DOWN:
        move(to_line(l + 1));
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      // The page keys move by a fixed ten lines, whatever the window's height, and to_line stops
      // them at the first or last line.
      case VK_PAGEUP:
        move(to_line(l - 10));
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      case VK_PAGEDOWN:
        move(to_line(l + 10));
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      case VK_HOME:
        move(static_cast<LONG>(lines[l].start));
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      case VK_END:
        move(static_cast<LONG>(lines[l].start + lines[l].length));
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      default:
        break;
    }
  }
  // From here on come the editing keys. They are first only classified, so that one change below
  // can treat typed text, Backspace, Delete and a selection together.
  std::string put;
  bool erase_before = false, erase_at = false;
  if (k.is_tab() && !(style_of(hwnd) & MLS_IGNORETAB))
    put.assign(1, '\t');
  else if (k.is_enter())
    put.assign(1, '\n');
  else if (k.is_backspace())
    erase_before = true;
  else if (k.virtual_key(VK_DELETE))
    erase_at = true;
  else if (k.is_printable())
    put = std::string(1, static_cast<char>(k.chr));
  else
    return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  // Tested only after the key is recognised: a read-only field swallows editing keys, while
  // unknown keys have already gone to WinDefWindowProc. The cursor keys returned earlier and still
  // work.
  if (ro) return MRFROMLONG(TRUE);
  bool changed = false;
  change_state(s, [&](auto& st) {
    // A selection goes first, and then Backspace and Delete remove nothing more. Typing "X" into
    // "abcdef" with 1 to 4 selected leaves "aef" and then "aXef", with the cursor at 2.
    LONG lo = std::min(st.cursor, st.anchor), hi = std::max(st.cursor, st.anchor);
    if (hi > lo) {
      delete_range(st, lo, hi - lo);
      changed = true;
    } else if (erase_before && st.cursor > 0) {
      delete_range(st, st.cursor - 1, 1);
      changed = true;
    } else if (erase_at && st.cursor < static_cast<LONG>(st.text.size())) {
      delete_range(st, st.cursor, 1);
      changed = true;
    }
    // insert_at stands on the left of the || so that it runs even when a deletion has already set
    // changed. At a full limit it returns 0, and without a deletion the owner gets no MLN_CHANGE.
    if (!put.empty()) changed = insert_at(st, st.cursor, put) > 0 || changed;
    st.anchor = st.cursor;
    keep_cursor_visible(hwnd, st);
  });
  if (changed)
    after_change(hwnd, s);
  else
    invalidate(hwnd);
  return MRFROMLONG(TRUE);
}

// A click: on the scroll bar it scrolls, in the text it moves the cursor
// there.
MRESULT mle_click(HWND hwnd, mle_state& s, MPARAM mp1) {
  WinSetFocus(HWND_DESKTOP, hwnd);
  POINTL pt = mouse_point(mp1);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  auto lines = lines_of(hwnd, s.text);
  if ((style_of(hwnd) & MLS_VSCROLL) && pt.x >= r.xRight - kBorder - kScrollBar) {
    // The scroll bar: a line at its arrows, a page above or below its slider.
    LONG rows = visible_lines(hwnd);
    RECTL bar{r.xRight - kBorder - kScrollBar, r.yBottom + kBorder, r.xRight - kBorder, r.yTop - kBorder};
    LONG to = scroll_bar_click(bar, pt.y, s.first_line, rows, static_cast<LONG>(lines.size()));
    change_state(s, [&](auto& st) { st.first_line = to; });
    invalidate(hwnd);
    return MRFROMLONG(TRUE);
  }
  // Counts lines down from the top edge, as y grows upward. The clamp puts a click below the text
  // on the last line; it can rely on there being at least one line.
  LONG l = s.first_line + (r.yTop - kBorder - 1 - pt.y) / line_height(hwnd);
  l = std::clamp<LONG>(l, 0, static_cast<LONG>(lines.size()) - 1);
  font f = window_font(hwnd);
  size_t col = 0;
  // Steps over a character only when its right edge is at or left of the click. With characters 8
  // wide, x = 20 passes the edges 11 and 19 but not 27, so the cursor goes to column 2.
  while (col < lines[l].length &&
         kBorder + text_width(f, s.text.c_str() + lines[l].start, static_cast<LONG>(col + 1)) <= pt.x)
    ++col;
  change_state(s, [&](auto& st) { st.cursor = st.anchor = static_cast<LONG>(lines[l].start + col); });
  invalidate(hwnd);
  return MRFROMLONG(TRUE);
}

// ---------------------------------------------------------------------------
// One handler for each message that changes or reads more than a field.

MRESULT set_import_export(mle_state& s, MPARAM mp1, MPARAM mp2) {
  // Only the pointer and size are kept. A null pointer is accepted here, and import and export
  // then return 0.
  change_state(s, [&](auto& st) {
    st.buffer = static_cast<BYTE*>(PVOIDFROMMP(mp1));
    st.buffer_size = LONGFROMMP(mp2);
  });
  return MRFROMLONG(TRUE);
}

MRESULT set_format(mle_state& s, MPARAM mp1) {
  USHORT f = SHORT1FROMMP(mp1);
  // A format above MLFIE_WINFMT is refused and the one in use stays.
  if (f > MLFIE_WINFMT) return MRFROMLONG(FALSE);
  change_state(s, [&](auto& st) { st.format = f; });
  return MRFROMLONG(TRUE);
}

// MLM_IMPORT: the buffer's text (up to its NUL) at *ipt, or at the cursor
// when *ipt is negative; *ipt ends after it.
MRESULT import_text(HWND hwnd, mle_state& s, MPARAM mp1, MPARAM mp2) {
  auto* ipt = static_cast<PIPT>(PVOIDFROMMP(mp1));
  ULONG n = std::min<ULONG>(LONGFROMMP(mp2), s.buffer_size);
  if (ipt == nullptr || s.buffer == nullptr) return 0;
  // Reads up to the first NUL, but never beyond the smaller of the caller's count and the buffer's
  // size, so the buffer needs no NUL when it is full.
  std::string t = import_form(reinterpret_cast<const char*>(s.buffer),
                              strnlen(reinterpret_cast<const char*>(s.buffer), n), s.format);
  LONG inserted;
  change_state(s, [&](auto& st) {
    // The position is fixed before inserting, because insert_at moves the cursor. An offset past
    // the end means the end: 50 in a text of 10 becomes 10.
    LONG at = *ipt < 0 ? st.cursor : std::min<LONG>(*ipt, static_cast<LONG>(st.text.size()));
    bool at_cursor = *ipt < 0;
    inserted = insert_at(st, at, t);
    if (at_cursor) st.cursor = st.anchor = at + inserted;
    *ipt = at + inserted;
  });
  if (inserted > 0) after_change(hwnd, s);
  // Counts the characters that went in, after conversion and limit, so "a\r\nb" in the default
  // format gives 3 when there is room.
  return MRFROMLONG(inserted);
}

// MLM_EXPORT: whole characters from *ipt in the export format, as many as
// *count and the buffer hold; *ipt and *count move on.
MRESULT export_text(mle_state& s, MPARAM mp1, MPARAM mp2) {
  auto* ipt = static_cast<PIPT>(PVOIDFROMMP(mp1));
  auto* count = static_cast<PULONG>(PVOIDFROMMP(mp2));
  if (ipt == nullptr || count == nullptr || s.buffer == nullptr) return 0;
  ULONG room = std::min(*count, s.buffer_size);
  ULONG copied = 0;
  LONG p = std::max<LONG>(*ipt, 0);
  while (p < static_cast<LONG>(s.text.size())) {
    // Converting one character at a time keeps a "\r\n" from being split. With "a\nb" and room for
    // 2, "a" is copied and the pair no longer fits, so 1 is returned and *ipt is 1, where the next
    // call goes on. No NUL is added.
    std::string piece = export_form(std::string(1, s.text[p]), s.format);
    if (copied + piece.size() > room) break;
    std::memcpy(s.buffer + copied, piece.data(), piece.size());
    copied += static_cast<ULONG>(piece.size());
    ++p;
  }
  *ipt = p;
  *count -= copied;
  return MRFROMLONG(copied);
}

MRESULT set_text_limit(mle_state& s, MPARAM mp1) {
  // A text that is already longer is not cut. The result is TRUE in that case, and insert_at adds
  // nothing until enough has been deleted.
  change_state(s, [&](auto& st) { st.limit = static_cast<LONG>(LONGFROMMP(mp1)); });
  return MRFROMLONG(s.limit >= 0 && static_cast<size_t>(s.limit) < s.text.size());
}

MRESULT set_changed(mle_state& s, MPARAM mp1) {
  // The old flag is read before it is overwritten, as it is the answer. after_change sets the flag
  // again at the next edit.
  bool was = s.changed;
  change_state(s, [&](auto& st) { st.changed = LONGFROMMP(mp1) != 0; });
  return MRFROMLONG(was);
}

MRESULT char_from_line(HWND hwnd, const mle_state& s, MPARAM mp1) {
  auto lines = lines_of(hwnd, s.text);
  LONG l = static_cast<LONG>(LONGFROMMP(mp1));
  if (l < 0) l = line_of(lines, s.cursor);
  if (l >= static_cast<LONG>(lines.size())) return MRFROMLONG(static_cast<ULONG>(-1));
  return MRFROMLONG(lines[l].start);
}

// Takes a character offset, not a line number, and a negative one means the cursor. The length is
// that of the displayed line, without its line break.
MRESULT query_line_length(HWND hwnd, const mle_state& s, MPARAM mp1) {
  auto lines = lines_of(hwnd, s.text);
  LONG ipt = static_cast<LONG>(LONGFROMMP(mp1));
  return MRFROMLONG(lines[line_of(lines, ipt < 0 ? s.cursor : ipt)].length);
}

MRESULT delete_text(HWND hwnd, mle_state& s, MPARAM mp1, MPARAM mp2) {
  LONG n;
  change_state(s, [&](auto& st) {
    n = delete_range(st, static_cast<LONG>(LONGFROMMP(mp1)), static_cast<LONG>(LONGFROMMP(mp2)));
  });
  // A range that clamps to nothing causes no notification and leaves the changed flag alone.
  if (n > 0) after_change(hwnd, s);
  return MRFROMLONG(n);
}

// MLM_INSERT: the text replaces the selection; the cursor ends after it.
MRESULT insert_text(HWND hwnd, mle_state& s, MPARAM mp1) {
  const char* t = static_cast<const char*>(PVOIDFROMMP(mp1));
  if (t == nullptr) return 0;
  LONG n;
  change_state(s, [&](auto& st) {
    // Deleting the selection puts both positions at lo, so lo is still the right place to insert.
    // An empty string therefore just deletes the selection, while a null pointer returned earlier
    // without touching it.
    LONG lo = std::min(st.cursor, st.anchor), hi = std::max(st.cursor, st.anchor);
    delete_range(st, lo, hi - lo);
    n = insert_at(st, lo, import_form(t, std::strlen(t), st.format));
    st.cursor = st.anchor = lo + n;
  });
  after_change(hwnd, s);
  return MRFROMLONG(n);
}

MRESULT set_selection(HWND hwnd, mle_state& s, MPARAM mp1, MPARAM mp2) {
  change_state(s, [&](auto& st) {
    LONG size = static_cast<LONG>(st.text.size());
    // mp1 is the anchor and mp2 the cursor, in either order, each held to the text: 2 and 99 in a
    // text of 10 give anchor 2 and cursor 10.
    st.anchor = std::clamp<LONG>(static_cast<LONG>(LONGFROMMP(mp1)), 0, size);
    st.cursor = std::clamp<LONG>(static_cast<LONG>(LONGFROMMP(mp2)), 0, size);
    keep_cursor_visible(hwnd, st);
    invalidate(hwnd);
  });
  return MRFROMLONG(TRUE);
}

MRESULT query_selection(const mle_state& s, MPARAM mp1) {
  switch (SHORT1FROMMP(mp1)) {
    case MLFQS_MINSEL:
      return MRFROMLONG(std::min(s.cursor, s.anchor));
    case MLFQS_MAXSEL:
      return MRFROMLONG(std::max(s.cursor, s.anchor));
    case MLFQS_ANCHORSEL:
      return MRFROMLONG(s.anchor);
    case MLFQS_CURSORSEL:
      return MRFROMLONG(s.cursor);
    default:
      return mr_2short(std::min(s.cursor, s.anchor), std::max(s.cursor, s.anchor));
  }
}

MRESULT query_first_char(HWND hwnd, const mle_state& s) {
  auto lines = lines_of(hwnd, s.text);
  // first_line may lie past the end after a deletion or with fewer wrapped lines, so the index is
  // limited here; the stored value stays as it is.
  LONG l = std::min<LONG>(s.first_line, static_cast<LONG>(lines.size()) - 1);
  return MRFROMLONG(lines[l].start);
}

MRESULT set_first_char(HWND hwnd, mle_state& s, MPARAM mp1) {
  auto lines = lines_of(hwnd, s.text);
  change_state(s, [&](auto& st) {
    st.first_line = line_of(lines, static_cast<LONG>(LONGFROMMP(mp1)));
    invalidate(hwnd);
  });
  return MRFROMLONG(TRUE);
}

// WM_SETWINDOWPARAMS: a new text (in the clipboard format) with the cursor
// at its start.
MRESULT set_window_params(HWND hwnd, mle_state& s, MPARAM mp1) {
  auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
  if (wp == nullptr) return MRFROMLONG(FALSE);
  if (wp->fsStatus & WPM_TEXT) {
    const char* t = wp->pszText ? wp->pszText : "";
    change_state(s, [&](auto& st) {
      // Clearing first gives the new text the whole limit as room; what goes beyond the limit is
      // cut off.
      st.text.clear();
      st.cursor = st.anchor = 0;
      st.first_line = 0;
      insert_at(st, 0, import_form(t, std::strlen(t), MLFIE_CFTEXT));
      // Needed a second time, since insert_at has pushed both positions to the end of the new
      // text.
      st.cursor = st.anchor = 0;
    });
    after_change(hwnd, s);
  }
  return MRFROMLONG(TRUE);
}

MRESULT query_window_params(HWND hwnd, const mle_state& s, MPARAM mp1) {
  // The converted text goes into a temporary edit_line so that edit_query_params can answer for
  // this class too. Line breaks come in the format set by MLM_FORMAT.
  edit_line e;
  e.text = export_form(s.text, s.format);
  return edit_query_params(hwnd, e, static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1)));
}

// WM_VSCROLL (the wheel): scrolls the lines.
MRESULT scroll(HWND hwnd, mle_state& s, MPARAM mp2) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  LONG rows = visible_lines(hwnd);
  // Wrapped lines count one by one in the total. The cursor keeps its place and may scroll out of
  // view.
  LONG total = static_cast<LONG>(lines_of(hwnd, s.text).size());
  LONG to = scroll_command(s.first_line, rows, total, SHORT2FROMMP(mp2));
  change_state(s, [&](auto& st) { st.first_line = to; });
  invalidate(hwnd);
  return nullptr;
}

MRESULT mle_message(HWND hwnd, mle_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case MLM_SETIMPORTEXPORT:
      return set_import_export(s, mp1, mp2);
    case MLM_FORMAT:
      return set_format(s, mp1);
    case MLM_IMPORT:
      return import_text(hwnd, s, mp1, mp2);
    case MLM_EXPORT:
      return export_text(s, mp1, mp2);
    case MLM_SETTEXTLIMIT:
      return set_text_limit(s, mp1);
    case MLM_QUERYTEXTLIMIT:
      return MRFROMLONG(static_cast<ULONG>(s.limit));
    case MLM_QUERYTEXTLENGTH:
      return MRFROMLONG(s.text.size());
    case MLM_QUERYFORMATTEXTLENGTH:
      // The length after conversion, as an export would need it: "a\nb" gives 4 with "\r\n"
      // breaks, where MLM_QUERYTEXTLENGTH gives 3.
      return MRFROMLONG(export_form(s.text, s.format).size());
    case MLM_SETWRAP:
      // Changing the style is enough for the wrapping, because lines_of reads it on each call and
      // no list of lines is kept.
      set_style_flag(hwnd, MLS_WORDWRAP, mp1);
      return MRFROMLONG(TRUE);
    case MLM_QUERYWRAP:
      return MRFROMLONG(wraps(hwnd));
    case MLM_SETREADONLY:
      return MRFROMLONG(set_style_flag(hwnd, MLS_READONLY, mp1));
    case MLM_QUERYREADONLY:
      return MRFROMLONG(read_only(hwnd));
    case MLM_QUERYCHANGED:
      return MRFROMLONG(s.changed);
    case MLM_SETCHANGED:
      return set_changed(s, mp1);
    case MLM_QUERYLINECOUNT:
      return MRFROMLONG(lines_of(hwnd, s.text).size());
    case MLM_CHARFROMLINE:
      return char_from_line(hwnd, s, mp1);
    case MLM_LINEFROMCHAR:
      return MRFROMLONG(line_of(lines_of(hwnd, s.text), static_cast<LONG>(LONGFROMMP(mp1))));
    case MLM_QUERYLINELENGTH:
      return query_line_length(hwnd, s, mp1);
    case MLM_DELETE:
      return delete_text(hwnd, s, mp1, mp2);
    case MLM_INSERT:
      return insert_text(hwnd, s, mp1);
    case MLM_SETSEL:
      return set_selection(hwnd, s, mp1, mp2);
    case MLM_QUERYSEL:
      return query_selection(s, mp1);
    case MLM_QUERYFIRSTCHAR:
      return query_first_char(hwnd, s);
    case MLM_SETFIRSTCHAR:
      return set_first_char(hwnd, s, mp1);
    case WM_SETWINDOWPARAMS:
      return set_window_params(hwnd, s, mp1);
    case WM_QUERYWINDOWPARAMS:
      return query_window_params(hwnd, s, mp1);
    case WM_CHAR:
      return mle_key(hwnd, s, mp1, mp2);
    case WM_VSCROLL:
      return scroll(hwnd, s, mp2);
    case WM_BUTTON1DOWN:
      return mle_click(hwnd, s, mp1);
    case WM_SIZE:
      // A new width can change the wrapping; the repaint splits the text again.
      invalidate(hwnd);
      return 0;
    default:
      return control_default(hwnd, msg, mp1, mp2, paint, focus_codes{MLN_SETFOCUS, MLN_KILLFOCUS});
  }
}

MRESULT mle_create(HWND, mle_state& s, MPARAM, MPARAM mp2) {
  auto* cs = static_cast<PCREATESTRUCT>(PVOIDFROMMP(mp2));
  // The first text is set directly: cursor and anchor stay at 0, the changed flag stays false and
  // the owner gets no MLN_CHANGE.
  if (cs != nullptr && cs->pszText != nullptr)
    change_state(s, [&](auto& st) { st.text = import_form(cs->pszText, std::strlen(cs->pszText), MLFIE_CFTEXT); });
  return 0;
}

PM_SYSTEM_CLASS(mle_class, WC_MLE, (control_proc<mle_state, mle_message, mle_create>), CS_SIZEREDRAW, 16);

}  // namespace

bool mle_view_of(HWND hwnd, mle_view* out) {
  if (out == nullptr) return false;
  ULONG style = style_of(hwnd);
  std::string text;
  // Text and positions are read together and so belong to one moment. The lines are then cut from
  // this copy after read_state has returned, which keeps them in step with the cursor in the view.
  if (!read_state<mle_state>(hwnd, WC_MLE, [&](const mle_state& s) {
        text = s.text;
        out->text = s.text;
        out->cursor = s.cursor;
        out->anchor = s.anchor;
        out->first_line = s.first_line;
      }))
    return false;
  out->read_only = (style & MLS_READONLY) != 0;
  out->word_wrap = (style & MLS_WORDWRAP) != 0;
  out->lines.clear();
  for (const line_span& l : lines_of(hwnd, text)) out->lines.push_back(text.substr(l.start, l.length));
  return true;
}

}  // namespace pm
