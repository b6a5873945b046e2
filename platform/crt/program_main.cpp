// The host's entry: initialise the platform, run the product's entry, end
// the process through the runtime with its result. The session (display,
// transcript, simulated user) starts with the first WinInitialize, and the
// sandbox right after it (platform/user/session.cpp).
#include <os2crt.h>

int os2_main(int argc, char** argv);
int main(int argc, char** argv) {
  crt::init_program(argc, argv);
  crt::exit(os2_main(argc, argv));
}
