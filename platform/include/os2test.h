// Test support: a fresh emulated machine in a temporary folder.
// For tests only; product code never includes this header.
#pragma once

#ifdef OS2_TOOLKIT_ONLY
#error "the emulation's test interface is not part of the OS/2 API"
#endif

#include <string>
#include <utility>
#include <vector>

namespace os2test {

struct machine_options {
  std::string drives = "C";  // drive letters that get a folder
  bool config_sys = true;    // put the default CONFIG.SYS on the boot drive
  char boot_drive = 'C';
  bool dos_device = true;  // whether "\DEV\DOS$" can be opened
  // Free space in KB by drive letter (others: OS2_FREE_KB_<L>, else the host's).
  std::vector<std::pair<char, unsigned long long>> free_kb;
};

// Creates a machine in a new temporary folder and points the platform at
// it: current drive = boot drive, every current directory at its root,
// semaphores and hard-error state reset, free space from OS2_FREE_KB_<L>.
// Returns the host folder.
std::string make_machine(const machine_options& options = {});
// Re-reads the environment (OS2_MACHINE, OS2_BOOT_DRIVE, OS2_DOS_DEVICE,
// OS2_FREE_KB_<L>) and resets current drive and directories.
void reinit();
// Host path that an OS/2 path resolves to ("" when it cannot resolve).
std::string host_path(const char* os2_path);
// Resolves paths one component at a time with O_NOFOLLOW, as on a kernel
// without openat2, while on is true.
void use_component_walk(bool on);
// Reads and writes the emulation's file information through a handle
// opened on each entry, as on a kernel without getxattrat, while on is true.
void use_entry_handles(bool on);
// Removes the machine made by make_machine and leaves the platform on the
// environment's machine.
void remove_machine();

// make_machine on construction, remove_machine on destruction.
class machine {
 public:
  explicit machine(const machine_options& options = {}) : root_(make_machine(options)) {}
  ~machine() { remove_machine(); }
  machine(const machine&) = delete;
  machine& operator=(const machine&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace os2test
