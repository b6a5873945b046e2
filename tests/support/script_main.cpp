// Main of the test executables whose tests run scripts: the main thread is
// the GUI thread, headless, with the script functions registered (the
// interpreter keeps them per thread).
#include <gtest/gtest.h>

#include <cstdlib>

#include "script/script.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
  setenv("OS2_DISPLAY", "headless", 1);
  testing::InitGoogleTest(&argc, argv);
  zt_init(1);
  register_script_functions();
  return RUN_ALL_TESTS();
}
