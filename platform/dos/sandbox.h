// The installer's confinement by the kernel (Landlock and a seccomp
// filter): once the program has opened its display, transcript and own
// files, it may touch the host only beneath the emulated machine and the
// output paths the user named, read the system files it still needs, make
// no socket or link, and reach no network.
#pragma once

#include <string>
#include <vector>

namespace os2cp {

struct sandbox_result {
  int abi = 0;            // the kernel's Landlock ABI, 0 without Landlock
  bool confined = false;  // Landlock's rules are in force
  bool filtered = false;  // the system call filter is in force on every thread
  std::string warning;    // what is not confined, "" when everything is
};

// Confines the whole process (every thread) unless OS2_SANDBOX is "off".
// Reads OS2_MACHINE, OS2_TRANSCRIPT, OS2_SCREENSHOTS and OS2_USER as the
// session does. The program calls it before it starts its first thread,
// so that no thread runs unconfined on any Landlock ABI. Never fails the
// program: what it cannot confine is described in the result's warning
// (also printed to the standard error). Later calls return the first
// confinement's result.
sandbox_result sandbox_start();

// Closes every descriptor above the standard error unless OS2_SANDBOX is
// "off": called at the program's entry, before it opens anything, so that
// whatever is open when it confines itself the program opened itself.
void sandbox_close_inherited();

// What the system call filter refuses: the calls, sendto (with an
// address) and the ioctl requests, by name.
std::vector<std::string> sandbox_refused_calls();

// The kernel's Landlock ABI version, 0 when it has none.
int sandbox_abi();

}  // namespace os2cp
