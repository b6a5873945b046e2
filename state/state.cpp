// The shared install state with its initial values.

#include "state/state.h"

#include <cstring>

installer_header_record installer_header;

char config_sys_path[installer_path_capacity] = "C:\\CONFIG.SYS";
char config_backup_path[installer_path_capacity] = "C:\\CONFIG.NST";
char install_log_path[installer_path_capacity] = "C:\\OS2\\INSTALL\\QKINST.LOG";

char install_path[installer_path_capacity] = "";
char user_path[installer_path_capacity] = "";
// One letter and its terminator; the initial value agrees with the drive of the built-in paths
// above.
char boot_drive[2] = "C";
char config_file_name[installer_path_capacity] = "";

std::atomic<int32_t> install_status{install_idle};
std::atomic<int32_t> selected[installer_package_slots] = {};
std::atomic<int32_t> single_member_run{0};

void installer_copy_text(char* dest, int capacity, const char* text) {
  // With no capacity there is no room even for the terminator, so dest stays untouched; a negative
  // capacity would otherwise become a huge size below.
  if (capacity <= 0) return;
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(capacity - 1)) length = static_cast<size_t>(capacity - 1);
  // memmove lets text lie inside dest. With capacity 4, "ABCDE" becomes "ABC".
  std::memmove(dest, text, length);
  dest[length] = '\0';
}
