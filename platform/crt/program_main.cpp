// The host's entry: close what the process inherited, initialise the
// platform, run the product's entry, end the process through the runtime
// with its result. The session (display, transcript, simulated user)
// starts with the first WinInitialize and confines the process before its
// first thread (platform/user/session.cpp); a run without windows confines
// it with crt::confine.
#include <fcntl.h>
#include <os2crt.h>
#include <unistd.h>

#include "../dos/sandbox.h"

int os2_main(int argc, char** argv);
// A Presentation Manager program has no terminal: nothing it runs may wait
// for input there (a page script's PARSE LINEIN would, and an exit would then
// wait on the blocked stream). Its standard input is the null device, where
// every read ends at once.
static void detach_standard_input() {
  const int null_device = ::open("/dev/null", O_RDONLY);
  if (null_device > 0) {
    ::dup2(null_device, 0);
    ::close(null_device);
  }
}

int main(int argc, char** argv) {
  os2cp::sandbox_close_inherited();
  detach_standard_input();
  crt::init_program(argc, argv);
  crt::exit(os2_main(argc, argv));
}
