// The display tests run headless on a fresh machine, as the GUI thread.
#include <gtest/gtest.h>
#include <os2test.h>

#include <cstdlib>

#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("OS2_DISPLAY", "headless", 1);
  os2test::machine machine;
  zt_init(1);
  return RUN_ALL_TESTS();
}
