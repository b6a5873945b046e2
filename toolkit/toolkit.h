// The in-house GUI toolkit over Presentation Manager: the zt_ operations
// that the script bridge and the installer's dialogs use.
#pragma once

#include <os2.h>

// ---------------------------------------------------------------------------
// Services: mutex and event semaphores, threads that take part in PM

// Start record of zt_thread_new: allocated there, released by
// zt_thread_entry after the function has returned.
typedef void* (*zt_thread_function)(void* argument);
struct zt_thread_start {
  zt_thread_function function;
  void* argument;
};

// A new unnamed, private, unowned mutex (recursive); 0 on failure.
HMTX zt_mutex_new();
// Waits without time limit; the system's result code.
ULONG zt_mutex_lock(HMTX mutex);
ULONG zt_mutex_unlock(HMTX mutex);

// A new unnamed, private event in the reset state; 0 on failure.
HEV zt_event_new();
// 1 when the call succeeds, else 0 (resetting a reset event, posting a
// posted one, a bad handle).
int zt_event_reset(HEV event);
int zt_event_post(HEV event);
int zt_event_close(HEV event);

// Starts function(argument) on a new thread with its own PM anchor block
// and message queue (zt_thread_entry). The new thread's id, or -1.
int zt_thread_new(zt_thread_function function, void* argument, ULONG stack_size);
// Thread function of zt_thread_new; start is a zt_thread_start record.
void zt_thread_entry(void* start);
// The calling thread's id from its thread information block.
ULONG zt_thread_id();

// ===========================================================================
// Windows, signals, layout, controls and focus
//
// Every operation runs on the thread that owns the windows involved and
// reports nothing beyond its result; unusable arguments (a 0 window, an
// unknown signal name) are ignored.

#include <atomic>

// ---------------------------------------------------------------------------
// Records

// Per-window data of a control subclassed with zt_control_proc.
struct zt_subclass_data {
  PFNWP previous;  // the control's previous window procedure
};

// Per-window data of a push button subclassed with zt_button_proc.
struct zt_button_data {
  ULONG id;
  char bubble_text[256];  // at most 255 characters; empty: no bubble help
  PFNWP previous;
};

// A handler as stored; its real arguments depend on the signal:
//   "configure_event"    int (HWND window, int width, int height, void* data)
//   "key_press_event"    int (HWND window, int character, void* data)
//   "delete_event"       int (HWND window, void* data)
//   "clicked"            int (HWND window, void* data)
//   "container-select"   int (HWND window, const char* text, void* data)
//   "container-context"  int (HWND window, const char* text, int x, int y, void* data)
//   "item-select"        int (HWND window, int index, void* data)
typedef void (*zt_signal_func)();
typedef int (*zt_plain_handler)(HWND window, void* data);
typedef int (*zt_size_handler)(HWND window, int width, int height, void* data);
typedef int (*zt_int_handler)(HWND window, int value, void* data);
typedef int (*zt_text_handler)(HWND window, const char* text, void* data);
typedef int (*zt_context_handler)(HWND window, const char* text, int x, int y, void* data);

struct zt_signal_handler {
  zt_signal_handler* next;
  ULONG message;  // PM message number or control notification code
  HWND window;    // may hold a command id below 65536 for WM_COMMAND
  zt_signal_func handler;
  void* data;
};

struct zt_signal_row {
  ULONG message;
  char name[20];
};
inline constexpr int zt_signal_count = 7;
extern const zt_signal_row zt_signal_table[zt_signal_count];

// Box types.
inline constexpr LONG BOXHORZ = 0;
inline constexpr LONG BOXVERT = 1;

struct zt_box_item {
  LONG kind;  // 0 box (class "#1..."), 1 window
  HWND hwnd;
  LONG width;  // unscaled, rewritten by the layout
  LONG height;
  LONG req_width;  // as packed, never changed
  LONG req_height;
  LONG hsize;  // 1 when the item expands horizontally
  LONG vsize;
  LONG pad;
  float xratio;
  float yratio;
};

struct zt_box {
  LONG count;
  LONG type;  // BOXHORZ or BOXVERT
  LONG pad;
  LONG layout_pad;
  HWND group_frame;
  LONG fixed_width;
  LONG fixed_height;
  LONG used_height;
  LONG used_width;
  float xratio;
  float yratio;
  float parent_xratio;
  float parent_yratio;
  LONG slot_width;
  LONG slot_height;
  zt_box_item* items;
};

// Modal wait.
struct zt_dialog {
  HEV event;
  std::atomic<ULONG> done;
  void* data;
  std::atomic<LONG> result;
};

// Runs on the GUI thread through zt_gui_call.
typedef void (*zt_gui_function)(void* argument);

// ---------------------------------------------------------------------------
// Core

// Flag 1: also WinInitialize and the message queue of the calling thread,
// which becomes the GUI thread. Registers "zintel" and "ztsplitbar" and the
// program's resources.
ULONG zt_init(int flag);
// The message loop until WM_QUIT; a hook that returns other than -1 for a
// message replaces the signal dispatch and the default processing.
int zt_main(HAB hab, PFNWP hook);
// Runs function(argument) on the client's thread and waits for it.
MRESULT zt_gui_call(HWND client, zt_gui_function function, void* argument);

ULONG zt_signal_lookup(const char* name);
void zt_signal_connect(HWND window, const char* name, zt_signal_func handler, void* data);
void zt_signal_connect(HWND window, const char* name, zt_plain_handler handler, void* data);
void zt_signal_connect(HWND window, const char* name, zt_size_handler handler, void* data);
void zt_signal_connect(HWND window, const char* name, zt_int_handler handler, void* data);
void zt_signal_connect(HWND window, const char* name, zt_text_handler handler, void* data);
void zt_signal_connect(HWND window, const char* name, zt_context_handler handler, void* data);
void zt_signal_disconnect_by_name(HWND window, const char* name);
void zt_signal_disconnect_by_window(HWND window);
void zt_signal_disconnect_by_data(HWND window, void* data);

// A modal wait: new, build and show the window, wait; a button handler
// dismisses it. The wait releases the record and returns the result (the
// value so far when WM_QUIT ends it).
zt_dialog* zt_dialog_new(void* data);
int zt_dialog_dismiss(zt_dialog* dialog, LONG result);
LONG zt_dialog_wait(zt_dialog* dialog);

// Message boxes of at most 1023 characters (longer texts are cut).
int zt_messagebox(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
int zt_yesno(const char* title, const char* text);

MRESULT EXPENTRY zt_client_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY zt_control_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY zt_button_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY zt_bubble_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void zt_free_window_data(HWND window);

// Sets the bubble-help text of a toolkit push button (at most 255 characters).
void zt_button_set_bubble(HWND button, const char* text);

// ---------------------------------------------------------------------------
// Boxes and layout

HWND zt_box_new(LONG type, LONG pad);
HWND zt_groupbox_new(LONG type, LONG pad, const char* title);
void zt_box_pack_start(HWND box, HWND window, LONG width, LONG height, LONG hsize, LONG vsize, LONG pad);
void zt_box_pack_end(HWND box, HWND window, LONG width, LONG height, LONG hsize, LONG vsize, LONG pad);
void zt_box_layout(zt_box* box, LONG width, LONG height);

// ---------------------------------------------------------------------------
// Top-level windows and controls

HWND zt_window_new(HWND parent, const char* title, ULONG flags);
HWND zt_bitmap_new(USHORT id);
HWND zt_text_new(const char* text, USHORT id);
HWND zt_mle_new(USHORT id);
HWND zt_entryfield_new(const char* text, USHORT id);
HWND zt_entryfield_password_new(const char* text, USHORT id);
HWND zt_combobox_new(const char* text, USHORT id);
HWND zt_button_new(const char* text, USHORT id);
HWND zt_spinbutton_new(const char* text, USHORT id);
HWND zt_radiobutton_new(const char* text, USHORT id);
HWND zt_checkbox_new(const char* text, USHORT id);
HWND zt_slider_new(USHORT id);
HWND zt_listbox_new(USHORT id, int multi);
HWND zt_container_new(USHORT id);

int zt_window_hide(HWND window);
int zt_window_destroy(HWND window);
int zt_window_set_font(HWND window, const char* font);
int zt_window_set_color(HWND window, LONG fore, LONG back);
int zt_window_set_text(HWND window, const char* text);
char* zt_window_get_text(HWND window);  // released by the caller with free()
int zt_window_enable(HWND window);
int zt_window_disable(HWND window);
int zt_window_set_pos(HWND window, LONG x, LONG y);
int zt_window_set_usize(HWND window, LONG width, LONG height);
int zt_window_set_pos_size(HWND window, LONG x, LONG y, LONG width, LONG height);
int zt_window_set_style(HWND window, ULONG style, ULONG mask);
MRESULT zt_window_set_icon(HWND window, ULONG icon_id);
int zt_window_set_bitmap(HWND window, ULONG bitmap_id);
HWND zt_window_find_by_id(HWND window, USHORT id);
LONG zt_screen_width();
LONG zt_screen_height();
HPOINTER zt_pointer_load(HMODULE module, ULONG id);
void zt_pointer_query_pos(LONG* x, LONG* y);
ULONG zt_notebook_query_top_page(HWND notebook);

// List boxes (and the list of a combo box).
LONG zt_listbox_append(HWND list, const char* text);
LONG zt_listbox_query_text(HWND list, LONG index, char* buffer, LONG size);
LONG zt_listbox_cursor_item(HWND list);
LONG zt_listbox_next_selected(HWND list, LONG start);
MRESULT zt_listbox_select(HWND list, LONG index, int state);

// Multi-line edit, slider, check box.
LONG zt_mle_import(HWND mle, const char* text, LONG point);
ULONG zt_slider_query_range(HWND slider);
MRESULT zt_slider_set_pos(HWND slider, ULONG pixels);
ULONG zt_checkbox_query(HWND button);
MRESULT zt_checkbox_set(HWND button, ULONG state);

// Containers in detail view. A record is the 56-byte record core followed
// by one 32-bit slot per data column, in column order.
inline constexpr ULONG zt_record_core_size = 56;
int zt_container_setup(HWND container, const ULONG* attributes, const char* const* titles, int count, int split);
int zt_container_setup_files(HWND container, const ULONG* attributes, const char* const* titles, int count);
PRECORDCORE zt_container_alloc(HWND container, ULONG count);
void zt_container_set_item(HWND container, PRECORDCORE first, int column, int row, const void* value);
void zt_container_set_file(HWND container, PRECORDCORE first, int row, const char* name, HPOINTER icon);
PRECORDCORE zt_container_set_row_title(PRECORDCORE first, int row, const char* title);
MRESULT zt_container_insert(HWND container, PRECORDCORE first, ULONG count);
MRESULT zt_container_clear(HWND container);
MRESULT zt_container_set_view(HWND container, ULONG attributes, LONG icon_width, LONG icon_height);

// ---------------------------------------------------------------------------
// Keyboard focus

BOOL zt_window_show(HWND frame);  // result of WinSetWindowPos
void zt_focus_next(HWND window);
void zt_focus_first(HWND frame);
bool zt_is_focusable(HWND window);
int zt_focus_walk(zt_box* box, HWND current, int mode);

// ---------------------------------------------------------------------------
// Split bar

struct zt_size_request {
  LONG size;
  LONG request;
};

void zt_splitbar_pack_start(HWND box);
void zt_splitbar_pack_end(HWND box);
MRESULT EXPENTRY zt_splitbar_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL zt_track_rect(HWND window, RECTL* rect, const RECTL* boundary);
zt_size_request zt_box_query_size(HWND window, LONG direction);
void zt_box_apply_split(zt_box* box, LONG percent, LONG direction);
void zt_window_nudge_size(HWND window);
