// Every test process initialises the toolkit on its main thread, which
// becomes the GUI thread, headless.
#include <gtest/gtest.h>

#include <cstdlib>

#include "toolkit/internal.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
  setenv("OS2_DISPLAY", "headless", 1);
  testing::InitGoogleTest(&argc, argv);
  zt_init(1);
  int result = RUN_ALL_TESTS();
  // Destroys the windows the tests left, as zt_main does at its end.
  WinDestroyMsgQueue(zt::state.hmq);
  WinTerminate(zt::state.hab);
  return result;
}
