// The 20 installer functions for scripts: naming the installer's windows,
// the paths, the package choice, the install worker, install variables,
// members of archive 0, messages, button scripts, restart and exit.
//
// Conventions as for the toolkit functions, except: inst_setdir and
// inst_querytext take exactly one argument; inst_packages, inst_bitor,
// inst_reboot and inst_exit any count; inst_setdir gives no value at all.

#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/installer.h"
#include "script/internal.h"
#include "script/script.h"
#include "system/system.h"
#include "toolkit/toolkit.h"

namespace {

constexpr ULONG first_listed_drive = 3;  // C: A and B are never listed
constexpr ULONG last_drive = 26;
constexpr size_t querytext_limit = 4095;

HWND handle(const script_string& argument) { return script_number(argument); }

// The script names of inst_setbutton: they live as long as the process, also
// after their buttons are gone, and stay reachable here. GUI thread only.
std::vector<char*>& button_scripts = *new std::vector<char*>;

// The "clicked" handler of inst_setbutton: the data is the script's name.
int script_button(HWND, void* data) {
  if (data == nullptr) return 0;
  return run_script(static_cast<const char*>(data));
}

// Drive lines "Drive %c: %lu megabytes free." for C to Z with at least one
// megabyte free; selects the line of browse_dir's drive (else line 0).
void fill_drive_list(HWND list) {
  int slot = 0;
  int selected_slot = 0;
  for (ULONG drive = first_listed_drive; drive <= last_drive; ++drive) {
    const ULONG megabytes = drive_free_kb(drive) / 1024;
    if (megabytes == 0) continue;
    const char letter = static_cast<char>('A' + drive - 1);
    drive_numbers[slot] = drive;
    if (browse_dir[0] == letter && browse_dir[1] == ':') selected_slot = slot;
    char line[64];
    std::snprintf(line, sizeof line, "Drive %c: %lu megabytes free.", letter, static_cast<unsigned long>(megabytes));
    zt_listbox_append(list, line);
    ++slot;
  }
  zt_signal_connect(list, "item-select", dir_browser_drive, nullptr);
  zt_listbox_select(list, selected_slot, 1);
}

}  // namespace

SCRIPT_HANDLER(inst_grabfile) {
  installer_grab_member(script_text(argv[0]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_viewfile) {
  file_viewer(script_text(argv[0]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_mleview) {
  const HWND mle = handle(argv[1]);
  char* text = installer_read_member(script_text(argv[0]), nullptr, 0);
  if (text != nullptr) {
    zt_mle_import(mle, text, -1);
    std::free(text);
  }
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_setdircontainer) {
  dir_container = handle(argv[0]);
  path_entry = handle(argv[1]);
  drive_list = handle(argv[2]);
  dir_browser_setup(dir_container);
  dir_browser_list(dir_container);
  fill_drive_list(drive_list);
  script_result_empty(result);
  return 0;
}

// The handle is kept as given (the argument of later scripts, destroyed by
// "exit"); the worker's hand-off finds a frame's client itself.
SCRIPT_HANDLER(inst_setwindow) {
  install_window = handle(argv[0]);
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_setbutton) {
  script_result_empty(result);
  const HWND button = handle(argv[0]);
  if (button == 0) return 0;
  const char* name_text = script_text(argv[1]);
  const size_t size = std::strlen(name_text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return 0;
  std::memcpy(copy, name_text, size);
  try {
    button_scripts.push_back(copy);
  } catch (...) {
    std::free(copy);
    return 0;
  }
  zt_signal_connect(button, "clicked", script_button, copy);
  return 0;
}

SCRIPT_HANDLER(inst_setslider) {
  progress_slider = handle(argv[0]);
  progress_text = handle(argv[1]);
  script_result_empty(result);
  return 0;
}

// A second inst_start while a worker runs starts nothing and keeps the
// closing script of the first.
SCRIPT_HANDLER(inst_start) {
  script_result_empty(result);
  if (!installer_worker_claim()) return 0;
  installer_copy_text(closing_script, installer_closing_capacity, script_text(argv[0]));
  if (zt_thread_new(install_worker, nullptr, 32768) == -1) installer_worker_release();
  return 0;
}

SCRIPT_HANDLER(inst_packages) {
  const char* answer = "1";
  if (installer_header.archive_count <= 2) {
    // At most one package: it is the choice.
    selected[0] = 1;
    any_selected = 1;
  } else {
    package_selection();
    if (any_selected == 0) {
      installer_message("No packages selected for installation!");
      answer = "0";
    }
  }
  script_result_bytes(result, answer, 1);
  return 0;
}

SCRIPT_HANDLER(inst_updateentry) {
  installer_copy_text(user_path, installer_path_capacity, script_text(argv[0]));
  installer_copy_text(install_path, installer_path_capacity, user_path);
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_savevar) {
  const char* value = argv[1].pointer != nullptr ? argv[1].pointer : "";
  const int32_t length = argv[1].pointer != nullptr ? static_cast<int32_t>(argv[1].length) : 0;
  install_var_save(script_text(argv[0]), value, length);
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_removevar) {
  install_var_remove(script_text(argv[0]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_findvar) {
  const install_var* variable = install_var_find(script_text(argv[0]));
  if (variable == nullptr || variable->length <= 0)
    script_result_empty(result);
  else
    script_result_bytes(result, variable->value, static_cast<size_t>(variable->length));
  return 0;
}

// The text is shown literally: a "%" in it is an ordinary character.
SCRIPT_HANDLER(inst_mesg) {
  installer_message("%s", script_text(argv[0]));
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_querycheck) {
  script_result_bytes(result, zt_checkbox_query(handle(argv[0])) != 0 ? "1" : "0", 1);
  return 0;
}

// No value at all (no characters, no pointer): in an expression the
// interpreter raises error 44, so scripts use CALL.
SCRIPT_HANDLER(inst_setdir) {
  installer_copy_text(user_path, installer_path_capacity, script_text(argv[0]));
  result->pointer = nullptr;
  result->length = 0;
  return 0;
}

SCRIPT_HANDLER(inst_querytext) {
  char* text = zt_window_get_text(handle(argv[0]));
  if (text == nullptr) {
    script_result_empty(result);
    return 0;
  }
  size_t length = 0;
  while (length < querytext_limit && text[length] != '\0') ++length;
  script_result_bytes(result, text, length);
  std::free(text);
  return 0;
}

SCRIPT_HANDLER(inst_bitor) {
  uint32_t bits = 0;
  for (unsigned long i = 0; i < argc; ++i) bits |= script_number(argv[i]);
  script_result_unsigned(result, bits);
  return 0;
}

SCRIPT_HANDLER(inst_reboot) {
  installer_reboot();
  script_result_empty(result);
  return 0;
}

SCRIPT_HANDLER(inst_exit) {
  deregister_script_functions();
  crt::exit(0);
}
