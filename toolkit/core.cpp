// Toolkit core: initialisation, the message loop, signals and their
// dispatch, the client, control, button and bubble procedures, the tear-down
// of window data, modal waits and message boxes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/ascii.h"
#include "toolkit/internal.h"

namespace zt {
// Connects PM messages to handlers registered by signal name, and runs the windows, bubbles and
// dialogs around them. A connection becomes a record in one list held in this state; the client
// procedure offers a message to the hook first, then copies a matching record under the lock and
// calls its handler after the lock is released. Push buttons take another path: a click posts the
// record's address back to the button, which looks it up again before the call. zt_init has to run
// before toolkit clients are created, because it registers their class. Destroying a window drops
// its records and frees its QWL_USER data, in the tear-down walk for boxes and in the control's
// own procedure for subclassed controls.
toolkit_state state;
}

using zt::state;

// The first four rows hold window messages, the last three hold notification codes that arrive in
// the high word of a WM_CONTROL's mp1. find_handler therefore compares the two groups differently.
const zt_signal_row zt_signal_table[zt_signal_count] = {
    {WM_SIZE, "configure_event"}, {WM_CHAR, "key_press_event"},   {WM_CLOSE, "delete_event"},
    {WM_COMMAND, "clicked"},      {CN_ENTER, "container-select"}, {CN_CONTEXTMENU, "container-context"},
    {LN_SELECT, "item-select"},
};

namespace {

// Notification codes of the WM_CONTROL signals.
constexpr ULONG code_container_enter = CN_ENTER;          // 106
constexpr ULONG code_container_context = CN_CONTEXTMENU;  // 119
constexpr ULONG code_item_select = LN_SELECT;             // 1, CBN_EFCHANGE for a combo box
constexpr USHORT key_tab = 9;
constexpr USHORT key_enter = 13;
constexpr USHORT key_space = 32;
constexpr ULONG msg_pointer_enter = WM_MOUSEENTER;  // 0x041E
constexpr ULONG msg_pointer_leave = WM_MOUSELEAVE;  // 0x041F
constexpr size_t item_text_size = 500;
constexpr size_t message_size = 1024;

// The character code of a WM_CHAR, 0 for a key release: only the press
// of Tab, Enter or Space acts.
USHORT pressed_key(MPARAM mp1, MPARAM mp2) {
  if (SHORT1FROMMP(mp1) & KC_KEYUP) return 0;
  return SHORT1FROMMP(mp2);
}

// Ignores the key-up flag, so the procedures can swallow the release of Tab as well as its press.
bool is_tab(MPARAM mp2) { return SHORT1FROMMP(mp2) == key_tab; }

// The window in which Tab was pressed, for a client that sees it: the
// focus window when it lies in the client's frame (a control that is not
// subclassed passes the key up to its owner, the frame, which gives it to
// the client), else the client itself.
HWND tab_window(HWND client) {
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  HWND frame = WinQueryWindow(client, QW_PARENT);
  if (focus != 0 && focus != frame && WinIsChild(focus, client)) return focus;
  return client;
}

// A copy of a handler record taken under the lock, so that the handler can
// run after the lock is released.
struct handler_call {
  // Stays false when no record matched; the other fields then mean nothing.
  bool found = false;
  ULONG message = 0;
  HWND window = 0;
  zt_signal_func handler = nullptr;
  void* data = nullptr;
};

handler_call copy_of(const zt_signal_handler* record) {
  return {true, record->message, record->window, record->handler, record->data};
}

// Turns a stored handler back into the type it was connected with. The message of the record
// decides F, so each case of the dispatch must name the type that its signal's handlers have.
template <typename F>
F as(zt_signal_func f) {
  return reinterpret_cast<F>(f);
}

// Removes every record for which `doomed` holds.
template <typename P>
void remove_records(P doomed) {
  // Doomed records are moved to this private list and freed after the lock is released, which
  // keeps the locked part short.
  zt_signal_handler* released = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // Points at the pointer that leads to the current record, so the head needs no special case.
    // With A, B, C and B doomed, link is &A->next and the unlinking makes A lead to C.
    zt_signal_handler** link = &state.head;
    while (*link != nullptr) {
      zt_signal_handler* record = *link;
      if (doomed(*record)) {
        *link = record->next;
        record->next = released;
        released = record;
      } else {
        // Moves on only past a kept record; after an unlinking, *link is already the next one to
        // test, so two doomed neighbours both go.
        link = &record->next;
      }
    }
  }
  while (released != nullptr) {
    zt_signal_handler* next = released->next;
    std::free(released);
    released = next;
  }
}

// Adds at the tail, so the list keeps the order of connection, and find_handler, which takes the
// first match, prefers the oldest record. When memory runs out nothing is connected and the caller
// is not told.
void zt_signal_append(ULONG message, HWND window, zt_signal_func handler, void* data) {
  auto* record = static_cast<zt_signal_handler*>(std::malloc(sizeof(zt_signal_handler)));
  if (record == nullptr) return;
  *record = {nullptr, message, window, handler, data};
  std::lock_guard<std::mutex> guard(state.lock);
  zt_signal_handler** link = &state.head;
  while (*link != nullptr) link = &(*link)->next;
  *link = record;
}

// Finds the first record that matches a message reaching client `hwnd`.
handler_call find_handler(HWND hwnd, ULONG msg, MPARAM mp1, HWND control) {
  const ULONG code = SHORT2FROMMP(mp1);
  std::lock_guard<std::mutex> guard(state.lock);
  for (const zt_signal_handler* r = state.head; r != nullptr; r = r->next) {
    // Records for control notifications store the code, not WM_CONTROL, so they can't be filtered
    // by message here; the WM_CONTROL case compares the code itself.
    if (r->message != msg && msg != WM_CONTROL) continue;
    bool match = false;
    switch (msg) {
      case WM_SIZE:
      case WM_CHAR:
        match = r->window == hwnd;
        break;
      case WM_CLOSE:
        // The close arrives at the client, but the handler may have been connected to the frame; a
        // record for either one matches.
        match = r->window == hwnd || WinWindowFromID(r->window, FID_CLIENT) == hwnd;
        break;
      case WM_COMMAND:
        // Here the record's window is a command ID and not a handle: a record connected with 101
        // answers the command whose mp1 low word is 101. Values from 65536 up are taken as real
        // handles and are skipped, since a 16-bit ID can't equal them.
        match = r->window < 65536 && r->window == SHORT1FROMMP(mp1);
        break;
      case WM_CONTROL:
        // The control must have been found from its ID, and both its handle and the notification
        // code must fit.
        match = r->message == code && control != 0 && r->window == control;
        break;
      default:
        break;
    }
    if (match) return copy_of(r);
  }
  return {};
}

// "item-select": for a combo box only when its entry's text is the
// cursored item's text, so that it fires for a chosen item and not for
// typing. A list box has no text of its own and fires for every selection.
void call_item_select(const handler_call& call) {
  LONG index = zt_listbox_cursor_item(call.window);
  if (zt::class_name(call.window).starts(zt::listbox_class_name)) {
    // A negative index means no item, and the handler is not called.
    if (index >= 0) as<zt_int_handler>(call.handler)(call.window, index, call.data);
    return;
  }
  char item[item_text_size] = {};
  zt_listbox_query_text(call.window, index, item, sizeof item);
  item[sizeof item - 1] = 0;
  char* text = zt_window_get_text(call.window);
  // An empty entry or an empty item counts as no agreement, so neither triggers the handler.
  bool agree = text != nullptr && text[0] != 0 && item[0] != 0 && std::strncmp(text, item, item_text_size) == 0;
  std::free(text);
  if (agree) as<zt_int_handler>(call.handler)(call.window, index, call.data);
}

// Chooses by the record's message, which for these signals is the notification code. The handler's
// type follows from it: text for an enter, text and position for a context menu, index for a
// selection.
void call_control(const handler_call& call, MPARAM mp2) {
  switch (call.message) {
    case code_container_enter: {
      auto* enter = static_cast<NOTIFYRECORDENTER*>(PVOIDFROMMP(mp2));
      // The notification can come without a record, for instance when no item was hit; the handler
      // then gets a null text and must allow for it.
      const char* text = enter != nullptr && enter->pRecord != nullptr ? zt::c_text(enter->pRecord->pszIcon) : nullptr;
      as<zt_text_handler>(call.handler)(call.window, text, call.data);
      break;
    }
    case code_container_context: {
      auto* record = static_cast<RECORDCORE*>(PVOIDFROMMP(mp2));
      const char* text = record != nullptr ? zt::c_text(record->pszIcon) : nullptr;
      LONG x = 0;
      LONG y = 0;
      // The notification carries the record but no position, so the pointer's position is asked
      // for at the time of the call.
      zt_pointer_query_pos(&x, &y);
      as<zt_context_handler>(call.handler)(call.window, text, x, y, call.data);
      break;
    }
    case code_item_select:
      call_item_select(call);
      break;
    default:
      break;
  }
}

void dispatch_signal(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND control = 0;
  // WM_CONTROL names its sender by ID in the low word of mp1, while records hold handles, so the
  // ID is resolved among the windows of this client first. This happens before find_handler takes
  // the lock.
  if (msg == WM_CONTROL) control = zt_window_find_by_id(hwnd, SHORT1FROMMP(mp1));
  handler_call call = find_handler(hwnd, msg, mp1, control);
  if (!call.found) return;
  switch (msg) {
    case WM_SIZE:
      // mp2 packs the new width in the low word and the height in the high word: 0x01E00280 gives
      // 640 by 480.
      as<zt_size_handler>(call.handler)(call.window, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), call.data);
      break;
    case WM_CHAR:
      as<zt_int_handler>(call.handler)(call.window, SHORT1FROMMP(mp2), call.data);
      break;
    case WM_CLOSE:
    case WM_COMMAND:
      as<zt_plain_handler>(call.handler)(call.window, call.data);
      break;
    case WM_CONTROL:
      call_control(call, mp2);
      break;
    default:
      break;
  }
}

// Posts the button's "clicked" handler record to the button itself.
void post_click(HWND button) {
  // Only the address leaves the locked section, and it may be out of date when the message
  // arrives. posted_click checks it against the list before it is used.
  const zt_signal_handler* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (const zt_signal_handler* r = state.head; r != nullptr; r = r->next) {
      if (r->message == WM_COMMAND && r->window == button) {
        found = r;
        break;
      }
    }
  }
  // Posted and not called directly, so the button's previous procedure finishes with the click or
  // key before the handler runs from the message loop.
  if (found != nullptr) WinPostMsg(button, WM_USER, MPFROMP(const_cast<zt_signal_handler*>(found)), MPVOID);
}

// The posted record, if it is still a "clicked" record of this button.
handler_call posted_click(HWND button, MPARAM mp1) {
  // Compared as an address and not read through, because the record may have been freed since the
  // post. If the handler was disconnected in between, the walk finds nothing and the click is
  // dropped.
  const auto* posted = static_cast<const zt_signal_handler*>(PVOIDFROMMP(mp1));
  std::lock_guard<std::mutex> guard(state.lock);
  for (const zt_signal_handler* r = state.head; r != nullptr; r = r->next) {
    if (r == posted && r->message == WM_COMMAND && r->window == button) return copy_of(r);
  }
  return {};
}

void destroy_bubble() {
  // The exchange takes the handle out in one step, so one caller gets it and the window is
  // destroyed once.
  HWND bubble = state.bubble.exchange(0);
  if (bubble != 0) WinDestroyWindow(bubble);
}

void show_bubble(HWND button, const zt_button_data* data) {
  if (data->bubble_text[0] == 0) return;
  // At most one bubble is kept: the former one goes before the new handle is stored.
  destroy_bubble();
  // Created with no size and not visible; the text must be measured before the window can be
  // placed and shown.
  HWND bubble = WinCreateWindow(HWND_DESKTOP, WC_STATIC, zt::os2_text(""), SS_TEXT | DT_CENTER | DT_VCENTER, 0, 0, 0, 0,
                                HWND_DESKTOP, HWND_TOP, 0, nullptr, nullptr);
  if (bubble == 0) return;
  state.bubble = bubble;
  static const char font[] = "9.WarpSans";
  // The size counts the terminating zero, which belongs to the parameter's value.
  WinSetPresParam(bubble, PP_FONTNAMESIZE, sizeof font, const_cast<char*>(font));
  LONG yellow = CLR_YELLOW;
  WinSetPresParam(bubble, PP_BACKGROUNDCOLORINDEX, sizeof yellow, &yellow);
  WinSetWindowText(bubble, zt::os2_text(data->bubble_text));

  POINTL anchor = {0, 0};
  // The origin of a PM window is its lower left corner, so this gives the button's lower left
  // corner in desktop coordinates.
  WinMapWindowPoints(button, HWND_DESKTOP, &anchor, 1);

  POINTL box[TXTBOX_COUNT] = {};
  HPS hps = WinGetPS(bubble);
  GpiQueryTextBox(hps, static_cast<LONG>(std::strlen(data->bubble_text)), zt::os2_pch(data->bubble_text), TXTBOX_COUNT,
                  box);
  WinReleasePS(hps);
  // The text's extent plus 8 pels in each direction: a text of 60 by 14 gives a bubble of 68 by
  // 22.
  LONG width = box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x + 8;
  LONG height = box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y + 8;

  // Subclassed before it is shown, so that the first painting already draws the border. The
  // previous procedure goes straight into QWL_USER, where zt_bubble_proc reads it; there is no
  // record to free.
  PFNWP previous = WinSubclassWindow(bubble, zt_bubble_proc);
  WinSetWindowPtr(bubble, QWL_USER, zt::pointer_of(previous));
  // The y axis points up, so subtracting the height hangs the bubble directly below the button:
  // with the button's corner at y 300 and a height of 22 the bubble starts at 278.
  WinSetWindowPos(bubble, HWND_TOP, anchor.x, anchor.y - height, width, height, SWP_SIZE | SWP_MOVE | SWP_SHOW);
}

// The previous procedure of a subclassed window, or WinDefWindowProc.
MRESULT pass_on(PFNWP previous, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return previous != nullptr ? previous(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Initialisation and the message loop

ULONG zt_init(int flag) {
  // With a flag of zero no anchor block or queue is created here, and the classes are registered
  // with whatever anchor block the state holds.
  if (flag != 0) {
    HAB hab = WinInitialize(0);
    state.hab = hab;
    state.hmq = WinCreateMsgQueue(hab, 0);
  }
  // The 32 bytes of window words make room for the QWL_USER pointer, which in a client holds its
  // zt_box.
  WinRegisterClass(state.hab, zt::os2_text(zt::client_class), zt_client_proc, CS_SIZEREDRAW, 32);
  return WinRegisterClass(state.hab, zt::os2_text(zt::splitbar_class), zt_splitbar_proc, 0, 32);
}

int zt_main(HAB hab, PFNWP hook) {
  // Stored before the loop starts, so the client procedure offers the hook every message this loop
  // dispatches to a client.
  state.hook = hook;
  HAB used = hab != 0 ? hab : state.hab.load();
  QMSG qmsg;
  while (WinGetMsg(used, &qmsg, 0, 0, 0)) WinDispatchMsg(used, &qmsg);
  // A caller that passed its own anchor block keeps it and its queue. Otherwise both came from the
  // state and are released here, the queue before the anchor block it belongs to.
  if (hab != 0) return 0;
  WinDestroyMsgQueue(state.hmq);
  return static_cast<int>(WinTerminate(state.hab));
}

// Runs the function on the thread that owns the client: the message is sent, so the call returns
// after zt_client_proc has run it in its WM_USER case. The value returned is the client
// procedure's result for that message.
MRESULT zt_gui_call(HWND client, zt_gui_function function, void* argument) {
  return WinSendMsg(client, WM_USER, reinterpret_cast<MPARAM>(function), MPFROMP(argument));
}

// ---------------------------------------------------------------------------
// Signals

ULONG zt_signal_lookup(const char* name) {
  if (name == nullptr) return 0;
  for (const zt_signal_row& row : zt_signal_table) {
    if (ascii_equal_nocase(row.name, name)) return row.message;
  }
  return 0;
}

// Bad arguments and unknown names are ignored without a report. Connecting the same window and
// name twice keeps both records, but the older one answers until it is disconnected. For a menu
// command, window is the command ID.
void zt_signal_connect(HWND window, const char* name, zt_signal_func handler, void* data) {
  if (window == 0 || handler == nullptr) return;
  ULONG message = zt_signal_lookup(name);
  if (message == 0) return;
  zt_signal_append(message, window, handler, data);
}

// This and the overloads below store the handler under one common type. They don't check that the
// name suits it: the plain type belongs to "clicked" and "delete_event", the size type to
// "configure_event", the int type to "key_press_event" and "item-select", the text type to
// "container-select" and the context type to "container-context". A mismatch would call the
// handler with the wrong arguments.
void zt_signal_connect(HWND window, const char* name, zt_plain_handler handler, void* data) {
  zt_signal_connect(window, name, reinterpret_cast<zt_signal_func>(handler), data);
}
void zt_signal_connect(HWND window, const char* name, zt_size_handler handler, void* data) {
  zt_signal_connect(window, name, reinterpret_cast<zt_signal_func>(handler), data);
}
void zt_signal_connect(HWND window, const char* name, zt_int_handler handler, void* data) {
  zt_signal_connect(window, name, reinterpret_cast<zt_signal_func>(handler), data);
}
void zt_signal_connect(HWND window, const char* name, zt_text_handler handler, void* data) {
  zt_signal_connect(window, name, reinterpret_cast<zt_signal_func>(handler), data);
}
void zt_signal_connect(HWND window, const char* name, zt_context_handler handler, void* data) {
  zt_signal_connect(window, name, reinterpret_cast<zt_signal_func>(handler), data);
}

// Removes all records of this window and signal, not just the one that answers at present.
void zt_signal_disconnect_by_name(HWND window, const char* name) {
  if (window == 0) return;
  ULONG message = zt_signal_lookup(name);
  if (message == 0) return;
  remove_records([&](const zt_signal_handler& r) { return r.window == window && r.message == message; });
}

// The tear-down relies on this, so that a later window given the same handle does not inherit old
// handlers.
void zt_signal_disconnect_by_window(HWND window) {
  remove_records([&](const zt_signal_handler& r) { return r.window == window; });
}

void zt_signal_disconnect_by_data(HWND window, void* data) {
  remove_records([&](const zt_signal_handler& r) { return r.window == window && r.data == data; });
}

// ---------------------------------------------------------------------------
// Window procedures

MRESULT EXPENTRY zt_client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT result = zt::no_result();
  PFNWP hook = state.hook;
  if (hook != nullptr) result = hook(hwnd, msg, mp1, mp2);

  if (result == zt::no_result() && !state.dispatching.exchange(true)) {
    dispatch_signal(hwnd, msg, mp1, mp2);
    state.dispatching = false;
  }

  switch (msg) {
    case WM_DESTROY:
      zt_free_window_data(hwnd);
      break;
    case WM_SIZE:
      if (zt_box* box = zt::box_of(hwnd)) {
        LONG width = SHORT1FROMMP(mp2);
        LONG height = SHORT2FROMMP(mp2);
        WinShowWindow(hwnd, FALSE);
        zt_box_layout(box, width, height);
        zt_box_layout(box, width, height);
        WinShowWindow(hwnd, TRUE);
      }
      break;
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      WinEndPaint(hps);
      break;
    }
    case WM_CHAR:
      if (is_tab(mp2)) {
        if (pressed_key(mp1, mp2) == key_tab) zt_focus_next(tab_window(hwnd));
        return 0;
      }
      break;
    case WM_USER:
      // To a client WM_USER is a zt_gui_call: mp1 the function, mp2 its
      // argument. (To a toolkit button it is a posted click.)
      if (mp1 != nullptr) reinterpret_cast<zt_gui_function>(mp1)(mp2);
      break;
    default:
      break;
  }

  if (hook != nullptr && result != zt::no_result()) return result;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY zt_control_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Tab is kept from the control's own procedure, which might otherwise use it as input. The
  // release is swallowed too, but moves nothing.
  if (msg == WM_CHAR && is_tab(mp2)) {
    if (pressed_key(mp1, mp2) == key_tab) zt_focus_next(hwnd);
    return 0;
  }
  auto* data = static_cast<zt_subclass_data*>(WinQueryWindowPtr(hwnd, QWL_USER));
  // Without a record, pass_on falls back to WinDefWindowProc.
  PFNWP previous = data != nullptr ? data->previous : nullptr;
  MRESULT result = pass_on(previous, hwnd, msg, mp1, mp2);
  // The record goes after the previous procedure has seen WM_DESTROY. release_window_data reads
  // the word again, so a record already released is not freed twice.
  if (msg == WM_DESTROY && data != nullptr) zt::release_window_data(hwnd);
  return result;
}

MRESULT EXPENTRY zt_button_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* data = static_cast<zt_button_data*>(WinQueryWindowPtr(hwnd, QWL_USER));
  if (data == nullptr) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Copied out now, because data may be freed before the message is passed on.
  PFNWP previous = data->previous;
  switch (msg) {
    case WM_BUTTON1UP:
      // Every release of button 1 the button receives posts "clicked": also
      // one off the button (the control holds the pointer from its press)
      // and one without a press on it. The control's own WM_COMMAND (from
      // the previous procedure, below) comes only for a press on it released
      // over it, so "clicked" may run where the owner gets no WM_COMMAND.
      post_click(hwnd);
      break;
    case WM_CHAR: {
      USHORT key = pressed_key(mp1, mp2);
      // Enter and Space count as a click on the press; a release gives key 0 and posts nothing.
      // The key still goes on to the previous procedure.
      if (key == key_enter || key == key_space) post_click(hwnd);
      if (is_tab(mp2)) {
        if (key == key_tab) zt_focus_next(hwnd);
        return 0;
      }
      break;
    }
    case WM_USER: {
      // To a toolkit button WM_USER is its posted click: mp1 the handler
      // record (post_click). (To a client it is a zt_gui_call.)
      handler_call call = posted_click(hwnd, mp1);
      if (call.found) as<zt_plain_handler>(call.handler)(call.window, call.data);
      // The handler may have destroyed the button (and released its data).
      if (!WinIsWindow(state.hab, hwnd)) return 0;
      break;
    }
    case msg_pointer_enter:
      show_bubble(hwnd, data);
      break;
    case msg_pointer_leave:
      destroy_bubble();
      break;
    default:
      break;
  }
  MRESULT result = pass_on(previous, hwnd, msg, mp1, mp2);
  if (msg == WM_DESTROY) zt::release_window_data(hwnd);
  return result;
}

MRESULT EXPENTRY zt_bubble_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The previous procedure paints first, so that the border ends up on top of the background and
  // text.
  MRESULT result = pass_on(zt::proc_of(WinQueryWindowPtr(hwnd, QWL_USER)), hwnd, msg, mp1, mp2);
  if (msg == WM_PAINT) {
    RECTL rect;
    WinQueryWindowRect(hwnd, &rect);
    // The last pel inside is one less than the size: a bubble 68 wide has columns 0 to 67, so the
    // right edge is drawn at 67.
    LONG w = rect.xRight - rect.xLeft - 1;
    LONG h = rect.yTop - rect.yBottom - 1;
    HPS hps = WinGetPS(hwnd);
    GpiSetColor(hps, CLR_BLACK);
    // Left, bottom, top and right edge, each as a start and an end point.
    const POINTL lines[4][2] = {{{0, 0}, {0, h}}, {{0, 0}, {w, 0}}, {{w, h}, {0, h}}, {{w, h}, {w, 0}}};
    for (const auto& line : lines) {
      GpiMove(hps, const_cast<POINTL*>(&line[0]));
      GpiLine(hps, const_cast<POINTL*>(&line[1]));
    }
    WinReleasePS(hps);
  }
  return result;
}

// The text is cut to the size of the button's buffer, and a null text clears it, after which
// show_bubble shows nothing. A bubble already on screen keeps its text until the pointer next
// enters the button.
void zt_button_set_bubble(HWND button, const char* text) {
  // Only toolkit push buttons carry zt_button_data.
  if (button == 0 || zt::proc_of(WinQueryWindowPtr(button, QWP_PFNWP)) != zt_button_proc) return;
  auto* data = static_cast<zt_button_data*>(WinQueryWindowPtr(button, QWL_USER));
  if (data == nullptr) return;
  std::snprintf(data->bubble_text, sizeof data->bubble_text, "%s", text != nullptr ? text : "");
}

// ---------------------------------------------------------------------------
// Tear-down

void zt::release_window_data(HWND window) {
  void* record = WinQueryWindowPtr(window, QWL_USER);
  if (record == nullptr) return;
  bool box = holds_box(window);
  // The word is cleared before the memory is freed, so later messages and a second release find
  // null and stop.
  WinSetWindowPtr(window, QWL_USER, nullptr);
  // A box owns its item array as a separate allocation, which must go before the record that
  // points to it.
  if (box) std::free(static_cast<zt_box*>(record)->items);
  std::free(record);
}

namespace {
// Subclassed controls release their own record on their WM_DESTROY, after
// PM has sent it to them, so that they reach their previous procedure
// while they are destroyed; the tear-down walk leaves their record alone
// (and a bubble's word, which holds a procedure, not a record).
bool releases_own_record(HWND window) {
  PFNWP proc = zt::proc_of(WinQueryWindowPtr(window, QWP_PFNWP));
  return proc == zt_control_proc || proc == zt_button_proc || proc == zt_bubble_proc;
}

void release_in_walk(HWND window) {
  if (!releases_own_record(window)) zt::release_window_data(window);
}
}  // namespace

// Walks the window tree from the top down and drops the signal records of every window it reaches.
// For a client that holds a box with two toolkit buttons, it frees the client's and the box's
// records and leaves the buttons' records to zt_button_proc.
void zt_free_window_data(HWND window) {
  zt_signal_disconnect_by_window(window);
  bool has_children = false;
  HENUM henum = WinBeginEnumWindows(window);
  while (HWND child = WinGetNextWindow(henum)) {
    has_children = true;
    // Repeated for each child, but only the first turn finds a record; from then on the word is
    // null.
    release_in_walk(window);
    zt_free_window_data(child);
  }
  WinEndEnumWindows(henum);
  // Boxes and column tables are read by no procedure: a window without
  // children loses them too.
  if (!has_children) release_in_walk(window);
}

// ---------------------------------------------------------------------------
// Modal waits and message boxes

zt_dialog* zt_dialog_new(void* data) {
  // Owned by the caller until zt_dialog_wait, which deletes it. Null is returned when memory runs
  // out, and both the dismissal and the wait accept null.
  auto* dialog = new (std::nothrow) zt_dialog;
  if (dialog == nullptr) return nullptr;
  dialog->event = zt_event_new();
  zt_event_reset(dialog->event);
  dialog->data = data;
  dialog->done = 0;
  dialog->result = 0;
  return dialog;
}

int zt_dialog_dismiss(zt_dialog* dialog, LONG result) {
  if (dialog == nullptr) return 0;
  // Stored before done is set, because the wait reads the result as soon as it sees done.
  dialog->result = result;
  zt_event_post(dialog->event);
  dialog->done = 1;
  // A dismissal inside a message sent from another thread is processed
  // within WinGetMsg, which would then wait on: a message on the queue
  // lets the wait see `done`.
  WinPostMsg(NULLHANDLE, WM_NULL, MPVOID, MPVOID);  // to the queue, for no window
  return 0;
}

// Runs a nested message loop, so other windows stay alive during the wait. The dialog is deleted
// at the end and the pointer must not be used afterwards.
LONG zt_dialog_wait(zt_dialog* dialog) {
  if (dialog == nullptr) return 0;
  HAB hab = state.hab;
  QMSG qmsg;
  // WM_QUIT ends the loop as well; without a dismissal the result is then the 0 set by
  // zt_dialog_new.
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) {
    WinDispatchMsg(hab, &qmsg);
    if (dialog->done) break;
  }
  zt_event_close(dialog->event);
  LONG result = dialog->result;
  delete dialog;
  return result;
}

namespace {
// Copies or formats a text into a message-box buffer, cut at its capacity.
int show_box(const char* title, const char* text, ULONG style) {
  return static_cast<int>(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, zt::os2_text(text), zt::os2_text(title), 0, style));
}
}  // namespace

int zt_messagebox(const char* title, const char* format, ...) {
  char text[message_size];
  va_list args;
  va_start(args, format);
  int length = format != nullptr ? std::vsnprintf(text, sizeof text, format, args) : -1;
  va_end(args);
  // A null format or a formatting error shows an empty box and returns 0.
  if (length < 0) {
    text[0] = 0;
    length = 0;
  }
  // vsnprintf returns the length the full text would have had. For a text of 1500 characters the
  // buffer holds 1023 and a zero, so 1023 is returned, the number shown.
  if (length > static_cast<int>(sizeof text) - 1) length = sizeof text - 1;
  show_box(title, text, MB_OK | MB_INFORMATION | MB_MOVEABLE);
  return length;
}

int zt_yesno(const char* title, const char* text) {
  char buffer[message_size];
  std::snprintf(buffer, sizeof buffer, "%s", text != nullptr ? text : "");
  // Only Yes gives 1; No and a box that could not be shown both give 0.
  return show_box(title, buffer, MB_YESNO | MB_INFORMATION | MB_SYSTEMMODAL | MB_MOVEABLE) == MBID_YES ? 1 : 0;
}
