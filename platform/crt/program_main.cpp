// The host's entry: initialise the platform, run the product's entry, end
// the process through the runtime with its result.
#include <os2crt.h>

#include "../dos/sandbox.h"

int os2_main(int argc, char** argv);
// Display, transcript and simulated user of the session, when linked.
void os2_session_start() __attribute__((weak));

int main(int argc, char** argv) {
  crt::init_program(argc, argv);
  if (os2_session_start) os2_session_start();
  // The display is connected and the transcript open: from here on the
  // process reaches the host only as the sandbox allows.
  os2cp::sandbox_start();
  crt::exit(os2_main(argc, argv));
}
