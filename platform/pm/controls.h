// The standard controls' inside: helpers the control files share, and
// read-only views of each control's state for the display, the simulated
// user and tests. Product code never includes this header.
//
// Each control's window procedure is control_proc, which makes its state on
// WM_CREATE; only the window's own thread changes it, and it does so with
// change_state, under control_lock(), which the view functions below take
// as well, so any thread may read a view at any time. A control never holds
// the lock while it sends or posts a message.
#pragma once

#include <os2.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window_system.h"

namespace pm {

std::mutex& control_lock();
using control_guard = std::lock_guard<std::mutex>;

// A control's state, released under control_lock() so that a view being
// read on another thread never sees it go. Views take the lock first and
// then look the state up.
template <typename T>
T* make_control_state(HWND hwnd) {
  T* t = new T();
  if (!set_state(hwnd, t, [](void* p) {
        control_guard hold(control_lock());
        delete static_cast<T*>(p);
      })) {
    delete t;
    return nullptr;
  }
  return t;
}

// Runs read(state) under the lock when hwnd is of the class and has its
// state; the body of every view function.
template <typename T, typename F>
bool read_state(HWND hwnd, PCSZ cls, F&& read) {
  if (!is_class(hwnd, cls)) return false;
  control_guard hold(control_lock());
  T* s = state_of<T>(hwnd);
  if (s == nullptr) return false;
  read(*s);
  return true;
}

// The same for a view function: false as well when out is null.
template <typename T, typename View, typename F>
bool read_state(HWND hwnd, PCSZ cls, const View* out, F&& read) {
  return out != nullptr && read_state<T>(hwnd, cls, read);
}

// Runs change(state) under the lock and returns what it returns: how the
// window's own thread changes its state (views read it with read_state).
template <typename T, typename F>
auto change_state(T& state, F&& change) {
  control_guard hold(control_lock());
  return change(state);
}

// The window procedure of a control with state T. WM_CREATE makes the
// state and then calls create (when given), whose reply it returns; a
// window whose state could not be made fails to create. Every other
// message goes to handle with the state (to WinDefWindowProc when the
// window has none).
template <typename T, MRESULT (*handle)(HWND, T&, ULONG, MPARAM, MPARAM),
          MRESULT (*create)(HWND, T&, MPARAM, MPARAM) = nullptr>
MRESULT control_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) {
    T* s = make_control_state<T>(hwnd);
    if (s == nullptr) return MRFROMLONG(TRUE);
    if constexpr (create != nullptr) return create(hwnd, *s, mp1, mp2);
    return 0;
  }
  T* s = state_of<T>(hwnd);
  if (s == nullptr) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  return handle(hwnd, *s, msg, mp1, mp2);
}

// The notifications a control sends its owner when it gets and loses the
// focus; 0 for a control that sends none.
struct focus_codes {
  USHORT set = 0;
  USHORT kill = 0;
};

// The messages every control answers alike, for the tail of its switch:
// WM_PAINT calls paint; for a control that shows the focus (focus given)
// WM_SETFOCUS redraws it and tells the owner with the codes; every other
// message goes to WinDefWindowProc.
MRESULT control_default(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, void (*paint)(HWND),
                        std::optional<focus_codes> focus = std::nullopt);

// Stores the text in the window record (WinDefWindowProc's
// WM_SETWINDOWPARAMS), for controls that keep their text themselves.
void store_record_text(HWND hwnd, const std::string& text);

// ---------------------------------------------------------------------------
// Shared helpers

// A reply of two 16-bit halves.
inline MRESULT mr_2short(ULONG low, ULONG high) { return MRFROMLONG((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }

// Turns a style flag on or off (mp1 of the message that asks) and redraws
// the control; whether the flag was on before.
bool set_style_flag(HWND hwnd, ULONG flag, MPARAM mp1);

// WM_CONTROL to the window's owner: mp1 = id | code << 16. Nothing when the
// window has no owner.
MRESULT notify_owner(HWND hwnd, USHORT code, MPARAM mp2);
USHORT window_id(HWND hwnd);

// A WM_CHAR, decoded.
struct key_event {
  USHORT flags = 0;
  USHORT chr = 0;
  USHORT vkey = 0;
  bool up() const { return (flags & KC_KEYUP) != 0; }
  bool virtual_key(USHORT vk) const { return (flags & KC_VIRTUALKEY) && vkey == vk; }
  bool is_enter() const;
  bool is_space() const;
  bool is_escape() const;
  bool is_tab() const;
  bool is_backtab() const;
  bool is_backspace() const;
  // A character to insert into a text: KC_CHAR, at least 32, no Ctrl or Alt.
  bool is_printable() const;
};
key_event key_of(MPARAM mp1, MPARAM mp2);

// Mouse position of a mouse message in window coordinates.
POINTL mouse_point(MPARAM mp1);

// The font of the window (its PP_FONTNAMESIZE or the default).
font window_font(HWND hwnd);
LONG line_height(HWND hwnd);

// Splits a text into lines no wider than width pixels, breaking at blanks.
// A word longer than the width is broken where it must be, or, as
// WinDrawText's DT_WORDBREAK does, kept whole on a line of its own (to be
// clipped at the edge). "\n" always breaks; "\r" is
// dropped.
enum class long_words { broken, whole };
std::vector<std::string> wrap_text(const font& f, const std::string& text, LONG width,
                                   long_words words = long_words::broken);

// Single-line text editing: the text of an entry field, a combo box's
// entry and a spin button.
struct edit_line {
  std::string text;
  size_t cursor = 0;  // insertion point, 0..text.size()
  size_t anchor = 0;  // other end of the selection (== cursor: none)
  size_t limit = 0;
  size_t first = 0;  // first visible character
  bool changed = false;
  bool insert_mode = true;

  size_t sel_min() const { return cursor < anchor ? cursor : anchor; }
  size_t sel_max() const { return cursor < anchor ? anchor : cursor; }
  void set(const std::string& t);  // cut to the limit, cursor at the end
  // Replaces the selection (or, in overwrite mode, the next character);
  // false when nothing fitted under the limit.
  bool insert(const std::string& s);
  bool erase_before();  // backspace; false when nothing changed
  bool erase_at();      // delete
  void move(size_t to, bool extend);
};

// Handles a key on an edit line: characters, Backspace, Delete, Left,
// Right, Home, End (Shift extends the selection). Returns 1 when the text
// changed, 0 when the key was used without a change, -1 when the key is
// not an editing key.
int edit_key(edit_line& e, const key_event& k, bool read_only);

// WM_CREATE of a control with an edit line: the default limit and the
// window's text.
void create_edit_line(edit_line& e, MPARAM mp2);

// Single-line text controls keep their text themselves and answer
// WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS from it. These handle the two
// messages for an edit line (the caller holds no lock); *changed tells
// whether a set changed the text.
MRESULT edit_set_params(HWND hwnd, edit_line& e, PWNDPARAMS wp, bool* changed);
MRESULT edit_query_params(HWND hwnd, const edit_line& e, PWNDPARAMS wp);
// Both messages for a control whose text is the edit line: a set also
// stores the text in the window record and sends change_code to the owner
// when the text changed.
MRESULT edit_window_params(HWND hwnd, edit_line& e, ULONG msg, MPARAM mp1, USHORT change_code);

// The cursor's target for a list's movement key (Up, Down, Home, End,
// Page Up, Page Down) among count items, rows of them shown; not clamped.
// Nothing for any other key.
std::optional<LONG> cursor_key_target(USHORT vkey, LONG cursor, LONG count, LONG rows);

// A list of items with selection: the list box, and a combo box's list.
struct list_item {
  std::string text;
  bool selected = false;
  uintptr_t handle = 0;
};
struct item_list {
  std::vector<list_item> items;
  LONG cursor = -1;  // item with the cursor, -1 none
  LONG top = 0;      // first visible item
  bool multiple = false;

  LONG count() const { return static_cast<LONG>(items.size()); }
  // LM_INSERTITEM: the index given, LIT_END or LIT_SORT*; the index used
  // or LIT_ERROR.
  LONG insert(LONG where, const std::string& text);
  LONG remove(LONG index);  // items left, LIT_ERROR for a bad index
  void clear();
  // LM_SELECTITEM; false for a bad index. In a single-selection list
  // selecting an item deselects the other and moves the cursor to it.
  bool select(LONG index, bool on);
  // LM_QUERYSELECTION from LIT_FIRST, LIT_CURSOR or after an index.
  LONG query_selection(LONG from) const;
  LONG search(USHORT flags, LONG start, const std::string& text) const;
};

// LM_* on an item list; the caller holds no lock. handled is false for a
// message that is not a list message. *selection_changed tells whether
// LM_SELECTITEM changed the selection (the caller then notifies).
MRESULT list_message(item_list& l, ULONG msg, MPARAM mp1, MPARAM mp2, bool* handled, bool* selection_changed);

// ---------------------------------------------------------------------------
// Views (any thread; false for a window that is not of that class)

struct entryfield_view {
  std::string text;  // as typed (ES_UNREADABLE shows display_text)
  std::string display_text;
  size_t cursor = 0, sel_min = 0, sel_max = 0, first = 0, limit = 0;
  bool read_only = false;
};
bool entryfield_view_of(HWND hwnd, entryfield_view* out);

struct listbox_view {
  std::vector<list_item> items;
  LONG cursor = -1;
  LONG top = 0;
  LONG item_height = 0;
  bool multiple = false;
};
bool listbox_view_of(HWND hwnd, listbox_view* out);
// Item under a point of the list box's window coordinates, -1 none.
LONG listbox_item_at(HWND hwnd, LONG x, LONG y);

struct combobox_view {
  entryfield_view entry;
  listbox_view list;
  bool list_showing = false;
  RECTL entry_rect{};  // in the combo box's window
  RECTL list_rect{};
};
bool combobox_view_of(HWND hwnd, combobox_view* out);

struct button_view {
  ULONG kind = 0;    // BS_PUSHBUTTON ... (style & BS_PRIMARYSTYLES)
  USHORT check = 0;  // 0, 1, 2
  bool hilite = false;
  bool is_default = false;
};
bool button_view_of(HWND hwnd, button_view* out);

struct static_view {
  ULONG kind = 0;        // SS_TEXT ...
  ULONG text_flags = 0;  // DT_ bits of an SS_TEXT static
  ULONG handle = 0;      // SM_SETHANDLE
};
bool static_view_of(HWND hwnd, static_view* out);

struct mle_view {
  std::string text;  // lines joined by "\n"
  LONG cursor = 0, anchor = 0;
  LONG first_line = 0;             // first visible (wrapped) line
  std::vector<std::string> lines;  // as displayed (wrapped when word wrap is on)
  bool read_only = false, word_wrap = false;
};
bool mle_view_of(HWND hwnd, mle_view* out);

struct slider_view {
  bool vertical = false;
  LONG shaft_length = 0;  // pixels the arm can move over
  LONG shaft_breadth = 0;
  LONG arm_position = 0;  // pixels from the home end
  USHORT increments = 0;
  ULONG style = 0;
};
bool slider_view_of(HWND hwnd, slider_view* out);

struct container_column {
  ULONG flData = 0, flTitle = 0;
  std::string title;
  ULONG offStruct = 0;
  ULONG width = 0;
};
struct container_row {
  PRECORDCORE record = nullptr;
  ULONG attributes = 0;            // CRA_*
  std::string text;                // pszIcon (or pszName / pszText in those views)
  std::vector<std::string> cells;  // per column: text of a string, date, time or number column
  std::vector<ULONG> values;       // per column: the raw 4-byte slot (icon handle, ...)
};
struct container_view {
  std::vector<container_column> columns;
  std::vector<container_row> rows;
  ULONG window_attributes = 0;  // CNRINFO.flWindowAttr
  SIZEL icon_size{};
  LONG top = 0;  // first visible row
  LONG title_height = 0, row_height = 0;
  std::string title;
};
bool container_view_of(HWND hwnd, container_view* out);
// Record under a point of the container's window coordinates, or nullptr.
PRECORDCORE container_record_at(HWND hwnd, LONG x, LONG y);
// Rectangle of a record's row in the container's window, false when it is
// not shown.
bool container_record_rect(HWND hwnd, PRECORDCORE record, RECTL* out);

struct spinbutton_view {
  entryfield_view entry;
  LONG value = 0, lower = 0, upper = 0;
  std::vector<std::string> array;
};
bool spinbutton_view_of(HWND hwnd, spinbutton_view* out);

struct notebook_page_view {
  ULONG id = 0;
  HWND window = 0;
  std::string tab_text, status_text;
  USHORT style = 0;
};
struct notebook_view {
  std::vector<notebook_page_view> pages;
  ULONG top_page = 0;
};
bool notebook_view_of(HWND hwnd, notebook_view* out);

struct titlebar_view {
  bool hilite = false;
};
bool titlebar_view_of(HWND hwnd, titlebar_view* out);

// A message box: its frame, text and buttons (text and MBID), or false.
struct message_box_view {
  HWND frame = 0;
  std::string caption, text;
  ULONG style = 0;
  std::vector<std::pair<std::string, HWND>> buttons;  // left to right
};
bool message_box_view_of(HWND frame, message_box_view* out);
// Every message box being shown, the latest first.
std::vector<HWND> message_boxes();
// The frame is a message box's, already shown as one or still being built.
bool is_message_box_frame(HWND frame);
// Called on the box's thread when a box is shown (pressed is null) and when
// it closes (pressed: the button's text; null when a WM_QUIT ended it).
using message_box_observer = void (*)(const message_box_view& box, const char* pressed);
void set_message_box_observer(message_box_observer fn);

}  // namespace pm
