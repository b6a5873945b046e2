// The 36 toolkit functions for scripts.
//
// The entry point has checked the argument count (too few: 40, nothing
// called); a handler converts its arguments, calls one toolkit operation
// and writes its value.

#include <os2.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "script/internal.h"
#include "toolkit/toolkit.h"

// --- Handlers --------------------------------------------------------------------

namespace {

// The number goes to the toolkit as it stands. Nothing here checks that it names a live window, so
// that is left to the page script and the toolkit.
HWND handle(const script_string& argument) { return script_number(argument); }
// The cast gives the toolkit a signed number, which the colour indexes need: the prelude defines
// ZT_CLR_WHITE as -2 and ZT_CLR_BLACK as -1.
LONG value(const script_string& argument) { return static_cast<LONG>(script_number(argument)); }
// Window ids are 16 bits wide, so only the low 16 bits survive: 65537 arrives as 1. A page must
// keep its ids at 65535 or below to keep them distinct.
USHORT id(const script_string& argument) { return static_cast<USHORT>(script_number(argument)); }

// The text-and-id constructors share one form.
unsigned long text_constructor(HWND (*create)(const char*, USHORT), script_string* argv, script_string* result) {
  // Handles go back unsigned, as run_script also formats install_window, so one with its top bit
  // set does not turn negative.
  script_result_unsigned(result, create(script_text(argv[0]), id(argv[1])));
  // Zero is the status entry_point passes on to the interpreter, not the script's value. A toolkit
  // call that fails therefore raises no REXX error; the page has to look at the result.
  return 0;
}

// So do the id-only ones.
unsigned long id_constructor(HWND (*create)(USHORT), script_string* argv, script_string* result) {
  script_result_unsigned(result, create(id(argv[0])));
  return 0;
}

// And the window calls that report success.
unsigned long window_call(int (*call)(HWND), script_string* argv, script_string* result) {
  // The operations return int, so the signed writer is used and a negative code keeps its sign.
  script_result_signed(result, call(handle(argv[0])));
  return 0;
}

using pack_operation = void (*)(HWND, HWND, LONG, LONG, LONG, LONG, LONG);

// Reads argv[0] to argv[6] without a check of its own, so the table rows of both pack functions
// must demand at least seven arguments.
unsigned long pack(pack_operation operation, script_string* argv, script_string* result) {
  operation(handle(argv[0]), handle(argv[1]), value(argv[2]), value(argv[3]), value(argv[4]), value(argv[5]),
            value(argv[6]));
  // The operation returns void, but the result must still be set, or the interpreter would take
  // the result string as it was handed in.
  script_result_empty(result);
  return 0;
}

// Adapts zt_window_show to the function type window_call takes, and reduces any non-zero return to
// 1.
int show(HWND window) { return zt_window_show(window) ? 1 : 0; }

}  // namespace

SCRIPT_HANDLER(script_zt_box_pack_start) { return pack(zt_box_pack_start, argv, result); }
SCRIPT_HANDLER(script_zt_box_pack_end) { return pack(zt_box_pack_end, argv, result); }

SCRIPT_HANDLER(script_zt_box_new) {
  script_result_unsigned(result, zt_box_new(value(argv[0]), value(argv[1])));
  return 0;
}

SCRIPT_HANDLER(script_zt_groupbox_new) {
  // The text comes third here, after two numbers, so text_constructor does not fit.
  script_result_unsigned(result, zt_groupbox_new(value(argv[0]), value(argv[1]), script_text(argv[2])));
  return 0;
}

SCRIPT_HANDLER(script_zt_window_hide) { return window_call(zt_window_hide, argv, result); }
SCRIPT_HANDLER(script_zt_window_show) { return window_call(show, argv, result); }
SCRIPT_HANDLER(script_zt_window_destroy) { return window_call(zt_window_destroy, argv, result); }

SCRIPT_HANDLER(script_zt_window_set_font) {
  script_result_signed(result, zt_window_set_font(handle(argv[0]), script_text(argv[1])));
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_color) {
  script_result_signed(result, zt_window_set_color(handle(argv[0]), value(argv[1]), value(argv[2])));
  return 0;
}

SCRIPT_HANDLER(script_zt_window_new) {
  // The last argument skips the cast to LONG. Pages can combine frame flags by adding them, but
  // each bit only once: ZT_FCF_HIDEMAX (16777248) already contains ZT_FCF_MAXBUTTON (32).
  script_result_unsigned(result, zt_window_new(handle(argv[0]), script_text(argv[1]), script_number(argv[2])));
  return 0;
}

SCRIPT_HANDLER(script_zt_bitmap_new) { return id_constructor(zt_bitmap_new, argv, result); }
SCRIPT_HANDLER(script_zt_container_new) { return id_constructor(zt_container_new, argv, result); }
SCRIPT_HANDLER(script_zt_text_new) { return text_constructor(zt_text_new, argv, result); }
SCRIPT_HANDLER(script_zt_mle_new) { return id_constructor(zt_mle_new, argv, result); }
SCRIPT_HANDLER(script_zt_entryfield_new) { return text_constructor(zt_entryfield_new, argv, result); }
SCRIPT_HANDLER(script_zt_entryfield_password_new) { return text_constructor(zt_entryfield_password_new, argv, result); }
SCRIPT_HANDLER(script_zt_combobox_new) { return text_constructor(zt_combobox_new, argv, result); }
SCRIPT_HANDLER(script_zt_button_new) { return text_constructor(zt_button_new, argv, result); }
SCRIPT_HANDLER(script_zt_spinbutton_new) { return text_constructor(zt_spinbutton_new, argv, result); }

// The progress bar of the pages: read-only, with a ribbon strip.
SCRIPT_HANDLER(script_zt_slider_new) {
  const HWND slider = zt_slider_new(id(argv[0]));
  // Set before the handle is returned, so a page never holds a slider without this style. This
  // second toolkit call is why id_constructor is not used.
  zt_window_set_style(slider, 0x180, 0x180);
  script_result_unsigned(result, slider);
  return 0;
}

SCRIPT_HANDLER(script_zt_checkbox_new) { return text_constructor(zt_checkbox_new, argv, result); }
SCRIPT_HANDLER(script_zt_radiobutton_new) { return text_constructor(zt_radiobutton_new, argv, result); }

SCRIPT_HANDLER(script_zt_listbox_new) {
  // Only the id is cut to 16 bits; the second number keeps the full width of a LONG.
  script_result_unsigned(result, zt_listbox_new(id(argv[0]), value(argv[1])));
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_pos) {
  // The script gets an empty value, so it cannot tell from the result whether the move worked.
  zt_window_set_pos(handle(argv[0]), value(argv[1]), value(argv[2]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_usize) {
  zt_window_set_usize(handle(argv[0]), value(argv[1]), value(argv[2]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_pos_size) {
  zt_window_set_pos_size(handle(argv[0]), value(argv[1]), value(argv[2]), value(argv[3]), value(argv[4]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_style) {
  zt_window_set_style(handle(argv[0]), script_number(argv[1]), script_number(argv[2]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_icon) {
  zt_window_set_icon(handle(argv[0]), script_number(argv[1]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_bitmap) {
  // The number is not passed through id(), so it is not cut to 16 bits here: 70000 stays 70000,
  // where id() would make it 4464.
  zt_window_set_bitmap(handle(argv[0]), script_number(argv[1]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_set_text) {
  zt_window_set_text(handle(argv[0]), script_text(argv[1]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_enable) {
  zt_window_enable(handle(argv[0]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_window_disable) {
  zt_window_disable(handle(argv[0]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_checkbox_query) {
  script_result_unsigned(result, zt_checkbox_query(handle(argv[0])));
  return 0;
}

SCRIPT_HANDLER(script_zt_checkbox_set) {
  // Any number is passed on unchanged; pages can write the prelude's TRUE (1) and FALSE (0).
  zt_checkbox_set(handle(argv[0]), script_number(argv[1]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(script_zt_screen_width) {
  // No argument is read, so the call is valid with none. The toolkit is asked each time and
  // nothing is cached here.
  script_result_unsigned(result, static_cast<uint32_t>(zt_screen_width()));
  return 0;
}

SCRIPT_HANDLER(script_zt_screen_height) {
  script_result_unsigned(result, static_cast<uint32_t>(zt_screen_height()));
  return 0;
}
