// Script bridge internals: the interpreter's counted string in plain types,
// the handler form every external function has, argument conversion and
// result writing, and the thin calls into the interpreter (rexx_api.cpp and
// arguments.cpp are the files that include the interpreter's header, whose
// type names clash with the OS/2 ones).
#pragma once

#include <cstddef>
#include <cstdint>

// Same layout as the interpreter's RXSTRING: a length and the characters.
struct script_string {
  unsigned long length;
  char* pointer;
};

// Every external function: called name, argument count, arguments, queue
// name, result string; 0 when the call was accepted, 40 when it was not.
using script_handler = unsigned long (*)(const char* name, unsigned long argc, script_string* argv,
                                         const char* queue, script_string* result);

struct script_function {
  const char* name;
  script_handler handler;
};

inline constexpr int script_function_count = 56;
extern const script_function script_functions[script_function_count];

inline constexpr unsigned long script_rejected = 40;  // the handler's "too few arguments"

// --- Arguments ---------------------------------------------------------------

// An argument's characters up to the first NUL; an omitted argument (no
// pointer) is the empty text.
const char* script_text(const script_string& argument);

// White space, one optional sign, decimal digits accumulated modulo 2^32, the
// sign applied last; no digits give 0.
uint32_t script_number(const char* text);
inline uint32_t script_number(const script_string& argument) { return script_number(script_text(argument)); }

// --- Results -------------------------------------------------------------------

void script_result_empty(script_string* result);         // length 0
void script_result_unsigned(script_string* result, uint32_t value);  // "%lu"
void script_result_signed(script_string* result, int32_t value);     // "%d"
// The bytes as the result: in the interpreter's buffer when they fit, else in
// storage from the interpreter's allocator (which the interpreter releases).
void script_result_bytes(script_string* result, const char* bytes, size_t length);

// --- The interpreter -------------------------------------------------------------

// Runs source (length bytes, NUL behind them) named name with one argument,
// call type command; the interpreter's status, and the 16-bit return code
// widened with its sign in return_code.
long rexx_run(const char* name, const char* source, size_t length, const char* argument, int* return_code);

// Storage the interpreter releases itself (long results); nullptr when none.
char* rexx_allocate(size_t size);

// --- Handlers --------------------------------------------------------------------

// The handler form; the called name and the queue are never used.
#define SCRIPT_HANDLER(fn)                                                                          \
  unsigned long fn([[maybe_unused]] const char* name, [[maybe_unused]] unsigned long argc,          \
                   [[maybe_unused]] script_string* argv, [[maybe_unused]] const char* queue, \
                   [[maybe_unused]] script_string* result)

// Toolkit functions.
SCRIPT_HANDLER(script_zt_box_pack_start);
SCRIPT_HANDLER(script_zt_box_pack_end);
SCRIPT_HANDLER(script_zt_box_new);
SCRIPT_HANDLER(script_zt_groupbox_new);
SCRIPT_HANDLER(script_zt_window_hide);
SCRIPT_HANDLER(script_zt_window_show);
SCRIPT_HANDLER(script_zt_window_destroy);
SCRIPT_HANDLER(script_zt_window_set_font);
SCRIPT_HANDLER(script_zt_window_set_color);
SCRIPT_HANDLER(script_zt_window_new);
SCRIPT_HANDLER(script_zt_bitmap_new);
SCRIPT_HANDLER(script_zt_container_new);
SCRIPT_HANDLER(script_zt_text_new);
SCRIPT_HANDLER(script_zt_mle_new);
SCRIPT_HANDLER(script_zt_entryfield_new);
SCRIPT_HANDLER(script_zt_entryfield_password_new);
SCRIPT_HANDLER(script_zt_combobox_new);
SCRIPT_HANDLER(script_zt_button_new);
SCRIPT_HANDLER(script_zt_spinbutton_new);
SCRIPT_HANDLER(script_zt_slider_new);
SCRIPT_HANDLER(script_zt_checkbox_new);
SCRIPT_HANDLER(script_zt_radiobutton_new);
SCRIPT_HANDLER(script_zt_listbox_new);
SCRIPT_HANDLER(script_zt_window_set_pos);
SCRIPT_HANDLER(script_zt_window_set_usize);
SCRIPT_HANDLER(script_zt_window_set_pos_size);
SCRIPT_HANDLER(script_zt_window_set_style);
SCRIPT_HANDLER(script_zt_window_set_icon);
SCRIPT_HANDLER(script_zt_window_set_bitmap);
SCRIPT_HANDLER(script_zt_window_set_text);
SCRIPT_HANDLER(script_zt_window_enable);
SCRIPT_HANDLER(script_zt_window_disable);
SCRIPT_HANDLER(script_zt_checkbox_query);
SCRIPT_HANDLER(script_zt_checkbox_set);
SCRIPT_HANDLER(script_zt_screen_width);
SCRIPT_HANDLER(script_zt_screen_height);

// Installer functions.
SCRIPT_HANDLER(inst_grabfile);
SCRIPT_HANDLER(inst_viewfile);
SCRIPT_HANDLER(inst_mleview);
SCRIPT_HANDLER(inst_setdircontainer);
SCRIPT_HANDLER(inst_setwindow);
SCRIPT_HANDLER(inst_setbutton);
SCRIPT_HANDLER(inst_setslider);
SCRIPT_HANDLER(inst_start);
SCRIPT_HANDLER(inst_packages);
SCRIPT_HANDLER(inst_updateentry);
SCRIPT_HANDLER(inst_savevar);
SCRIPT_HANDLER(inst_removevar);
SCRIPT_HANDLER(inst_findvar);
SCRIPT_HANDLER(inst_mesg);
SCRIPT_HANDLER(inst_querycheck);
SCRIPT_HANDLER(inst_setdir);
SCRIPT_HANDLER(inst_querytext);
SCRIPT_HANDLER(inst_bitor);
SCRIPT_HANDLER(inst_reboot);
SCRIPT_HANDLER(inst_exit);
