// The list box class WC_LISTBOX: items with texts and handles, single or
// multiple selection (LS_MULTIPLESEL; LS_EXTENDEDSEL selects as multiple
// for the queries), a cursor item, mouse, wheel and keyboard, a vertical
// scroll bar (disabled while every item fits). Every change of the
// selection reaches the owner as LN_SELECT; Enter and a double click as
// LN_ENTER.
#include <algorithm>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// Keeps a list of items per window and lets messages, keys, clicks and two test actions change it.
// listbox_message offers a message first to list_message, and only what that leaves unhandled
// reaches the control's own switch. Choices made by mouse, Space, cursor keys or test actions go
// through choose, which sets the flags, the cursor and the top row in one change and then tells
// the owner. Painting and hit testing both work on a listbox_view filled by listbox_view_of, so
// they share one top row and one row height.
constexpr LONG kBorder = 2;

struct listbox_state {
  item_list l;
  LONG item_height = 0;  // 0: from the font
};

// A height set by LM_SETITEMHEIGHT wins; zero or a negative value falls back to the font's line
// height plus 2. listbox_view_of applies the same rule and has to stay in step with this one.
LONG item_height(HWND hwnd, const listbox_state& s) {
  return s.item_height > 0 ? s.item_height : line_height(hwnd) + 2;
}

// Counts whole rows inside the border: a window 104 high with rows of 20 gives (104 - 4) / 20 = 5.
// The result is at least 1, because with 0 rows keep_cursor_visible would put the top row one past
// the cursor.
LONG visible_rows(HWND hwnd, const listbox_state& s) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  LONG rows = (r.yTop - r.yBottom - 2 * kBorder) / item_height(hwnd, s);
  return rows > 0 ? rows : 1;
}

// Either style bit makes the list multiple here; code that must tell an extended list from a plain
// multiple one asks for LS_EXTENDEDSEL itself.
void sync_style(HWND hwnd, listbox_state& s) {
  s.l.multiple = (style_of(hwnd) & (LS_MULTIPLESEL | LS_EXTENDEDSEL)) != 0;
}

// Moves the top row by the least amount that shows the cursor: with 5 rows, top 0 and cursor 7,
// top becomes 7 - 5 + 1 = 3. A negative cursor means there is none, and the view stays put.
void keep_cursor_visible(HWND hwnd, listbox_state& s) {
  LONG rows = visible_rows(hwnd, s);
  if (s.l.cursor < 0) return;
  if (s.l.cursor < s.l.top) s.l.top = s.l.cursor;
  if (s.l.cursor >= s.l.top + rows) s.l.top = s.l.cursor - rows + 1;
}

void paint(HWND hwnd) {
  listbox_view v;
  listbox_view_of(hwnd, &v);
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  painter p(hwnd);
  p.fill(p.rect, CLR_WHITE);
  p.bevel(p.rect, true);
  LONG rows = std::max<LONG>(1, (p.rect.yTop - 2 * kBorder) / v.item_height);
  LONG n = static_cast<LONG>(v.items.size());
  // The vertical scroll bar is always there, disabled while every item fits.
  LONG right = p.rect.xRight - kBorder - kScrollBarWidth;
  p.scroll_bar(RECTL{right, kBorder, p.rect.xRight - kBorder, p.rect.yTop - kBorder}, v.top, rows, n);
  LONG y = p.rect.yTop - kBorder;
  const ULONG halftone = WinIsWindowEnabled(hwnd) ? 0 : DT_HALFTONE;  // disabled, as PM draws it
  // Window coordinates grow upward, so y starts at the upper border and falls by one row height
  // per item. A row that would reach into the lower border is not drawn.
  for (LONG i = v.top; i < n && y - v.item_height >= kBorder; ++i) {
    RECTL row{kBorder, y - v.item_height, right, y};
    if (v.items[i].selected) p.fill(row, CLR_DARKBLUE);
    RECTL t = row;
    t.xLeft += 2;
    p.text(t, v.items[i].text, v.items[i].selected ? CLR_WHITE : p.fore, DT_LEFT | DT_VCENTER | halftone);
    if (focused && i == v.cursor) p.focus_frame(row, v.items[i].selected ? CLR_WHITE : CLR_BLACK);
    y -= v.item_height;
  }
}

// Selection by the user: a click or a cursor move on item i.
void choose(HWND hwnd, listbox_state& s, LONG i, bool toggle) {
  // Callers pass on -1 as it comes, from a click outside the items or from a list without a
  // cursor, so the range check has to precede any indexing.
  if (i < 0 || i >= s.l.count()) return;
  bool changed = false;
  change_state(s, [&](auto& st) {
    bool was = st.l.items[i].selected;
    if (toggle && st.l.multiple) {
      st.l.items[i].selected = !was;
      changed = true;
    } else {
      // Single and extended lists drop the old selection before item i is selected. The loop meets
      // item i too, so choosing an already selected item again still counts as a change and sends
      // LN_SELECT.
      if (!st.l.multiple || (style_of(hwnd) & LS_EXTENDEDSEL)) {
        for (auto& it : st.l.items) {
          if (it.selected) changed = true;
          it.selected = false;
        }
      }
      changed = changed || !was;
      st.l.items[i].selected = true;
    }
    // A move of the cursor counts as a change even when the flags end up as they were.
    if (st.l.cursor != i) changed = true;
    st.l.cursor = i;
    keep_cursor_visible(hwnd, st);
  });
  invalidate(hwnd);
  // The owner is told last, when flags, cursor and top row already agree, so a handler that
  // queries the list gets the new selection.
  if (changed) notify_owner(hwnd, LN_SELECT, MPFROMHWND(hwnd));
}

// Key releases and keys without a meaning here go to WinDefWindowProc; keys the list uses return
// TRUE. Enter only notifies the owner and leaves the selection alone.
MRESULT listbox_key(HWND hwnd, listbox_state& s, MPARAM mp1, MPARAM mp2) {
  key_event k = key_of(mp1, mp2);
  if (k.up()) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  if (k.is_enter()) {
    notify_owner(hwnd, LN_ENTER, MPFROMHWND(hwnd));
    return MRFROMLONG(TRUE);
  }
  if (k.is_space() && s.l.multiple) {
    choose(hwnd, s, s.l.cursor, true);
    return MRFROMLONG(TRUE);
  }
  if (!(k.flags & KC_VIRTUALKEY)) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  LONG n = s.l.count();
  std::optional<LONG> target = cursor_key_target(k.vkey, s.l.cursor, n, visible_rows(hwnd, s));
  if (!target) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  LONG to = *target;
  // An empty list takes the key but does nothing. The test must come before the clamp, whose upper
  // bound would be -1, below its lower bound of 0.
  if (n == 0) return MRFROMLONG(TRUE);
  to = std::clamp<LONG>(to, 0, n - 1);
  // In a plain multiple list the cursor keys move only the cursor, without LN_SELECT, and Space
  // then toggles the item there. In single and extended lists the selection follows the cursor.
  if (s.l.multiple && !(style_of(hwnd) & LS_EXTENDEDSEL)) {
    change_state(s, [&](auto& st) {
      st.l.cursor = to;
      keep_cursor_visible(hwnd, st);
    });
    invalidate(hwnd);
  } else {
    choose(hwnd, s, to, false);
  }
  return MRFROMLONG(TRUE);
}

MRESULT listbox_create(HWND, listbox_state& s, MPARAM, MPARAM mp2) {
  control_guard hold(control_lock());
  auto* cs = static_cast<PCREATESTRUCT>(PVOIDFROMMP(mp2));
  s.l.multiple = cs != nullptr && (cs->flStyle & (LS_MULTIPLESEL | LS_EXTENDEDSEL));
  return 0;
}

MRESULT listbox_message(HWND hwnd, listbox_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The style may have changed since the last message, so the multiple flag is refreshed before
  // list_message or choose relies on it.
  change_state(s, [&](auto& st) { sync_style(hwnd, st); });
  bool handled = false, selection_changed = false;
  MRESULT r = list_message(s.l, msg, mp1, mp2, &handled, &selection_changed);
  if (handled) {
    // These messages only read the list, so they cause no repaint; other messages that
    // list_message handles do.
    if (msg != LM_QUERYITEMCOUNT && msg != LM_QUERYSELECTION && msg != LM_QUERYITEMTEXT &&
        msg != LM_QUERYITEMTEXTLENGTH && msg != LM_QUERYITEMHANDLE && msg != LM_SEARCHSTRING && msg != LM_QUERYTOPINDEX)
      invalidate(hwnd);
    if (selection_changed) notify_owner(hwnd, LN_SELECT, MPFROMHWND(hwnd));
    return r;
  }
  switch (msg) {
    case LM_SETITEMHEIGHT: {
      change_state(s, [&](auto& st) {
        st.item_height = static_cast<LONG>(LONGFROMMP(mp1));
        invalidate(hwnd);
      });
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      POINTL pt = mouse_point(mp1);
      RECTL rc;
      WinQueryWindowRect(hwnd, &rc);
      LONG rows = visible_rows(hwnd, s);
      if (pt.x >= rc.xRight - kBorder - kScrollBarWidth) {
        if (s.l.count() <= rows) return MRFROMLONG(TRUE);  // a disabled scroll bar
        change_state(s, [&](auto& st) {
          RECTL bar{rc.xRight - kBorder - kScrollBarWidth, kBorder, rc.xRight - kBorder, rc.yTop - kBorder};
          st.l.top = scroll_bar_click(bar, pt.y, st.l.top, rows, st.l.count());
        });
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      }
      // A click toggles an item of a multiple-selection list; in an
      // extended one only Ctrl+click does, a plain click selects just it.
      bool ctrl = (SHORT2FROMMP(mp2) & KC_CTRL) != 0;
      // For a single-selection list the toggle argument is true as well, but choose ignores it
      // unless the list is multiple.
      choose(hwnd, s, listbox_item_at(hwnd, pt.x, pt.y), !(style_of(hwnd) & LS_EXTENDEDSEL) || ctrl);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DBLCLK: {
      POINTL pt = mouse_point(mp1);
      LONG i = listbox_item_at(hwnd, pt.x, pt.y);
      if (i >= 0) {
        // The first click of the pair may have toggled the item off in a multiple list. Toggling
        // it only when it is unselected makes sure it is selected by the time LN_ENTER goes out.
        if (!s.l.items[i].selected) choose(hwnd, s, i, true);
        notify_owner(hwnd, LN_ENTER, MPFROMHWND(hwnd));
      }
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR:
      return listbox_key(hwnd, s, mp1, mp2);
    case WM_VSCROLL: {  // the wheel
      LONG rows = visible_rows(hwnd, s);
      // Only the top row moves; the cursor may leave the view until the next cursor move brings it
      // back.
      change_state(s, [&](auto& st) { st.l.top = scroll_command(st.l.top, rows, st.l.count(), SHORT2FROMMP(mp2)); });
      invalidate(hwnd);
      return nullptr;
    }
    default:
      return control_default(hwnd, msg, mp1, mp2, paint, focus_codes{LN_SETFOCUS, LN_KILLFOCUS});
  }
}

PM_SYSTEM_CLASS(listbox_class, WC_LISTBOX, (control_proc<listbox_state, listbox_message, listbox_create>),
                CS_SIZEREDRAW, 16);

// Test actions: the user clicks the item with that text so that it is
// selected ("select") or not ("deselect").
bool click_item(HWND hwnd, const char* text, bool want) {
  listbox_state* s = state_of<listbox_state>(hwnd);
  if (s == nullptr || text == nullptr) return false;
  for (LONG i = 0; i < s->l.count(); ++i) {
    // The match is exact and the first item with the text decides, even if others share it.
    // Deselecting the selected item of a single-selection list returns false, since choose cannot
    // clear it there.
    if (s->l.items[i].text != text) continue;
    if (s->l.items[i].selected != want || (want && s->l.cursor != i)) {
      if (want || s->l.multiple)
        choose(hwnd, *s, i, s->l.multiple);
      else
        return false;
    }
    return true;
  }
  return false;
}
bool select_action(HWND hwnd, const char* text) { return click_item(hwnd, text, true); }
bool deselect_action(HWND hwnd, const char* text) { return click_item(hwnd, text, false); }
PM_TEST_ACTION(listbox_select, WC_LISTBOX, "select", select_action);
PM_TEST_ACTION(listbox_deselect, WC_LISTBOX, "deselect", deselect_action);

}  // namespace

bool listbox_view_of(HWND hwnd, listbox_view* out) {
  LONG fallback = line_height(hwnd) + 2;
  return read_state<listbox_state>(hwnd, WC_LISTBOX, out, [&](const listbox_state& s) {
    out->items = s.l.items;
    out->cursor = s.l.cursor;
    out->top = s.l.top;
    out->item_height = s.item_height > 0 ? s.item_height : fallback;
    out->multiple = s.l.multiple;
  });
}

// Returns -1 for the border, the scroll bar and the space below the last item; callers must be
// ready for that.
LONG listbox_item_at(HWND hwnd, LONG x, LONG y) {
  listbox_view v;
  if (!listbox_view_of(hwnd, &v)) return -1;
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  if (x < r.xLeft || x >= r.xRight - kBorder - kScrollBarWidth || y < r.yBottom + kBorder || y >= r.yTop - kBorder)
    return -1;
  // Counts rows down from the topmost inner line. With a height of 104, rows of 20 and top 3, y =
  // 85 gives (104 - 2 - 1 - 85) / 20 = 0 and so item 3, while y = 81 gives row 1 and item 4.
  LONG row = (r.yTop - kBorder - 1 - y) / v.item_height;
  LONG i = v.top + row;
  return i < static_cast<LONG>(v.items.size()) ? i : -1;
}

}  // namespace pm
