// The installer's entry.

#include "installer/installer.h"

int os2_main(int argc, char** argv) {
  installer_startup(argc, argv);
  return 0;
}
