// The installer's confinement by the kernel (Landlock): once the program
// has opened its display, transcript and own files, it may touch the host
// only beneath the emulated machine and the output paths the user named,
// read the system files it still needs, and reach no network.
#pragma once

#include <string>

namespace os2cp {

struct sandbox_result {
  int abi = 0;            // the kernel's Landlock ABI, 0 without Landlock
  bool confined = false;  // the rules are in force
  std::string warning;    // what is not confined, "" when everything is
};

// Confines the whole process (every thread) unless OS2_SANDBOX is "off".
// Reads OS2_MACHINE, OS2_TRANSCRIPT, OS2_SCREENSHOTS and OS2_USER as the
// session does. Never fails the program: what it cannot confine is
// described in the result's warning.
sandbox_result sandbox_start();

// The kernel's Landlock ABI version, 0 when it has none.
int sandbox_abi();

}  // namespace os2cp
