// The script runner: the function table, the prelude, and one run of a page
// script of archive 0 under the script lock.

#include <os2.h>
#include <os2crt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/installer.h"
#include "script/internal.h"
#include "script/script.h"
#include "toolkit/toolkit.h"

// Registration order.
const script_function script_functions[script_function_count] = {
    {"zt_box_pack_start", script_zt_box_pack_start},
    {"zt_box_pack_end", script_zt_box_pack_end},
    {"zt_box_new", script_zt_box_new},
    {"zt_groupbox_new", script_zt_groupbox_new},
    {"zt_window_hide", script_zt_window_hide},
    {"zt_window_show", script_zt_window_show},
    {"zt_window_destroy", script_zt_window_destroy},
    {"zt_window_set_font", script_zt_window_set_font},
    {"zt_window_set_color", script_zt_window_set_color},
    {"zt_window_new", script_zt_window_new},
    {"zt_bitmap_new", script_zt_bitmap_new},
    {"zt_container_new", script_zt_container_new},
    {"zt_text_new", script_zt_text_new},
    {"zt_mle_new", script_zt_mle_new},
    {"zt_entryfield_new", script_zt_entryfield_new},
    {"zt_entryfield_password_new", script_zt_entryfield_password_new},
    {"zt_combobox_new", script_zt_combobox_new},
    {"zt_button_new", script_zt_button_new},
    {"zt_spinbutton_new", script_zt_spinbutton_new},
    {"zt_slider_new", script_zt_slider_new},
    {"zt_checkbox_new", script_zt_checkbox_new},
    {"zt_radiobutton_new", script_zt_radiobutton_new},
    {"zt_listbox_new", script_zt_listbox_new},
    {"zt_window_set_pos", script_zt_window_set_pos},
    {"zt_window_set_usize", script_zt_window_set_usize},
    {"zt_window_set_pos_size", script_zt_window_set_pos_size},
    {"zt_window_set_style", script_zt_window_set_style},
    {"zt_window_set_icon", script_zt_window_set_icon},
    {"zt_window_set_bitmap", script_zt_window_set_bitmap},
    {"zt_window_set_text", script_zt_window_set_text},
    {"zt_window_enable", script_zt_window_enable},
    {"zt_window_disable", script_zt_window_disable},
    {"zt_checkbox_query", script_zt_checkbox_query},
    {"zt_checkbox_set", script_zt_checkbox_set},
    {"zt_screen_width", script_zt_screen_width},
    {"zt_screen_height", script_zt_screen_height},
    {"inst_grabfile", inst_grabfile},
    {"inst_viewfile", inst_viewfile},
    {"inst_mleview", inst_mleview},
    {"inst_setdircontainer", inst_setdircontainer},
    {"inst_setwindow", inst_setwindow},
    {"inst_setbutton", inst_setbutton},
    {"inst_setslider", inst_setslider},
    {"inst_start", inst_start},
    {"inst_packages", inst_packages},
    {"inst_updateentry", inst_updateentry},
    {"inst_savevar", inst_savevar},
    {"inst_removevar", inst_removevar},
    {"inst_findvar", inst_findvar},
    {"inst_mesg", inst_mesg},
    {"inst_querycheck", inst_querycheck},
    {"inst_setdir", inst_setdir},
    {"inst_querytext", inst_querytext},
    {"inst_bitor", inst_bitor},
    {"inst_reboot", inst_reboot},
    {"inst_exit", inst_exit},
};

namespace {

// Held for the whole of one run; recursive, since a dialog's message loop
// inside a run may start another script on the same thread. Created by the
// first run (page1.cmd at start-up, before any second thread exists).
HMTX script_lock = 0;

// --- Prelude ------------------------------------------------------------------

struct prelude_constant {
  const char* name;
  long value;
};

// Lines 4 to 46: frame flags, text flags and colour indexes as the platform has them.
constexpr prelude_constant prelude_constants[] = {
    {"HWND_DESKTOP", 1},
    {"ZT_FCF_TITLEBAR", 1},
    {"ZT_FCF_SYSMENU", 2},
    {"ZT_FCF_SIZEBORDER", 8},
    {"ZT_FCF_MINBUTTON", 16},
    {"ZT_FCF_MAXBUTTON", 32},
    {"ZT_FCF_MINMAX", 48},
    {"ZT_FCF_DLGBORDER", 256},
    {"ZT_FCF_BORDER", 512},
    {"ZT_FCF_SHELLPOSITION", 1024},
    {"ZT_FCF_TASKLIST", 2048},
    {"ZT_FCF_SYSMODAL", 65536},
    {"ZT_FCF_HIDEBUTTON", 16777216},
    {"ZT_FCF_HIDEMAX", 16777248},
    {"ZT_DT_LEFT", 0},
    {"ZT_DT_UNDERSCORE", 16},
    {"ZT_DT_STRIKEOUT", 32},
    {"ZT_DT_TEXTATTRS", 64},
    {"ZT_DT_EXTERNALLEADING", 128},
    {"ZT_DT_CENTER", 256},
    {"ZT_DT_RIGHT", 512},
    {"ZT_DT_TOP", 0},
    {"ZT_DT_VCENTER", 1024},
    {"ZT_DT_BOTTOM", 2048},
    {"ZT_DT_HALFTONE", 4096},
    {"ZT_DT_MNEMONIC", 8192},
    {"ZT_DT_WORDBREAK", 16384},
    {"ZT_CLR_WHITE", -2},
    {"ZT_CLR_BLACK", -1},
    {"ZT_CLR_BLUE", 1},
    {"ZT_CLR_RED", 2},
    {"ZT_CLR_PINK", 3},
    {"ZT_CLR_GREEN", 4},
    {"ZT_CLR_CYAN", 5},
    {"ZT_CLR_YELLOW", 6},
    {"ZT_CLR_DARKGRAY", 8},
    {"ZT_CLR_DARKBLUE", 9},
    {"ZT_CLR_DARKRED", 10},
    {"ZT_CLR_DARKPINK", 11},
    {"ZT_CLR_DARKGREEN", 12},
    {"ZT_CLR_DARKCYAN", 13},
    {"ZT_CLR_BROWN", 14},
    {"ZT_CLR_PALEGRAY", 15},
};
static_assert(std::size(prelude_constants) == 43);

void append_line(std::string& text, const char* line) {
  text += line;
  text += "\r\n";
}

// NAME = "value", with a double quote of the value doubled.
void append_quoted(std::string& text, const char* name, const std::string& value) {
  text += name;
  text += " = \"";
  for (char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  text += "\"\r\n";
}

bool is_exit(const char* name) {
  static const char exit_name[] = "exit";
  for (int i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != exit_name[i]) return false;
  return name[4] == '\0';
}

// Ends the installer: the "exit" request.
[[noreturn]] void exit_request() {
  deregister_script_functions();
  zt_window_destroy(install_window);
  crt::exit(0);
}

// Shows the interpreter's failure and ends the installer.
[[noreturn]] void script_failure(long status, const char* name) {
  const long magnitude = status < 0 ? -status : status;
  zt_messagebox("Installer", "%s error 0x%lx (%ld) executing REXX script \"%s\"", status > 0 ? "System" : "Script",
                magnitude, magnitude, name);
  deregister_script_functions();
  crt::exit(-1);
}

}  // namespace

// Empty when there is no storage for it.
std::string script_prelude() {
  std::string text;
  try {
    append_line(text, "/* REXX Script */");
    append_line(text, "BOXHORZ = 0");
    append_line(text, "BOXVERT = 1");
    char line[64];
    for (const prelude_constant& constant : prelude_constants) {
      std::snprintf(line, sizeof line, "%s = %ld", constant.name, constant.value);
      append_line(text, line);
    }
    append_quoted(text, "INSTALLER_APPLICATION", installer_header.application);
    append_quoted(text, "INSTALLER_VERSION", installer_header.version);
    append_quoted(text, "INSTALLER_TITLE", installer_header.title);
    append_quoted(text, "INSTALLER_PATH", installer_header.default_path);
    append_line(text, "TRUE = 1");
    append_line(text, "FALSE = 0");
  } catch (...) {
    text.clear();
  }
  return text;
}

int run_script(const char* name) {
  if (name == nullptr) name = "";
  // 1. The "exit" request, without the lock.
  if (is_exit(name)) exit_request();

  // 2. The lock.
  if (script_lock == 0) script_lock = zt_mutex_new();
  zt_mutex_lock(script_lock);

  // 3. The argument: install_window in unsigned decimal.
  char argument[16];
  std::snprintf(argument, sizeof argument, "%lu", static_cast<unsigned long>(install_window));

  // 4, 5. The prelude with the script behind it, as one NUL-terminated text.
  const std::string prelude = script_prelude();
  char* text = prelude.empty() ? nullptr : static_cast<char*>(std::malloc(prelude.size() + 1));
  long status = 1;  // "System": no storage for the text
  int return_code = 0;
  if (text != nullptr) {
    std::memcpy(text, prelude.c_str(), prelude.size() + 1);
    text = installer_read_member(name, text, static_cast<int32_t>(prelude.size()));
    // 6. The interpreter.
    status = rexx_run(name, text, std::strlen(text), argument, &return_code);
  }

  // 7. Release.
  std::free(text);
  zt_mutex_unlock(script_lock);

  // 8, 9.
  if (status == 0) return return_code;
  script_failure(status, name);
}
