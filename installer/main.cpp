// The installer's entry. Arguments are switches (switches.cpp); without them
// the pages run (pages.cpp) under the machine's trust policy, which is read
// before the session confines the process.

#include <os2.h>
#include <os2crt.h>

#include "installer/installer.h"

int main(int argc, char** argv) {
  if (argc > 1) return installer_switch_main(argc, argv);
  installer_load_trust(nullptr);
  return installer_run_pages(argc, argv);
}
