// Record mode: a steps file of what the person does at the live display.
//
// It watches the input the window system dispatches to windows (before and
// after the window procedure ran), not the raw display events, so that
// every press maps to the control that took it:
// - a push button pressed and released: click "text" (answer "box text"
//   "button" in a message box);
// - a check box or radio button: check / uncheck by its state afterwards;
// - a list or combo box item: select / deselect by the change of its
//   selection; a combo box whose text became one of its items (chosen
//   from its list, by mouse or keys): select;
// - a double click on a container record: open "record";
// - an entry field: its new text once the person leaves it or does
//   something else, as focus "label" (or #ID) and type "text" (the focus
//   step selects the old text, so typing replaces it as a whole);
// - keys a control acts on are named by it as the pointer's presses are:
//   Enter or Space on a push button is a click (an answer in a message
//   box), Space on a check box or radio button its check or uncheck, a key
//   that changes a list box's selection select / deselect, Enter on a
//   container record open;
// - other keys: type "..." for characters, key NAME for named keys;
// - before the first step on a new top-level window: wait "title"; before
//   a key step in a message box, wait for its text (a key step finds no
//   target of its own to wait for).
#include <os2.h>
#include <os2crt.h>
#include <os2test_ctl.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "../dos/codepage.h"
#include "controls.h"
#include "user.h"
#include "window_system.h"
#include "../dos/state.h"

namespace os2user {

namespace {

struct named_key {
  USHORT vk;
  const char* name;
};
constexpr named_key kNamedKeys[] = {
    {VK_TAB, "Tab"},    {VK_BACKTAB, "BackTab"},     {VK_NEWLINE, "Enter"}, {VK_ENTER, "Enter"}, {VK_SPACE, "Space"},
    {VK_ESC, "Escape"}, {VK_BACKSPACE, "Backspace"}, {VK_DELETE, "Delete"}, {VK_LEFT, "Left"},   {VK_RIGHT, "Right"},
    {VK_UP, "Up"},      {VK_DOWN, "Down"},           {VK_HOME, "Home"},     {VK_END, "End"},
};

const char* key_name(USHORT vk) {
  for (const named_key& k : kNamedKeys) {
    if (k.vk == vk) return k.name;
  }
  return nullptr;
}

std::string plain(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '~') out += c;
  }
  return out;
}

// A text as a step can carry it: up to its first line end or double quote.
std::string quotable(const std::string& s) {
  size_t end = s.find_first_of("\"\r\n");
  return "\"" + s.substr(0, end) + "\"";
}

// For the steps that match by a part of a text (answer, wait): its longest
// piece between line ends and double quotes.
std::string part_of(const std::string& s) {
  std::string best, piece;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '"' || s[i] == '\r' || s[i] == '\n') {
      if (piece.size() > best.size()) best = piece;
      piece.clear();
    } else {
      piece += s[i];
    }
  }
  return "\"" + best + "\"";
}

bool is_button_down(ULONG msg) { return msg == WM_BUTTON1DOWN || msg == WM_BUTTON1DBLCLK; }

HWND top_of(HWND h) {
  for (HWND p = WinQueryWindow(h, QW_PARENT); p && pm::resolve(p) != pm::resolve(HWND_DESKTOP);
       p = WinQueryWindow(h, QW_PARENT))
    h = p;
  return h;
}

std::string title_of(HWND frame) {
  std::string title = pm::text_of(frame);
  HENUM e = WinBeginEnumWindows(frame);
  for (HWND c; (c = WinGetNextWindow(e)) != 0;) {
    if (pm::is_class(c, WC_TITLEBAR)) title = pm::text_of(c);
  }
  WinEndEnumWindows(e);
  return title;
}

std::vector<pm::list_item> items_of(HWND h) {
  std::string c = pm::class_of(h);
  if (pm::is_class(c, WC_LISTBOX)) {
    pm::listbox_view v;
    if (pm::listbox_view_of(h, &v)) return v.items;
  } else if (pm::is_class(c, WC_COMBOBOX)) {
    pm::combobox_view v;
    if (pm::combobox_view_of(h, &v)) return v.list.items;
  }
  return {};
}

struct recorder {
  std::recursive_mutex lock;
  FILE* file = nullptr;
  crt::exit_hook previous_exit = nullptr;
  std::set<HWND> pages_waited;  // top-level windows a wait was written for
  // The press in progress: the window that took button 1 down.
  HWND pressed = 0;
  std::vector<pm::list_item> items_before;
  // Characters typed outside entry fields, not yet written.
  std::string typed;
  // The entry field the focus is in, and its text when it came there.
  HWND field = 0;
  std::string field_text;
  std::string field_now;

  void write(const std::string& line) {
    if (!file) return;
    std::fputs(codepage::to_utf8(line).c_str(), file);  // steps files are UTF-8
    std::fputc('\n', file);
    std::fflush(file);
  }

  void flush_typing() {
    if (typed.empty()) return;
    write("type " + quotable(typed));
    typed.clear();
  }

  // The entry field's new text, as a person would give it again.
  void flush_field() {
    if (!field) return;
    if (WinIsWindow(0, field)) field_now = os2test::entry_text(field);
    if (field_now == field_text) return;
    wait_for(field);
    // A combo box's text that is one of its items was chosen from its list:
    // a replay selects the item (its list may hold texts of the host).
    if (pm::is_class(field, WC_COMBOBOX)) {
      for (const pm::list_item& item : items_of(field)) {
        if (item.text != field_now) continue;
        write("select " + quotable(field_now));
        field_text = field_now;
        return;
      }
    }
    std::string label = label_of(field);
    write(label.empty() ? "focus #" + std::to_string(WinQueryWindowUShort(field, QWS_ID)) : "focus " + quotable(label));
    write("type " + quotable(field_now));
    field_text = field_now;
  }

  // A wait for the page of the window acted on, once per page. A message
  // box is waited for by its text only before a key step: the other steps
  // on it (answer) wait for it themselves.
  void wait_for(HWND target, bool key_step = false) {
    HWND top = top_of(target);
    pm::message_box_view box;
    const bool is_box = top && pm::message_box_view_of(top, &box);
    if (!top || (is_box && !key_step) || !pages_waited.insert(top).second) return;
    std::string text = is_box ? box.text : title_of(top);
    if (!text.empty()) write("wait " + part_of(text));
  }

  // A step on the window acted on: what came before it first.
  void step(HWND target, const std::string& line) {
    flush_typing();
    flush_field();
    wait_for(target, line.rfind("key ", 0) == 0);
    write(line);
  }

  // A push button pressed (by the pointer or a key): click, or answer in a
  // message box.
  void press_step(HWND button) {
    pm::message_box_view box;
    if (pm::message_box_view_of(top_of(button), &box)) {
      step(button, "answer " + part_of(box.text) + " " + quotable(plain(pm::text_of(button))));
    } else {
      step(button, "click " + quotable(plain(pm::text_of(button))));
    }
  }

  // Steps for the items of a list box whose selection changed since
  // `before`; whether there were any.
  bool selection_steps(HWND list, const std::vector<pm::list_item>& before) {
    bool any = false;
    std::vector<pm::list_item> now = items_of(list);
    for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
      if (now[i].selected == before[i].selected || now[i].text != before[i].text) continue;
      step(list, std::string(now[i].selected ? "select " : "deselect ") + quotable(now[i].text));
      any = true;
    }
    return any;
  }

  // The focus moved: an entry field it left gets its step, one it came to
  // is followed.
  void follow_focus() {
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    HWND f = focus;
    std::string c = pm::class_of(f);
    if (pm::is_class(c, WC_ENTRYFIELD)) {
      HWND parent = WinQueryWindow(f, QW_PARENT);
      std::string pc = pm::class_of(parent);
      if (pm::is_class(pc, {WC_COMBOBOX, WC_SPINBUTTON})) f = parent;
    } else if (!pm::is_class(c, {WC_COMBOBOX, WC_SPINBUTTON})) {
      f = 0;
    }
    if (f == field) {
      if (field) field_now = os2test::entry_text(field);
      return;
    }
    flush_typing();
    flush_field();
    field = f;
    field_text = field_now = f ? os2test::entry_text(f) : "";
  }

  void on_button(const QMSG& m, bool after) {
    std::string cls = pm::class_of(m.hwnd);
    if (is_button_down(m.msg) && !after) {
      pressed = m.hwnd;
      items_before = items_of(m.hwnd);
      if (m.msg == WM_BUTTON1DBLCLK && pm::is_class(cls, WC_CONTAINER)) {
        pm::container_view v;
        if (pm::container_view_of(m.hwnd, &v)) {
          for (const pm::container_row& r : v.rows) {
            if (r.attributes & CRA_CURSORED) step(m.hwnd, "open " + quotable(r.text));
          }
        }
      }
      return;
    }
    if (is_button_down(m.msg) && after) {
      if (pm::is_class(cls, {WC_LISTBOX, WC_COMBOBOX})) {
        selection_steps(m.hwnd, items_before);
        items_before = items_of(m.hwnd);
      }
      follow_focus();
      return;
    }
    if (m.msg != WM_BUTTON1UP || !pm::is_class(cls, WC_BUTTON) || pressed != m.hwnd) return;
    pm::button_view b;
    if (!pm::button_view_of(m.hwnd, &b)) return;
    const bool push = b.kind == BS_PUSHBUTTON || b.kind == BS_USERBUTTON;
    // Released over the button that took the press: a click.
    RECTL r = pm::desktop_rect(m.hwnd);
    bool inside = m.ptl.x >= r.xLeft && m.ptl.x < r.xRight && m.ptl.y >= r.yBottom && m.ptl.y < r.yTop;
    if (push && !after && inside) {
      press_step(m.hwnd);
    } else if (!push && after && inside) {
      step(m.hwnd, std::string(b.check == 1 ? "check " : "uncheck ") + quotable(plain(pm::text_of(m.hwnd))));
    }
    if (after) pressed = 0;
  }

  // A key whose step is known only once the control has acted on it (a
  // check box's new state, a list's new selection). Dispatches nest (a
  // handler may run a loop of its own) and every thread dispatches its own
  // input, so each thread keeps a stack of them, one per key down being
  // dispatched.
  struct pending_key {
    enum { none, checked, selection } effect = none;
    const char* name = "";
    std::vector<pm::list_item> items_before;
  };
  static std::vector<pending_key>& pending_keys() {
    thread_local std::vector<pending_key> stack;
    return stack;
  }

  void on_char(const QMSG& m, bool after) {
    USHORT flags = SHORT1FROMMP(m.mp1);
    if (after) {
      if (!(flags & KC_KEYUP) && !pending_keys().empty()) {
        pending_key k = std::move(pending_keys().back());
        pending_keys().pop_back();
        key_done(m, k);
      }
      follow_focus();
      return;
    }
    if (flags & KC_KEYUP) return;
    pending_keys().emplace_back();
    USHORT chr = SHORT1FROMMP(m.mp2), vk = SHORT2FROMMP(m.mp2);
    follow_focus();
    const char* name = (flags & KC_VIRTUALKEY) ? key_name(vk) : nullptr;
    if (field) {
      // Editing keys are in the field's text; those that leave it are steps.
      if (name && (vk == VK_TAB || vk == VK_BACKTAB || vk == VK_NEWLINE || vk == VK_ENTER || vk == VK_ESC))
        step(m.hwnd, std::string("key ") + name);
      return;
    }
    const bool enter = name && (vk == VK_NEWLINE || vk == VK_ENTER), space = name && vk == VK_SPACE;
    if (key_on_control(m.hwnd, enter, space, name, pending_keys().back())) return;
    bool text_window = pm::is_class(m.hwnd, WC_MLE);
    if ((flags & KC_CHAR) && chr >= 32 && chr != '"' && (!name || (text_window && vk == VK_SPACE))) {
      typed += char(chr);
      return;
    }
    if (name) step(m.hwnd, std::string("key ") + name);
  }

  // A key that a button, list box or container acts on: its step now (a
  // press, an open), or once the control has acted (`k`: a check, a change
  // of the selection, else the key by name). False for the other windows.
  bool key_on_control(HWND h, bool enter, bool space, const char* name, pending_key& k) {
    const std::string cls = pm::class_of(h);
    pm::button_view b;
    if (pm::is_class(cls, WC_BUTTON) && pm::button_view_of(h, &b) && WinIsWindowEnabled(h)) {
      const bool push = b.kind == BS_PUSHBUTTON || b.kind == BS_USERBUTTON;
      if (push && (enter || space)) {
        press_step(h);
        return true;
      }
      if (!push && space) {
        k.effect = pending_key::checked;
        return true;
      }
    }
    if (pm::is_class(cls, WC_LISTBOX) && name) {
      k.effect = pending_key::selection;
      k.name = name;
      k.items_before = items_of(h);
      return true;
    }
    if (pm::is_class(cls, WC_CONTAINER) && enter) {
      pm::container_view v;
      if (pm::container_view_of(h, &v)) {
        for (const pm::container_row& r : v.rows) {
          if (r.attributes & CRA_CURSORED) {
            step(h, "open " + quotable(r.text));
            return true;
          }
        }
      }
    }
    return false;
  }

  void key_done(const QMSG& m, const pending_key& k) {
    if (k.effect == pending_key::checked) {
      pm::button_view b;
      if (pm::button_view_of(m.hwnd, &b))
        step(m.hwnd, std::string(b.check == 1 ? "check " : "uncheck ") + quotable(plain(pm::text_of(m.hwnd))));
    } else if (k.effect == pending_key::selection && WinIsWindow(0, m.hwnd)) {
      if (!selection_steps(m.hwnd, k.items_before)) step(m.hwnd, std::string("key ") + k.name);
    }
  }
};

recorder& rec() {
  static recorder* r = new recorder;
  return *r;
}

void on_input(const QMSG& m, bool dispatched) {
  recorder& r = rec();
  std::lock_guard<std::recursive_mutex> lk(r.lock);
  if (m.msg == WM_CHAR)
    r.on_char(m, dispatched);
  else if (m.msg == WM_BUTTON1DOWN || m.msg == WM_BUTTON1UP || m.msg == WM_BUTTON1DBLCLK)
    r.on_button(m, dispatched);
}

void on_exit(int code) {
  recorder& r = rec();
  {
    std::lock_guard<std::recursive_mutex> lk(r.lock);
    r.flush_typing();
    r.flush_field();
    if (r.file) std::fflush(r.file);
  }
  if (r.previous_exit) r.previous_exit(code);
}

}  // namespace

bool start_recording(const std::string& host_path) {
  recorder& r = rec();
  std::lock_guard<std::recursive_mutex> lk(r.lock);
  if (r.file) return true;
  r.file = std::fopen(host_path.c_str(), "w");
  if (!r.file) return false;
  r.write("# Recorded at the live display (OS2_RECORD); replay with OS2_USER.");
  // The free space of every drive, held for the recorded run and written
  // for the replay, so that both show the same texts.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const int64_t kb = os2cp::reported_free_kb(letter);
    if (kb < 0) continue;
    os2cp::preset_free_kb(letter, kb);
    r.write("free " + std::string(1, letter) + " " + std::to_string(kb));
  }
  r.previous_exit = crt::set_exit_hook(on_exit);
  pm::set_input_observer(on_input);
  return true;
}

}  // namespace os2user
