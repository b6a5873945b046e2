// The combo box class WC_COMBOBOX: an entry line at the top of the window and a
// list below it, always shown (CBS_SIMPLE) or dropped down on demand
// (CBS_DROPDOWN, CBS_DROPDOWNLIST: the entry is then read-only). The box
// answers every LM_ message for its list. A change of the entry's text
// reaches the owner as CBN_EFCHANGE, the choice of a list item (which also
// puts the item's text into the entry) as CBN_EFCHANGE then CBN_LBSELECT.
// While the list is hidden, the area below the entry lets the pointer
// through (WM_HITTEST answers HT_TRANSPARENT there). A dropped-down list is
// shown by a window of its own over the same area, a child of the box's
// top-level window above all the others, so that neither the box's parent
// nor its siblings cut it off; it passes its clicks on to the box.
#include <algorithm>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

constexpr LONG kButtonWidth = 16;

struct combo_state {
  edit_line e;
  item_list l;
  bool showing = false;
  HWND drop_down = 0;  // the window showing the dropped-down list
};

// The dropped-down list's class: the combo box's name and ".list".
const std::string kDropDownClass = class_text(WC_COMBOBOX) + ".list";

bool simple(HWND hwnd) { return (style_of(hwnd) & CBS_SIMPLE) != 0; }
bool list_only(HWND hwnd) { return (style_of(hwnd) & CBS_DROPDOWNLIST) != 0; }

LONG entry_height(HWND hwnd) { return line_height(hwnd) + 8; }
LONG item_height(HWND hwnd) { return line_height(hwnd) + 2; }

RECTL entry_rect(HWND hwnd) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  r.yBottom = std::max(r.yBottom, r.yTop - entry_height(hwnd));
  return r;
}

RECTL list_rect(HWND hwnd) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  r.yTop = entry_rect(hwnd).yBottom;
  return r;
}

bool list_shown(HWND hwnd, const combo_state& s) { return simple(hwnd) || s.showing; }

// The list's vertical scroll bar inside its one-pixel frame, as a list box
// has it (disabled while every item fits), and the rows beside it.
RECTL list_bar(const RECTL& list) {
  return RECTL{list.xRight - 1 - kScrollBarWidth, list.yBottom + 1, list.xRight - 1, list.yTop - 1};
}
LONG list_rows(const RECTL& list, LONG item_height) {
  return std::max<LONG>(1, (list.yTop - list.yBottom - 2) / item_height);
}

LONG item_at(HWND hwnd, const combo_state& s, POINTL pt) {
  RECTL r = list_rect(hwnd);
  if (!list_shown(hwnd, s) || pt.y < r.yBottom || pt.y >= r.yTop || pt.x < r.xLeft || pt.x >= list_bar(r).xLeft)
    return -1;
  LONG i = s.l.top + (r.yTop - 1 - pt.y) / item_height(hwnd);
  return i < s.l.count() ? i : -1;
}

// The drop-down's window over the box's list area: a child of the box's
// top-level window, above everything else in it.
HWND open_drop_down(HWND hwnd) {
  HWND top = hwnd;
  for (HWND up = WinQueryWindow(top, QW_PARENT); up && up != HWND_DESKTOP_WINDOW; up = WinQueryWindow(top, QW_PARENT))
    top = up;
  if (top == hwnd) return 0;  // a box on the desktop draws its own list
  RECTL r = list_rect(hwnd);
  POINTL corner{r.xLeft, r.yBottom};
  WinMapWindowPoints(hwnd, top, &corner, 1);
  return WinCreateWindow(top, kDropDownClass.c_str(), "", WS_VISIBLE, corner.x, corner.y, r.xRight - r.xLeft,
                         r.yTop - r.yBottom, hwnd, HWND_TOP, 0, nullptr, nullptr);
}

void show_list(HWND hwnd, combo_state& s, bool show) {
  if (simple(hwnd) || s.showing == show) return;
  HWND opened = show ? open_drop_down(hwnd) : 0;
  HWND closed;
  change_state(s, [&](auto& st) {
    st.showing = show;
    closed = st.drop_down;
    st.drop_down = opened;
  });
  if (closed) WinDestroyWindow(closed);
  invalidate(hwnd);
  if (show) notify_owner(hwnd, CBN_SHOWLIST, MPFROMHWND(hwnd));
}

void entry_changed(HWND hwnd, const combo_state& s) {
  store_record_text(hwnd, s.e.text);
  invalidate(hwnd);
  notify_owner(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd));
}

// The user chose item i: it becomes the selection and the entry's text.
void choose(HWND hwnd, combo_state& s, LONG i) {
  if (i < 0 || i >= s.l.count()) return;
  bool text_changed;
  change_state(s, [&](auto& st) {
    st.l.select(i, true);
    std::string before = st.e.text;
    st.e.set(st.l.items[i].text);
    text_changed = before != st.e.text;
    LONG rows = list_rows(list_rect(hwnd), item_height(hwnd));
    if (i < st.l.top) st.l.top = i;
    if (i >= st.l.top + rows) st.l.top = i - rows + 1;
  });
  if (text_changed) entry_changed(hwnd, s);
  invalidate(hwnd);
  notify_owner(hwnd, CBN_LBSELECT, MPFROMHWND(hwnd));
}

void paint_list(painter& p, const combobox_view& v, RECTL lr);

void paint(HWND hwnd) {
  combobox_view v;
  combobox_view_of(hwnd, &v);
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  painter p(hwnd);
  RECTL er = v.entry_rect;
  p.fill(er, list_only(hwnd) ? p.back : CLR_WHITE);
  p.bevel(er, true);
  RECTL t = inset(er, kTextInset);
  if (!simple(hwnd)) {
    t.xRight -= kButtonWidth;
    RECTL b{er.xRight - kButtonWidth - 2, er.yBottom + 2, er.xRight - 2, er.yTop - 2};
    p.fill(b, CLR_PALEGRAY);
    p.bevel(b, v.list_showing);
    LONG cx = (b.xLeft + b.xRight) / 2, cy = (b.yBottom + b.yTop) / 2;
    for (LONG k = 0; k < 4; ++k) p.line(cx - 3 + k, cy + 2 - k, cx + 3 - k, cy + 2 - k, CLR_BLACK);
  }
  p.text(t, v.entry.display_text, p.fore, DT_LEFT | DT_VCENTER | (WinIsWindowEnabled(hwnd) ? 0 : DT_HALFTONE));
  if (focused) p.focus_mark(t, v.entry.display_text, DT_LEFT | DT_VCENTER);
  if (!v.list_showing) return;
  combo_state* s = state_of<combo_state>(hwnd);
  HWND drop_down;
  {
    control_guard hold(control_lock());
    drop_down = s ? s->drop_down : 0;
  }
  if (drop_down) {  // its drop-down window draws the list
    invalidate(drop_down);
    return;
  }
  paint_list(p, v, v.list_rect);
}

void paint_list(painter& p, const combobox_view& v, RECTL lr) {
  p.fill(lr, CLR_WHITE);
  p.frame(lr, CLR_BLACK);
  const RECTL bar = list_bar(lr);
  const LONG n = static_cast<LONG>(v.list.items.size());
  p.scroll_bar(bar, v.list.top, list_rows(lr, v.list.item_height), n);
  LONG y = lr.yTop - 1;
  for (LONG i = v.list.top; i < n && y > lr.yBottom; ++i) {
    RECTL row{lr.xLeft + 1, y - v.list.item_height, bar.xLeft, y};
    if (v.list.items[i].selected) p.fill(row, CLR_DARKBLUE);
    RECTL tt = row;
    tt.xLeft += 2;
    p.text(tt, v.list.items[i].text, v.list.items[i].selected ? CLR_WHITE : p.fore, DT_LEFT | DT_VCENTER);
    y -= v.list.item_height;
  }
}

MRESULT combo_key(HWND hwnd, combo_state& s, MPARAM mp1, MPARAM mp2) {
  key_event k = key_of(mp1, mp2);
  if (k.up()) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  if ((k.flags & KC_VIRTUALKEY) && (k.vkey == VK_UP || k.vkey == VK_DOWN)) {
    if ((k.flags & KC_ALT) && k.vkey == VK_DOWN) {
      show_list(hwnd, s, !s.showing);
    } else if (s.l.count() > 0) {
      LONG c = s.l.query_selection(LIT_FIRST);
      if (c < 0) c = s.l.cursor;
      LONG to = c < 0 ? 0 : std::clamp<LONG>(c + (k.vkey == VK_DOWN ? 1 : -1), 0, s.l.count() - 1);
      choose(hwnd, s, to);
    }
    return MRFROMLONG(TRUE);
  }
  if (k.is_enter()) {
    bool was = s.showing;
    show_list(hwnd, s, false);
    notify_owner(hwnd, CBN_ENTER, MPFROMHWND(hwnd));
    if (was) return MRFROMLONG(TRUE);
    return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  }
  if (k.is_escape() && s.showing) {
    show_list(hwnd, s, false);
    return MRFROMLONG(TRUE);
  }
  int r;
  change_state(s, [&](auto& st) { r = edit_key(st.e, k, list_only(hwnd)); });
  if (r < 0) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  if (r > 0)
    entry_changed(hwnd, s);
  else
    invalidate(hwnd);
  return MRFROMLONG(TRUE);
}

MRESULT combo_create(HWND, combo_state& s, MPARAM, MPARAM mp2) {
  create_edit_line(s.e, mp2);
  return 0;
}

MRESULT combo_message(HWND hwnd, combo_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  bool handled = false, selection_changed = false;
  MRESULT r = list_message(s.l, msg, mp1, mp2, &handled, &selection_changed);
  if (handled) {
    if (msg == LM_SELECTITEM && selection_changed) {
      LONG i = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (LONGFROMMP(mp2) && i >= 0 && i < s.l.count()) {
        choose(hwnd, s, i);
      } else {
        invalidate(hwnd);
        notify_owner(hwnd, CBN_LBSELECT, MPFROMHWND(hwnd));
      }
    } else if (msg != LM_QUERYITEMCOUNT && msg != LM_QUERYSELECTION && msg != LM_QUERYITEMTEXT &&
               msg != LM_QUERYITEMTEXTLENGTH) {
      invalidate(hwnd);
    }
    return r;
  }

  switch (msg) {
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
      return edit_window_params(hwnd, s.e, msg, mp1, CBN_EFCHANGE);
    case WM_HITTEST: {
      POINTL pt = mouse_point(mp1);
      if (!list_shown(hwnd, s) && pt.y < entry_rect(hwnd).yBottom)
        return MRFROMLONG(static_cast<ULONG>(HT_TRANSPARENT));
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      POINTL pt = mouse_point(mp1);
      RECTL er = entry_rect(hwnd);
      if (pt.y >= er.yBottom) {
        if (!simple(hwnd) && (list_only(hwnd) || pt.x >= er.xRight - kButtonWidth - 2)) show_list(hwnd, s, !s.showing);
        return MRFROMLONG(TRUE);
      }
      const RECTL lr = list_rect(hwnd), bar = list_bar(lr);
      if (list_shown(hwnd, s) && pt.x >= bar.xLeft && pt.y >= lr.yBottom) {  // the list's scroll bar
        const LONG rows = list_rows(lr, item_height(hwnd));
        if (s.l.count() > rows)
          change_state(s, [&](auto& st) { st.l.top = scroll_bar_click(bar, pt.y, st.l.top, rows, st.l.count()); });
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      }
      LONG i = item_at(hwnd, s, pt);
      if (i >= 0) {
        choose(hwnd, s, i);
        show_list(hwnd, s, false);
      }
      return MRFROMLONG(TRUE);
    }
    case WM_VSCROLL: {  // the wheel over the list
      if (!list_shown(hwnd, s)) return nullptr;
      const LONG rows = list_rows(list_rect(hwnd), item_height(hwnd));
      change_state(s, [&](auto& st) { st.l.top = scroll_command(st.l.top, rows, st.l.count(), SHORT2FROMMP(mp2)); });
      invalidate(hwnd);
      return nullptr;
    }
    case WM_BUTTON1DBLCLK:
      if (item_at(hwnd, s, mouse_point(mp1)) >= 0 || simple(hwnd)) notify_owner(hwnd, CBN_ENTER, MPFROMHWND(hwnd));
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      return combo_key(hwnd, s, mp1, mp2);
    case WM_SETFOCUS:
      if (!LONGFROMMP(mp2)) show_list(hwnd, s, false);
      invalidate(hwnd);
      return 0;
    case CBM_SHOWLIST:
      show_list(hwnd, s, LONGFROMMP(mp1) != 0);
      return MRFROMLONG(TRUE);
    case CBM_ISLISTSHOWING:
      return MRFROMLONG(list_shown(hwnd, s));
    case CBM_HILITE:
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    case EM_SETTEXTLIMIT: {
      bool cut;
      change_state(s, [&](auto& st) {
        st.e.limit = SHORT1FROMMP(mp1);
        cut = st.e.text.size() > st.e.limit;
        if (cut) st.e.set(st.e.text);
      });
      if (cut) entry_changed(hwnd, s);
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYSEL:
      return mr_2short(static_cast<ULONG>(s.e.sel_min()), static_cast<ULONG>(s.e.sel_max()));
    case EM_SETSEL: {
      change_state(s, [&](auto& st) {
        st.e.anchor = std::min<size_t>(SHORT1FROMMP(mp1), st.e.text.size());
        st.e.cursor = std::min<size_t>(SHORT2FROMMP(mp1), st.e.text.size());
      });
      return MRFROMLONG(TRUE);
    }
    case WM_DESTROY:
      show_list(hwnd, s, false);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
      return control_default(hwnd, msg, mp1, mp2, paint);
  }
}

PM_SYSTEM_CLASS(combobox_class, WC_COMBOBOX, (control_proc<combo_state, combo_message, combo_create>), CS_SIZEREDRAW,
                16);

// The drop-down: the box's list drawn in a window of its own; a click goes
// to the box at the same place of its list area.
MRESULT drop_down_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND box = WinQueryWindow(hwnd, QW_OWNER);
  switch (msg) {
    case WM_PAINT: {
      painter p(hwnd);
      combobox_view v;
      if (box && combobox_view_of(box, &v)) paint_list(p, v, p.rect);
      return 0;
    }
    case WM_VSCROLL:
      return box ? WinSendMsg(box, msg, mp1, mp2) : nullptr;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      if (!box) return MRFROMLONG(TRUE);
      POINTL pt = mouse_point(mp1);
      WinMapWindowPoints(hwnd, box, &pt, 1);
      return WinSendMsg(box, msg, MPFROM2SHORT(SHORT(pt.x), SHORT(pt.y)), mp2);
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

PM_SYSTEM_CLASS(drop_down_class, kDropDownClass.c_str(), drop_down_proc, CS_SIZEREDRAW, 8);

// Test action: the user drops the list and clicks the item with that text.
bool select_action(HWND hwnd, const char* text) {
  combo_state* s = state_of<combo_state>(hwnd);
  if (s == nullptr || text == nullptr) return false;
  for (LONG i = 0; i < s->l.count(); ++i) {
    if (s->l.items[i].text != text) continue;
    show_list(hwnd, *s, true);
    choose(hwnd, *s, i);
    show_list(hwnd, *s, false);
    return true;
  }
  return false;
}
PM_TEST_ACTION(combobox_select, WC_COMBOBOX, "select", select_action);

}  // namespace

bool combobox_view_of(HWND hwnd, combobox_view* out) {
  if (out == nullptr) return false;
  bool is_simple = simple(hwnd);
  RECTL er = entry_rect(hwnd), lr = list_rect(hwnd);
  LONG ih = item_height(hwnd);
  return read_state<combo_state>(hwnd, WC_COMBOBOX, [&](const combo_state& s) {
    out->entry.text = out->entry.display_text = s.e.text;
    out->entry.cursor = s.e.cursor;
    out->entry.sel_min = s.e.sel_min();
    out->entry.sel_max = s.e.sel_max();
    out->entry.first = s.e.first;
    out->entry.limit = s.e.limit;
    out->list.items = s.l.items;
    out->list.cursor = s.l.cursor;
    out->list.top = s.l.top;
    out->list.item_height = ih;
    out->list.multiple = false;
    out->list_showing = is_simple || s.showing;
    out->entry_rect = er;
    out->list_rect = lr;
  });
}

}  // namespace pm
