// Process-wide installer state with its initial values (beside the shared
// state of state/state.cpp), and the install variables.

#include "installer/installer.h"

#include <cstdlib>
#include <cstring>

#include "common/ascii.h"

// Defines globals that the installer's threads share, and keeps the install variables in a singly
// linked list starting at install_vars. The list owns its records, names and values, all from
// malloc. Names match without regard to case, and saving under a known name replaces the value.
// The list functions take no lock of their own.
char browse_dir[installer_path_capacity] = "C:\\";
char temp_dir[installer_path_capacity] = "";
char closing_script[installer_closing_capacity] = "";

HWND install_window = 0;
HWND progress_slider = 0;
HWND progress_text = 0;
HWND dir_container = 0;
HWND path_entry = 0;
HWND drive_list = 0;
ULONG drive_numbers[installer_drive_slots] = {};
HPOINTER folder_icon = 0;

std::atomic<int32_t> failure_reason{failure_none};
std::atomic<int32_t> files_done{0};
std::atomic<int32_t> files_total{0};
std::atomic<int32_t> any_selected{0};
std::atomic<int32_t> to_memory{0};

// installer_read_member sets these for one run and clears them before it releases the extractor.
char* memory_text = nullptr;
int32_t memory_text_length = 0;

install_var* install_vars = nullptr;

// "Package 1" .. "Package 20", made once, for archives the header gives no name.
static const char* placeholder_name(int n) {
  // Built on first use and kept to the end of the process, so the returned pointers stay valid.
  static const auto names = [] {
    struct table {
      char text[installer_package_slots + 1][16];
    } t{};
    for (int i = 0; i <= installer_package_slots; ++i) std::snprintf(t.text[i], sizeof t.text[i], "Package %d", i);
    return t;
  }();
  return (n >= 0 && n <= installer_package_slots) ? names.text[n] : "Package";
}

const char* installer_package_name(int n) {
  if (n >= 0 && n < installer_header.package_name_count) return installer_header.package_names[n].c_str();
  return placeholder_name(n);
}

// --- Install variables -------------------------------------------------------

static char* copy_bytes(const char* bytes, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

install_var* install_var_find(const char* name) {
  for (install_var* v = install_vars; v != nullptr; v = v->next)
    if (ascii_equal_nocase(v->name, name)) return v;
  return nullptr;
}

int install_var_save(const char* name, const char* value, int32_t length) {
  if (length < 0) length = 0;
  // Copied before the old value is freed, so value may point into the existing record, and a
  // failed malloc leaves that record as it was.
  char* value_copy = copy_bytes(value, static_cast<size_t>(length));
  if (value_copy == nullptr) return 0;
  if (install_var* existing = install_var_find(name)) {
    std::free(existing->value);
    existing->value = value_copy;
    existing->length = length;
    return 1;
  }
  auto* record = static_cast<install_var*>(std::malloc(sizeof(install_var)));
  char* name_copy = copy_bytes(name, std::strlen(name));
  if (record == nullptr || name_copy == nullptr) {
    std::free(record);
    std::free(name_copy);
    std::free(value_copy);
    return 0;
  }
  *record = install_var{nullptr, length, value_copy, name_copy};
  // Walking the links rather than the records lets an empty list need no special case.
  install_var** tail = &install_vars;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = record;
  return 1;
}

int install_var_remove(const char* name) {
  for (install_var** link = &install_vars; *link != nullptr; link = &(*link)->next) {
    install_var* v = *link;
    if (!ascii_equal_nocase(v->name, name)) continue;
    *link = v->next;
    std::free(v->name);
    std::free(v->value);
    std::free(v);
    // The walk must end here: *link is already the following record, or null after the last, and
    // the loop's step would go through it.
    break;
  }
  return 0;
}
