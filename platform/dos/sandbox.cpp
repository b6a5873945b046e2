// Landlock confinement of the installer process, through the raw system
// calls (the C library has no wrappers). Each feature is used as far as the
// running kernel's ABI version offers it:
//
//   ABI 1  file-system rights          ABI 4  TCP bind and connect
//   ABI 2  rename/link across folders  ABI 5  device ioctl
//   ABI 3  truncate                    ABI 6  abstract UNIX socket and signal scopes
//   ABI 8  every thread of the process at once
//
// Constants newer than the build host's <linux/landlock.h> are defined
// here with the kernel's values.
#include "sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "state.h"

#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif
#ifndef LANDLOCK_RESTRICT_SELF_TSYNC
#define LANDLOCK_RESTRICT_SELF_TSYNC (1U << 3)
#endif

namespace os2cp {

namespace {

// The ruleset attribute of ABI 6; older kernels take a prefix of it.
struct ruleset_attr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

struct path_beneath {
  uint64_t allowed_access;
  int32_t parent_fd;
} __attribute__((packed));

constexpr uint64_t fs_execute = LANDLOCK_ACCESS_FS_EXECUTE;
constexpr uint64_t fs_write = LANDLOCK_ACCESS_FS_WRITE_FILE;
constexpr uint64_t fs_read = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr uint64_t fs_read_dir = LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t fs_truncate = LANDLOCK_ACCESS_FS_TRUNCATE;
constexpr uint64_t fs_ioctl_dev = LANDLOCK_ACCESS_FS_IOCTL_DEV;
// The rights a rule on a file (not a folder) may carry.
constexpr uint64_t file_rights = fs_execute | fs_write | fs_read | fs_truncate | fs_ioctl_dev;

// What the program does beneath the machine: files and folders, renames
// between folders; no devices, sockets, pipes, links or programs.
constexpr uint64_t machine_rights = fs_read | fs_write | fs_read_dir | fs_truncate | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                    LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REFER;
// Screenshots and trees: files in the named folder.
constexpr uint64_t output_rights = fs_read | fs_write | fs_read_dir | fs_truncate | LANDLOCK_ACCESS_FS_MAKE_REG |
                                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_REFER;
constexpr uint64_t read_rights = fs_read | fs_read_dir;

uint64_t handled_fs(int abi) {
  uint64_t fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // the rights of ABI 1
  if (abi >= 2) fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) fs |= fs_truncate;
  if (abi >= 5) fs |= fs_ioctl_dev;
  return fs;
}

// Allows access beneath path (or to the file path); a path that does not
// exist is passed over.
void allow(int ruleset, const std::string& path, uint64_t access, uint64_t handled) {
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) access &= file_rights;
    path_beneath rule{access & handled, fd};
    if (rule.allowed_access) ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  }
  ::close(fd);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Read-only system files the program may still open: libraries loaded
// late, fonts and their configuration and caches, locale and time zone
// data, its own process information, its own executable.
std::vector<std::string> system_paths() {
  std::vector<std::string> paths = {
      "/usr",
      "/lib",
      "/lib64",
      "/lib32",
      "/etc/fonts",
      "/etc/ld.so.cache",
      "/etc/localtime",
      "/etc/locale.alias",
      "/var/cache/fontconfig",
      "/proc/self",
      "/sys/devices/system/cpu",
      "/dev/urandom",
      "/dev/random",
      "/proc/self/exe",
  };
  const std::string home = env("HOME");
  if (!home.empty()) {
    for (const char* sub : {"/.cache/fontconfig", "/.fonts", "/.local/share/fonts", "/.config/fontconfig"})
      paths.push_back(home + sub);
  }
  const std::string cache = env("XDG_CACHE_HOME");
  if (!cache.empty()) paths.push_back(cache + "/fontconfig");
  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.program_lock);
  if (!st.argv0.empty()) paths.push_back(st.argv0);
  return paths;
}

std::string join(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) all += (all.empty() ? "" : "; ") + p;
  return all;
}

}  // namespace

int sandbox_abi() {
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

sandbox_result sandbox_start() {
  sandbox_result result;
  if (env("OS2_SANDBOX") == "off") return result;
  // No program it could start gains privileges, Landlock or not.
  const bool no_new_privs = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  result.abi = sandbox_abi();
  auto give_up = [&](const std::string& why) {
    result.warning = "sandbox: " + why + "; the installer runs without the kernel's confinement";
    std::fprintf(stderr, "%s\n", result.warning.c_str());
    return result;
  };
  if (result.abi == 0) return give_up(std::string("the kernel offers no Landlock (") + std::strerror(errno) + ")");

  ruleset_attr attr{};
  attr.handled_access_fs = handled_fs(result.abi);
  size_t attr_size = sizeof attr.handled_access_fs;
  if (result.abi >= 4) {
    attr.handled_access_net = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    attr_size += sizeof attr.handled_access_net;
  }
  if (result.abi >= 6) {
    // The display's connection is made already; a scope stops new ones.
    attr.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    attr_size += sizeof attr.scoped;
  }
  int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attr_size, 0));
  if (ruleset < 0) return give_up(std::string("no Landlock rule set (") + std::strerror(errno) + ")");

  const uint64_t handled = attr.handled_access_fs;
  std::string machine;
  {
    auto guard = lock_machine();
    machine = state().machine;  // absolute; a link to the folder is followed once, here
  }
  allow(ruleset, machine, machine_rights, handled);
  const std::string transcript = env("OS2_TRANSCRIPT");
  if (transcript != "-") allow(ruleset, transcript, fs_read | fs_write | fs_truncate, handled);
  // Screenshots go to the named folder, or with a steps file to the current one.
  std::string screenshots = env("OS2_SCREENSHOTS");
  if (screenshots.empty() && !env("OS2_USER").empty()) screenshots = ".";
  if (!screenshots.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(screenshots, ec);
    allow(ruleset, screenshots, output_rights, handled);
  }
  allow(ruleset, "/dev/null", fs_read | fs_write, handled);
  for (const std::string& path : system_paths()) allow(ruleset, path, read_rights, handled);

  std::vector<std::string> missing;
  if (result.abi < 4) missing.push_back("TCP connections are not blocked (needs Landlock ABI 4)");
  if (result.abi < 6) missing.push_back("abstract UNIX sockets are not scoped (needs Landlock ABI 6)");
  unsigned flags = result.abi >= 8 ? LANDLOCK_RESTRICT_SELF_TSYNC : 0;
  if (flags == 0) missing.push_back("threads started before are not confined (needs Landlock ABI 8)");

  bool restricted = no_new_privs && ::syscall(SYS_landlock_restrict_self, ruleset, flags, 0) == 0;
  if (!restricted && flags != 0 && errno == EINVAL) {
    // A kernel that does not know the flag: this thread, and what it starts.
    missing.push_back("threads started before are not confined (the kernel refused to confine them)");
    restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0, 0) == 0;
  }
  if (!restricted) {
    int e = errno;
    ::close(ruleset);
    return give_up(std::string("Landlock ABI ") + std::to_string(result.abi) + " refused the rules (" +
                   std::strerror(e) + ")");
  }
  ::close(ruleset);
  result.confined = true;
  if (!missing.empty()) {
    result.warning = "sandbox: Landlock ABI " + std::to_string(result.abi) + ": " + join(missing);
    std::fprintf(stderr, "%s\n", result.warning.c_str());
  }
  return result;
}

}  // namespace os2cp
