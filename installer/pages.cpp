// The interactive flow: toolkit, start-up through the header and the boot
// drive, the script functions, the first page, the message loop.

#include <os2.h>
#include <os2crt.h>

#include "installer/installer.h"
#include "script/script.h"
#include "toolkit/toolkit.h"

int installer_run_pages(int argc, char** argv) {
  zt_init(1);
  installer_startup(argc, argv);  // ends the process on a failure
  installer_restore_config();
  if (!script_present("page1.cmd")) installer_no_first_page();
  register_script_functions();
  run_script("page1.cmd");  // its return code is of no interest here
  zt_main(0, nullptr);
  deregister_script_functions();
  // The window closed after the install started but before its end ran:
  // files may be copied, nothing else is done. That is no success.
  if (install_status != install_idle && !installer_finish_begun()) {
    crt::fprintf(stderr, "install: the installer's window closed before the install was finished\n");
    return 1;
  }
  return 0;
}
