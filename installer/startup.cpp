// Start-up: the installer opens its own file, reads the header and fits the
// built-in paths to the boot drive. Every failure here shows one message and
// ends the process with its exit code.

#include <os2.h>
#include <os2crt.h>

#include "installer/installer.h"
#include "system/system.h"
#include "toolkit/toolkit.h"

[[noreturn]] static void startup_failure(const char* message, int exit_code) {
  installer_message("%s", message);
  crt::exit(exit_code);
}

void installer_apply_boot_drive(ULONG boot_drive_number) {
  const char letter = static_cast<char>(boot_drive_number + 64);
  config_sys_path[0] = letter;
  config_backup_path[0] = letter;
  install_log_path[0] = letter;
  install_path[0] = letter;
  boot_drive[0] = letter;
}

static ULONG query_boot_drive() {
  ULONG number = 3;  // C, should the query fail
  if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &number, sizeof number) != 0) number = 3;
  return number;
}

void installer_startup(int argc, char** argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) startup_failure("Could not open SFX archive for reading!", 1);
  own_file = crt::fopen(argv[0], "rb");
  if (own_file == nullptr) startup_failure("Could not open SFX archive for reading!", 1);
  installer_check_signature();  // ends the process (code 8) before anything of the payload is used

  if (installer_load_header() == 0) startup_failure("Could not load all required variables!", 3);

  installer_copy_text(install_path, installer_path_capacity, installer_header.default_path.c_str());

  folder_icon = zt_pointer_load(0, 3810);

  installer_apply_boot_drive(query_boot_drive());

  if (installer_is_signed) installer_message("%s", installer_signed_text().c_str());
}

void installer_no_first_page() {
  startup_failure("The installer holds no first page: archive 0 has no \"page1.cmd\".", 2);
}
