// The entry field class WC_ENTRYFIELD: one line of text with a cursor and a
// selection, typing, a text limit, read-only and unreadable (password)
// forms. The field keeps its text itself; every change of it reaches the
// owner as EN_CHANGE.
#include <algorithm>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// Keeps one edit_line per window and turns window messages into edits of it. entry_create seeds
// the text and limit, then entry_message makes its edits inside change_state. Typing, cut, clear,
// paste and a limit that shortens the text end in text_changed, called once the edit is complete.
// Painting runs the other way: paint draws from the copy that entryfield_view_of fills, not from
// the live state.
struct entry_state {
  edit_line e;
};

// Shared by all entry fields here. The string is made on first use and never deleted, so no
// destructor runs at exit while a window might still use it.
std::string& clipboard() {
  static std::string* text = new std::string;  // the owner thread's only
  return *text;
}

bool read_only(HWND hwnd) { return (style_of(hwnd) & ES_READONLY) != 0; }

// After a change of the text: the record, the owner, the picture.
void text_changed(HWND hwnd, const edit_line& e) {
  // The new text is stored before the owner hears of it, so a handler of EN_CHANGE that asks for
  // the text gets the new one.
  store_record_text(hwnd, e.text);
  invalidate(hwnd);
  notify_owner(hwnd, EN_CHANGE, MPFROMHWND(hwnd));
}

// Character index nearest to x in the field's window.
size_t index_at(HWND hwnd, const edit_line& e, LONG x) {
  font f = window_font(hwnd);
  LONG origin = 3;
  size_t best = e.first;
  for (size_t i = e.first; i <= e.text.size(); ++i) {
    LONG w = text_width(f, e.text.c_str() + e.first, static_cast<LONG>(i - e.first));
    // The first character whose right edge lies beyond x decides, and x goes to the nearer of its
    // two edges. With 8-pixel characters and first 0, x = 6 is 3 from the left edge and 5 from the
    // right, giving index 0; x = 7 is a tie and gives 1.
    if (origin + w > x) {
      LONG prev = i > e.first ? text_width(f, e.text.c_str() + e.first, static_cast<LONG>(i - 1 - e.first)) : 0;
      return (x - (origin + prev) < (origin + w) - x) ? (i > e.first ? i - 1 : i) : i;
    }
    best = i;
  }
  // No edge lies beyond x, so the click is right of the text and the cursor goes to its end.
  return best;
}

void paint(HWND hwnd) {
  entryfield_view v;
  entryfield_view_of(hwnd, &v);
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  painter p(hwnd);
  p.fill(p.rect, v.read_only ? p.back : CLR_WHITE);
  p.bevel(p.rect, true);
  p.edit_text(inset(p.rect, kTextInset), v, focused);
}

// Keeps the cursor inside the visible part.
void scroll_to_cursor(HWND hwnd, edit_line& e) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  // Leaves 3 pixels free on each side; the left 3 are the origin index_at counts from.
  LONG room = r.xRight - r.xLeft - 6;
  if (e.cursor < e.first) e.first = e.cursor;
  font f = window_font(hwnd);
  // Drops characters from the left until the text up to the cursor fits. The test against the
  // cursor ends the loop even in a field too narrow for one character.
  while (e.first < e.cursor && text_width(f, e.text.c_str() + e.first, static_cast<LONG>(e.cursor - e.first)) > room)
    ++e.first;
}

MRESULT entry_message(HWND hwnd, entry_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  edit_line& e = s.e;
  switch (msg) {
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
      return edit_window_params(hwnd, e, msg, mp1, EN_CHANGE);
    case WM_CHAR: {
      key_event k = key_of(mp1, mp2);
      int r;
      change_state(e, [&](auto& ed) {
        // The result steers what follows: negative means the key is not the field's, positive that
        // the text changed, zero that at most the cursor or selection did.
        r = edit_key(ed, k, read_only(hwnd));
        if (r >= 0) scroll_to_cursor(hwnd, ed);
      });
      // The default procedure sends the key on to the owner, which is how Tab or Alt+F4 can leave
      // the field.
      if (r < 0) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      if (r > 0)
        text_changed(hwnd, e);
      else
        invalidate(hwnd);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      POINTL pt = mouse_point(mp1);
      change_state(e, [&](auto& ed) {
        if (msg == WM_BUTTON1DBLCLK) {
          ed.anchor = 0;
          ed.cursor = ed.text.size();
        } else {
          ed.move(index_at(hwnd, ed, pt.x), false);
        }
      });
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    }
    case EM_SETTEXTLIMIT: {
      bool cut;
      change_state(e, [&](auto& ed) {
        // The limit must be in place before set runs again on the text, because set is what cuts
        // to it.
        ed.limit = SHORT1FROMMP(mp1);
        cut = ed.text.size() > ed.limit;
        if (cut) ed.set(ed.text);
      });
      if (cut) text_changed(hwnd, e);
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYSEL:
      return mr_2short(static_cast<ULONG>(e.sel_min()), static_cast<ULONG>(e.sel_max()));
    case EM_SETSEL: {
      change_state(e, [&](auto& ed) {
        // Both ends are clamped to the text, so 0 and 65535 on a five-character text select 0 to
        // 5.
        size_t a = std::min<size_t>(SHORT1FROMMP(mp1), ed.text.size());
        size_t b = std::min<size_t>(SHORT2FROMMP(mp1), ed.text.size());
        ed.anchor = a;
        ed.cursor = b;
        invalidate(hwnd);
      });
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYCHANGED: {
      // Asking also clears the flag: a second query without an edit between them answers FALSE.
      bool was = e.changed;
      change_state(e, [&](auto& ed) { ed.changed = false; });
      return MRFROMLONG(was);
    }
    case EM_QUERYREADONLY:
      return MRFROMLONG(read_only(hwnd));
    case EM_SETREADONLY:
      return MRFROMLONG(set_style_flag(hwnd, ES_READONLY, mp1));
    case EM_SETINSERTMODE: {
      bool was = e.insert_mode;
      change_state(e, [&](auto& ed) { ed.insert_mode = LONGFROMMP(mp1) != 0; });
      return MRFROMLONG(was);
    }
    case EM_QUERYFIRSTCHAR:
      return MRFROMLONG(e.first);
    case EM_SETFIRSTCHAR: {
      change_state(e, [&](auto& ed) {
        ed.first = std::min<size_t>(SHORT1FROMMP(mp1), ed.text.size());
        invalidate(hwnd);
      });
      return MRFROMLONG(TRUE);
    }
    case EM_COPY:
    case EM_CUT:
    case EM_CLEAR:
    case EM_PASTE: {
      // The copy comes before the read-only test, so a cut in a read-only field still copies but
      // removes nothing.
      if (msg == EM_COPY || msg == EM_CUT) clipboard() = e.text.substr(e.sel_min(), e.sel_max() - e.sel_min());
      if (msg == EM_COPY || read_only(hwnd)) return MRFROMLONG(TRUE);
      bool changed;
      // Cut and clear insert an empty string in place of the selection; paste inserts the
      // clipboard.
      change_state(e, [&](auto& ed) { changed = ed.insert(msg == EM_PASTE ? clipboard() : std::string()); });
      if (changed) text_changed(hwnd, e);
      return MRFROMLONG(TRUE);
    }
    default:
      return control_default(hwnd, msg, mp1, mp2, paint, focus_codes{EN_SETFOCUS, EN_KILLFOCUS});
  }
}

MRESULT entry_create(HWND hwnd, entry_state& s, MPARAM mp1, MPARAM mp2) {
  auto* data = static_cast<PENTRYFDATA>(PVOIDFROMMP(mp1));
  auto* cs = static_cast<PCREATESTRUCT>(PVOIDFROMMP(mp2));
  std::string given = cs != nullptr && cs->pszText != nullptr ? cs->pszText : "";
  change_state(s, [&](entry_state& st) {
    // cb is the size the caller filled in; below 4 it does not cover cchEditLimit, so the default
    // limit is used. The limit is set before the text so that it applies to the initial text too.
    st.e.limit = (data != nullptr && data->cb >= 4) ? data->cchEditLimit : ENTRYFIELD_DEFAULT_LIMIT;
    st.e.set(given);
    // The initial text does not count as an edit for EM_QUERYCHANGED.
    st.e.changed = false;
  });
  if (s.e.text != given) store_record_text(hwnd, s.e.text);  // cut to the limit
  return 0;
}

PM_SYSTEM_CLASS(entryfield_class, WC_ENTRYFIELD, (control_proc<entry_state, entry_message, entry_create>),
                CS_SIZEREDRAW, 16);

}  // namespace

bool entryfield_view_of(HWND hwnd, entryfield_view* out) {
  ULONG style = style_of(hwnd);
  return read_state<entry_state>(hwnd, WC_ENTRYFIELD, out, [&](const entry_state& s) {
    out->text = s.e.text;
    // One star per character keeps cursor, selection and first valid as indexes into the displayed
    // text: "abc" becomes "***".
    out->display_text = (style & ES_UNREADABLE) ? std::string(s.e.text.size(), '*') : s.e.text;
    out->cursor = s.e.cursor;
    out->sel_min = s.e.sel_min();
    out->sel_max = s.e.sel_max();
    out->first = s.e.first;
    out->limit = s.e.limit;
    out->read_only = (style & ES_READONLY) != 0;
  });
}

}  // namespace pm
