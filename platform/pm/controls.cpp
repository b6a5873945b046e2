// Helpers shared by the standard controls: owner notification, keys, text
// wrapping, single-line editing and item lists.
#include "controls.h"

#include <algorithm>
#include <cstring>

namespace pm {

// One mutex shared by all the controls. It is allocated and not destroyed, so code that still runs
// during process exit can lock it. It is not recursive: a function that takes it must not be
// called by one that holds it.
std::mutex& control_lock() {
  static std::mutex* m = new std::mutex;  // lives to the end of the process
  return *m;
}

// Writes the text to the window's own record by calling the default procedure directly. Sending
// the message to the window would go through the control's handler again, and edit_window_params
// calls this function from there. The copy supplies the writable buffer pszText needs.
void store_record_text(HWND hwnd, const std::string& text) {
  std::string copy = text;
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT | WPM_CCHTEXT;
  wp.cchText = static_cast<ULONG>(copy.size());
  wp.pszText = copy.data();
  WinDefWindowProc(hwnd, WM_SETWINDOWPARAMS, MPFROMP(&wp), 0);
}

// Sets or clears one style bit; passing flag as the mask keeps the other bits untouched. Returns
// the former setting.
bool set_style_flag(HWND hwnd, ULONG flag, MPARAM mp1) {
  bool was = (style_of(hwnd) & flag) != 0;
  WinSetWindowBits(hwnd, QWL_STYLE, LONGFROMMP(mp1) ? flag : 0, flag);
  invalidate(hwnd);
  return was;
}

USHORT window_id(HWND hwnd) { return WinQueryWindowUShort(hwnd, QWS_ID); }

// Sends synchronously, so structures on the caller's stack may be passed in mp2. The owner can
// call back into the control before this returns; don't hold control_lock() here. Without an owner
// the result is 0.
MRESULT notify_owner(HWND hwnd, USHORT code, MPARAM mp2) {
  HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  if (owner == 0) return 0;
  return WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(window_id(hwnd), code), mp2);
}

// Fallback for messages a control doesn't handle itself. Without focus codes WM_SETFOCUS goes to
// the default procedure. With them the control repaints, as its focus frame may change, and the
// owner is told; a pair of zero codes repaints without notifying.
MRESULT control_default(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, void (*paint)(HWND),
                        std::optional<focus_codes> focus) {
  switch (msg) {
    case WM_SETFOCUS:
      if (!focus) break;
      invalidate(hwnd);
      if (focus->set != 0 || focus->kill != 0)
        notify_owner(hwnd, LONGFROMMP(mp2) ? focus->set : focus->kill, MPFROMHWND(hwnd));
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// ---------------------------------------------------------------------------
// Keys and mouse

key_event key_of(MPARAM mp1, MPARAM mp2) {
  key_event k;
  k.flags = SHORT1FROMMP(mp1);
  k.chr = SHORT1FROMMP(mp2);
  k.vkey = SHORT2FROMMP(mp2);
  return k;
}

// A key may come as a virtual key or as a plain character, so both forms are accepted here and in
// the tests that follow.
bool key_event::is_enter() const {
  return virtual_key(VK_NEWLINE) || virtual_key(VK_ENTER) || ((flags & KC_CHAR) && chr == 13);
}
bool key_event::is_space() const { return virtual_key(VK_SPACE) || ((flags & KC_CHAR) && chr == ' '); }
bool key_event::is_escape() const { return virtual_key(VK_ESC) || ((flags & KC_CHAR) && chr == 27); }
// Shift separates this from is_backtab, so the same Tab press can't satisfy both.
bool key_event::is_tab() const {
  return (virtual_key(VK_TAB) || ((flags & KC_CHAR) && chr == 9)) && !(flags & KC_SHIFT);
}
bool key_event::is_backtab() const {
  return virtual_key(VK_BACKTAB) || ((virtual_key(VK_TAB) || ((flags & KC_CHAR) && chr == 9)) && (flags & KC_SHIFT));
}
bool key_event::is_backspace() const { return virtual_key(VK_BACKSPACE) || ((flags & KC_CHAR) && chr == 8); }
// Accepts 32 to 255 without 127, one byte per character. Ctrl and Alt combinations are refused so
// that shortcuts don't end up as text.
bool key_event::is_printable() const {
  if (!(flags & KC_CHAR) || (flags & (KC_CTRL | KC_ALT))) return false;
  if (chr < 32 || chr == 127 || chr > 255) return false;
  return true;
}

// The SHORT casts keep the sign: 0xFFFE becomes -2 and not 65534, which matters for positions left
// of or below the window.
POINTL mouse_point(MPARAM mp1) {
  return POINTL{static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
}

// ---------------------------------------------------------------------------
// Fonts and wrapping

font window_font(HWND hwnd) { return font_from_name(font_param(hwnd)); }

// Falls back to 16 when the font reports no height, so callers that divide by a row height don't
// get zero from it.
LONG line_height(HWND hwnd) {
  font_metrics m = metrics(window_font(hwnd));
  return m.height > 0 ? m.height : 16;
}

std::vector<std::string> wrap_text(const font& f, const std::string& text, LONG width, long_words words) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string para;
    for (size_t i = start; i < end; ++i)
      if (text[i] != '\r') para += text[i];
    // Break the paragraph into lines.
    size_t p = 0;
    do {
      size_t fit = para.size() - p;
      auto w = [&](size_t n) { return text_width(f, para.data() + p, static_cast<LONG>(n)); };
      if (width > 0 && w(fit) > width) {
        // Longest prefix that fits; then back up to a blank if there is one.
        size_t lo = 1, hi = fit;
        while (lo < hi) {
          size_t mid = (lo + hi + 1) / 2;
          if (w(mid) <= width)
            lo = mid;
          else
            hi = mid - 1;
        }
        size_t cut = lo;
        size_t blank = para.rfind(' ', p + cut);
        if (blank != std::string::npos && blank > p && blank < p + cut + 1) {
          cut = blank - p;
        } else if (words == long_words::whole) {
          size_t end_of_word = para.find(' ', p + cut);
          cut = (end_of_word == std::string::npos ? para.size() : end_of_word) - p;
        }
        std::string line = para.substr(p, cut);
        lines.push_back(line);
        p += cut;
        while (p < para.size() && para[p] == ' ') ++p;
      } else {
        lines.push_back(para.substr(p));
        p = para.size();
      }
    } while (p < para.size());
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Edit line

void edit_line::set(const std::string& t) {
  text = t.size() > limit ? t.substr(0, limit) : t;
  cursor = anchor = text.size();
  first = 0;
}

// Replaces the selection, or in overtype mode the character at the caret, and cuts the new text to
// the space left. Returns whether something was inserted or removed.
bool edit_line::insert(const std::string& s) {
  size_t lo = sel_min(), hi = sel_max();
  if (lo == hi && !insert_mode && lo < text.size()) hi = lo + 1;
  // Text that is about to be replaced counts as free space: with limit 10, 10 characters and 3
  // selected there is room for 3. The comparison comes first because the unsigned subtraction
  // would wrap if the text were longer than the limit.
  size_t room = limit > text.size() - (hi - lo) ? limit - (text.size() - (hi - lo)) : 0;
  std::string put = s.substr(0, std::min(room, s.size()));
  if (put.empty() && lo == hi) return false;
  text.replace(lo, hi - lo, put);
  cursor = anchor = lo + put.size();
  changed = true;
  return !put.empty() || hi > lo;
}

bool edit_line::erase_before() {
  // Inserting nothing over a selection deletes it, so Backspace and Delete share that path.
  if (cursor != anchor) return insert(std::string());
  if (cursor == 0) return false;
  text.erase(cursor - 1, 1);
  cursor = anchor = cursor - 1;
  changed = true;
  return true;
}

bool edit_line::erase_at() {
  if (cursor != anchor) return insert(std::string());
  if (cursor >= text.size()) return false;
  text.erase(cursor, 1);
  changed = true;
  return true;
}

// Clamps to the end of the text. With extend the anchor stays and the selection grows or shrinks;
// without it the selection collapses. The first visible character is pulled back only when the
// caret moves left of it.
void edit_line::move(size_t to, bool extend) {
  cursor = std::min(to, text.size());
  if (!extend) anchor = cursor;
  if (cursor < first) first = cursor;
}

// Returns -1 if the key isn't for the edit line, 0 if it was used without changing the text and 1
// if the text changed. A read-only line still consumes editing keys and returns 0.
int edit_key(edit_line& e, const key_event& k, bool read_only) {
  if (k.up()) return -1;
  bool shift = (k.flags & KC_SHIFT) != 0;
  if (k.flags & KC_VIRTUALKEY) {
    switch (k.vkey) {
      case VK_LEFT:
        // The test for 0 matters because the cursor is unsigned and would wrap to a huge value,
        // which move() would turn into the end of the text.
        e.move(e.cursor > 0 ? e.cursor - 1 : 0, shift);
        return 0;
      case VK_RIGHT:
        e.move(e.cursor + 1, shift);
        return 0;
      case VK_HOME:
        e.move(0, shift);
        return 0;
      case VK_END:
        e.move(e.text.size(), shift);
        return 0;
      case VK_INSERT:
        e.insert_mode = !e.insert_mode;
        return 0;
      case VK_DELETE:
        return read_only ? 0 : (e.erase_at() ? 1 : 0);
      case VK_BACKSPACE:
        return read_only ? 0 : (e.erase_before() ? 1 : 0);
      default:
        break;
    }
  }
  if (k.is_backspace()) return read_only ? 0 : (e.erase_before() ? 1 : 0);
  if (k.is_printable()) {
    if (read_only) return 0;
    return e.insert(std::string(1, static_cast<char>(k.chr))) ? 1 : 0;
  }
  return -1;
}

void create_edit_line(edit_line& e, MPARAM mp2) {
  auto* cs = static_cast<PCREATESTRUCT>(PVOIDFROMMP(mp2));
  control_guard hold(control_lock());
  // The limit comes before set(), which uses it to cut the initial text.
  e.limit = ENTRYFIELD_DEFAULT_LIMIT;
  e.set(cs != nullptr && cs->pszText != nullptr ? cs->pszText : "");
}

MRESULT edit_set_params(HWND hwnd, edit_line& e, PWNDPARAMS wp, bool* changed) {
  *changed = false;
  if (wp == nullptr) return MRFROMLONG(FALSE);
  if (wp->fsStatus & WPM_TEXT) {
    std::string t;
    if (wp->pszText != nullptr)
      t = (wp->fsStatus & WPM_CCHTEXT) ? std::string(wp->pszText, wp->cchText) : std::string(wp->pszText);
    {
      control_guard hold(control_lock());
      // Compares after set() has applied the limit, so new text that is cut to what was already
      // there doesn't count as a change.
      std::string before = e.text;
      e.set(t);
      *changed = before != e.text;
      if (*changed) e.changed = true;
    }
    invalidate(hwnd);
  }
  return MRFROMLONG(TRUE);
}

MRESULT edit_query_params(HWND, const edit_line& e, PWNDPARAMS wp) {
  if (wp == nullptr) return MRFROMLONG(FALSE);
  if (wp->fsStatus & WPM_TEXT) {
    if (wp->pszText != nullptr && wp->cchText > 0) {
      // cchText is the buffer size including the terminating zero. For "abcdef" and a size of 5,
      // four characters and the zero are written and cchText returns as 4.
      size_t n = std::min<size_t>(e.text.size(), wp->cchText - 1);
      std::memcpy(wp->pszText, e.text.data(), n);
      wp->pszText[n] = 0;
      wp->cchText = static_cast<ULONG>(n);
    } else {
      wp->cchText = 0;
    }
  } else if (wp->fsStatus & WPM_CCHTEXT) {
    wp->cchText = static_cast<ULONG>(e.text.size());
  }
  if (wp->fsStatus & WPM_CBCTLDATA) wp->cbCtlData = 0;
  if (wp->fsStatus & WPM_CBPRESPARAMS) wp->cbPresParams = 0;
  return MRFROMLONG(TRUE);
}

// Serves both the query and the set message. On a set the window record is brought up to date
// before the owner is notified, and the notification goes out after edit_set_params has released
// the lock.
MRESULT edit_window_params(HWND hwnd, edit_line& e, ULONG msg, MPARAM mp1, USHORT change_code) {
  auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
  if (msg == WM_QUERYWINDOWPARAMS) return edit_query_params(hwnd, e, wp);
  bool changed = false;
  MRESULT r = edit_set_params(hwnd, e, wp, &changed);
  store_record_text(hwnd, e.text);
  if (changed) notify_owner(hwnd, change_code, MPFROMHWND(hwnd));
  return r;
}

// Returns the unclamped target, for instance -1 for Up from 0, and nothing for keys that don't
// move a cursor. Callers limit the result to the list, as container_key does.
std::optional<LONG> cursor_key_target(USHORT vkey, LONG cursor, LONG count, LONG rows) {
  switch (vkey) {
    case VK_UP:
      return cursor - 1;
    case VK_DOWN:
      return cursor + 1;
    case VK_HOME:
      return 0;
    case VK_END:
      return count - 1;
    case VK_PAGEUP:
      return cursor - rows;
    case VK_PAGEDOWN:
      return cursor + rows;
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Item list

namespace {

// Folds the letters a to z only. The unsigned casts make bytes from 128 up sort after ASCII
// instead of before it. On a common beginning the shorter string comes first, so "ab" is before
// "abc".
int compare_nocase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool item_matches(USHORT flags, const std::string& item, const std::string& text) {
  std::string a = item, b = text;
  if (!(flags & LSS_CASESENSITIVE)) {
    for (char& c : a)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    for (char& c : b)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // Substring is tested before prefix and wins if both flags are set; with neither the whole
  // string has to match. An empty text matches any item in both of these modes.
  if (flags & LSS_SUBSTRING) return a.find(b) != std::string::npos;
  if (flags & LSS_PREFIX) return a.compare(0, b.size(), b) == 0;
  return a == b;
}

}  // namespace

LONG item_list::insert(LONG where, const std::string& text) {
  LONG n = count();
  LONG at;
  if (where == LIT_END) {
    at = n;
  } else if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
    at = 0;
    // Goes past equal items, so a new one lands after them. The result is in order only if the
    // list was already sorted in the same direction.
    while (at < n) {
      int c = compare_nocase(text, items[at].text);
      if (where == LIT_SORTASCENDING ? c < 0 : c > 0) break;
      ++at;
    }
  } else if (where >= 0 && where <= n) {
    at = where;
  } else {
    return LIT_ERROR;
  }
  items.insert(items.begin() + at, list_item{text, false, 0});
  // The first item gets the cursor. After that an insertion at or before the cursor moves it up by
  // one, so it stays on the same item.
  if (cursor < 0)
    cursor = 0;
  else if (cursor >= at && n > 0)
    ++cursor;
  return at;
}

LONG item_list::remove(LONG index) {
  if (index < 0 || index >= count()) return LIT_ERROR;
  items.erase(items.begin() + index);
  // Keeps the cursor on its item when an earlier one goes. If the cursor item itself is removed,
  // the next one inherits the cursor, or the previous one if it was last: with 3 items and cursor
  // 2, removing 2 gives 1.
  if (cursor > index || cursor >= count()) --cursor;
  if (count() == 0) cursor = -1;
  if (top >= count()) top = count() > 0 ? count() - 1 : 0;
  return count();
}

void item_list::clear() {
  items.clear();
  cursor = -1;
  top = 0;
}

// LIT_NONE with on false clears all selections and leaves the cursor. In a multiple list,
// deselecting an item doesn't move the cursor to it; selecting does.
bool item_list::select(LONG index, bool on) {
  if (index == LIT_NONE && !on) {
    for (auto& it : items) it.selected = false;
    return true;
  }
  if (index < 0 || index >= count()) return false;
  if (on && !multiple)
    for (auto& it : items) it.selected = false;
  items[index].selected = on;
  if (on || !multiple) cursor = index;
  return true;
}

// To list several selections, start with LIT_FIRST and pass each result back in; the search
// continues after it until LIT_NONE.
LONG item_list::query_selection(LONG from) const {
  if (from == LIT_CURSOR) return cursor >= 0 ? cursor : LIT_NONE;
  LONG start = from == LIT_FIRST ? 0 : from + 1;
  if (start < 0) return LIT_NONE;
  for (LONG i = start; i < count(); ++i)
    if (items[i].selected) return i;
  return LIT_NONE;
}

LONG item_list::search(USHORT flags, LONG start, const std::string& text) const {
  LONG n = count();
  if (n == 0) return LIT_NONE;
  // Starts after the given item and wraps, testing each item once with the start item last: for
  // start 2 of 4 the order is 3, 0, 1, 2. Starting at the last item works because the modulo
  // brings n back to 0.
  LONG first = (start == LIT_FIRST || start < 0 || start >= n) ? 0 : start + 1;
  for (LONG k = 0; k < n; ++k) {
    LONG i = (first + k) % n;
    if (item_matches(flags, items[i].text, text)) return i;
  }
  return LIT_NONE;
}

MRESULT list_message(item_list& l, ULONG msg, MPARAM mp1, MPARAM mp2, bool* handled, bool* selection_changed) {
  *handled = true;
  *selection_changed = false;
  // Indexes travel in 16 bits, and the SHORT cast restores negative values such as 0xFFFF for -1,
  // which the special LIT_ codes may need.
  auto index1 = [&] { return static_cast<LONG>(static_cast<SHORT>(SHORT1FROMMP(mp1))); };
  // Held for the whole message, so this function notifies nobody. The caller sends the
  // notification after it returns, guided by selection_changed.
  control_guard hold(control_lock());
  switch (msg) {
    case LM_QUERYITEMCOUNT:
      return MRFROMLONG(l.count());
    case LM_INSERTITEM: {
      const char* t = static_cast<const char*>(PVOIDFROMMP(mp2));
      return MRFROMLONG(l.insert(index1(), t ? t : ""));
    }
    case LM_DELETEITEM:
      return MRFROMLONG(l.remove(index1()));
    case LM_DELETEALL:
      l.clear();
      return MRFROMLONG(TRUE);
    case LM_SELECTITEM: {
      LONG i = index1();
      bool on = LONGFROMMP(mp2) != 0;
      std::vector<bool> before;
      // The old flags are saved because select() can also clear other items. Comparing afterwards
      // reports a change only if a flag or the cursor differs, so selecting the current item again
      // stays silent.
      for (auto& it : l.items) before.push_back(it.selected);
      LONG cursor_before = l.cursor;
      if (!l.select(i, on)) return MRFROMLONG(FALSE);
      for (size_t k = 0; k < l.items.size(); ++k)
        if (before[k] != l.items[k].selected) *selection_changed = true;
      if (cursor_before != l.cursor) *selection_changed = true;
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION:
      return MRFROMLONG(static_cast<ULONG>(l.query_selection(index1())));
    case LM_SETITEMTEXT: {
      LONG i = index1();
      const char* t = static_cast<const char*>(PVOIDFROMMP(mp2));
      if (i < 0 || i >= l.count()) return MRFROMLONG(FALSE);
      l.items[i].text = t ? t : "";
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMTEXTLENGTH: {
      LONG i = index1();
      if (i < 0 || i >= l.count()) return MRFROMLONG(static_cast<ULONG>(LIT_ERROR));
      return MRFROMLONG(l.items[i].text.size());
    }
    case LM_QUERYITEMTEXT: {
      LONG i = index1();
      USHORT size = SHORT2FROMMP(mp1);
      char* buf = static_cast<char*>(PVOIDFROMMP(mp2));
      if (buf == nullptr || size == 0) return MRFROMLONG(0);
      if (i < 0 || i >= l.count()) {
        buf[0] = 0;
        return MRFROMLONG(0);
      }
      // The size includes the terminating zero, so at most size - 1 characters are copied; size 0
      // was refused above, which keeps the subtraction from wrapping.
      size_t n = std::min<size_t>(l.items[i].text.size(), size - 1u);
      std::memcpy(buf, l.items[i].text.data(), n);
      buf[n] = 0;
      return MRFROMLONG(n);
    }
    case LM_SETITEMHANDLE: {
      LONG i = index1();
      if (i < 0 || i >= l.count()) return MRFROMLONG(FALSE);
      l.items[i].handle = reinterpret_cast<uintptr_t>(mp2);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMHANDLE: {
      LONG i = index1();
      if (i < 0 || i >= l.count()) return 0;
      return reinterpret_cast<MRESULT>(l.items[i].handle);
    }
    case LM_SEARCHSTRING: {
      const char* t = static_cast<const char*>(PVOIDFROMMP(mp2));
      LONG start = static_cast<SHORT>(SHORT2FROMMP(mp1));
      return MRFROMLONG(static_cast<ULONG>(l.search(SHORT1FROMMP(mp1), start, t ? t : "")));
    }
    case LM_SETTOPINDEX: {
      LONG i = index1();
      // Treating an empty list as if it had one item lets a caller reset the top to 0 without an
      // error.
      if (i < 0 || i >= std::max<LONG>(l.count(), 1)) return MRFROMLONG(FALSE);
      l.top = i;
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYTOPINDEX:
      return MRFROMLONG(static_cast<ULONG>(l.count() ? l.top : LIT_NONE));
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace pm
