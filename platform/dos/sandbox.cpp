// Confinement of the installer process by the kernel, through the raw
// system calls (the C library has no wrappers): descriptors it inherited
// closed, Landlock for files, TCP and scopes, and a seccomp filter for the
// system calls Landlock does not see. Each Landlock feature is used as far
// as the running kernel's ABI version offers it:
//
//   ABI 1  file-system rights          ABI 4  TCP bind and connect
//   ABI 2  rename/link across folders  ABI 5  device ioctl
//   ABI 3  truncate                    ABI 6  abstract UNIX socket and signal scopes
//   ABI 8  every thread of the process at once
//
// Constants newer than the build host's <linux/landlock.h> are defined
// here with the kernel's values.
#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>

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
#ifndef TIOCLINUX
#define TIOCLINUX 0x541C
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

// ---------------------------------------------------------------------------
// System calls (seccomp)
//
// Once the display is connected the program needs no new socket, no link
// and no anonymous file; Landlock sees none of these calls, nor an ioctl on
// a terminal the process inherited. The filter refuses them with EPERM on
// every thread. It cannot read what a pointer argument points to, so it
// refuses sendto with an address (the display's connection sends without
// one) and leaves sendmsg alone: with no new socket, the only sockets are
// the display's connected stream, where the kernel takes no address.

// The system calls refused whatever their arguments.
struct refused_call {
  long number;
  const char* name;
};
constexpr refused_call refused_calls[] = {
    {SYS_socket, "socket"},
    {SYS_socketpair, "socketpair"},
    {SYS_bind, "bind"},
    {SYS_listen, "listen"},
    {SYS_connect, "connect"},
#ifdef SYS_link
    {SYS_link, "link"},
#endif
    {SYS_linkat, "linkat"},
    {SYS_memfd_create, "memfd_create"},
    // A ring's operations make sockets, connections and links without these calls.
    {SYS_io_uring_setup, "io_uring_setup"},
};
// Terminal requests refused in ioctl: typing into the terminal's input,
// the console's paste of its selection.
struct refused_request {
  unsigned request;
  const char* name;
};
constexpr refused_request refused_ioctls[] = {{TIOCSTI, "TIOCSTI"}, {TIOCLINUX, "TIOCLINUX"}};

#if defined(__x86_64__)
constexpr uint32_t filter_arch = AUDIT_ARCH_X86_64;
constexpr uint32_t x32_calls = 0x40000000;  // the x32 ABI's numbers, same arch value
#elif defined(__aarch64__)
constexpr uint32_t filter_arch = AUDIT_ARCH_AARCH64;
constexpr uint32_t x32_calls = 0;
#else
constexpr uint32_t filter_arch = 0;  // no filter on other architectures
constexpr uint32_t x32_calls = 0;
#endif

// The lower 32 bits of argument n: an ioctl's request is an unsigned int to
// the kernel, which drops the upper bits.
constexpr uint32_t low_word(int n) {
  return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * n +
                               (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4));
}
constexpr uint32_t high_word(int n) { return low_word(n) ^ 4; }

sock_filter load(uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter give(uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
// Goes on at the next instruction when A == value, else skips skip_if_not.
sock_filter when(uint32_t value, uint8_t skip_if_equal, uint8_t skip_if_not) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, skip_if_equal, skip_if_not);
}

constexpr uint32_t refuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr uint32_t pass = SECCOMP_RET_ALLOW;
// A call of another architecture's table (int 0x80, x32) would name other
// numbers than those checked: the process ends.
constexpr uint32_t foreign = SECCOMP_RET_KILL_PROCESS;

std::vector<sock_filter> call_filter() {
  std::vector<sock_filter> f;
  f.push_back(load(offsetof(seccomp_data, arch)));
  f.push_back(when(filter_arch, 1, 0));
  f.push_back(give(foreign));
  f.push_back(load(offsetof(seccomp_data, nr)));
  if (x32_calls != 0) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, x32_calls, 0, 1));
    f.push_back(give(foreign));
  }
  for (const refused_call& call : refused_calls) {
    f.push_back(when(static_cast<uint32_t>(call.number), 0, 1));
    f.push_back(give(refuse));
  }
  // sendto(fd, buf, len, flags, address, length): refused with an address.
  f.push_back(when(SYS_sendto, 0, 6));
  f.push_back(load(low_word(4)));
  f.push_back(when(0, 0, 2));
  f.push_back(load(high_word(4)));
  f.push_back(when(0, 1, 0));
  f.push_back(give(refuse));
  f.push_back(give(pass));
  // ioctl(fd, request, ...): the refused requests.
  constexpr uint8_t requests = std::size(refused_ioctls);
  f.push_back(when(SYS_ioctl, 0, requests + 3));
  f.push_back(load(low_word(1)));
  for (uint8_t i = 0; i < requests; ++i)
    f.push_back(when(refused_ioctls[i].request, static_cast<uint8_t>(requests - i), 0));
  f.push_back(give(pass));
  f.push_back(give(refuse));
  f.push_back(give(pass));
  return f;
}

// Installs the filter on every thread; "" or what went wrong.
std::string filter_calls() {
  if (filter_arch == 0) return "system calls are not filtered (no filter for this architecture)";
  std::vector<sock_filter> f = call_filter();
  sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
  long rc = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program);
  if (rc == 0) return "";
  if (rc > 0) return "system calls are not filtered (thread " + std::to_string(rc) + " could not take the filter)";
  return std::string("system calls are not filtered (") + std::strerror(errno) + ")";
}

// Threads of the process besides the caller.
int other_threads() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  int n = 0;
  while (dirent* e = ::readdir(tasks))
    if (e->d_name[0] != '.') ++n;
  ::closedir(tasks);
  return n > 0 ? n - 1 : 0;
}

}  // namespace

int sandbox_abi() {
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

std::vector<std::string> sandbox_refused_calls() {
  std::vector<std::string> names;
  for (const refused_call& call : refused_calls) names.push_back(call.name);
  names.push_back("sendto");
  for (const refused_request& r : refused_ioctls) names.push_back(r.name);
  return names;
}

void sandbox_close_inherited() {
  if (env("OS2_SANDBOX") == "off") return;
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
}

namespace {

// Landlock: the files, TCP and scopes. Adds what it cannot confine to
// missing; false when it confines nothing.
bool confine_files(sandbox_result& result, std::vector<std::string>& missing) {
  result.abi = sandbox_abi();
  if (result.abi == 0) {
    missing.push_back(std::string("the kernel offers no Landlock (") + std::strerror(errno) + ")");
    return false;
  }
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
  if (ruleset < 0) {
    missing.push_back(std::string("no Landlock rule set (") + std::strerror(errno) + ")");
    return false;
  }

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

  if (result.abi < 4) missing.push_back("TCP connections are not blocked (needs Landlock ABI 4)");
  if (result.abi < 6) missing.push_back("abstract UNIX sockets are not scoped (needs Landlock ABI 6)");
  // The program confines itself before it starts a thread; a thread that
  // runs already (one of a library) is confined only where the kernel can.
  const int others = other_threads();
  unsigned flags = result.abi >= 8 && others > 0 ? LANDLOCK_RESTRICT_SELF_TSYNC : 0;
  if (others > 0 && flags == 0)
    missing.push_back(std::to_string(others) + " threads started before are not confined (needs Landlock ABI 8)");

  bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, flags, 0) == 0;
  if (!restricted && flags != 0 && errno == EINVAL) {
    // A kernel that does not know the flag: this thread, and what it starts.
    missing.push_back("threads started before are not confined (the kernel refused to confine them)");
    restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0, 0) == 0;
  }
  const int e = errno;
  ::close(ruleset);
  if (!restricted) {
    missing.push_back(std::string("Landlock ABI ") + std::to_string(result.abi) + " refused the rules (" +
                      std::strerror(e) + ")");
    return false;
  }
  return true;
}

sandbox_result confine() {
  sandbox_result result;
  if (env("OS2_SANDBOX") == "off") return result;
  // No program it could start gains privileges; both layers need it.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    result.warning = std::string("sandbox: no_new_privs refused (") + std::strerror(errno) +
                     "); the installer runs without the kernel's confinement";
    std::fprintf(stderr, "%s\n", result.warning.c_str());
    return result;
  }
  std::vector<std::string> missing;
  result.confined = confine_files(result, missing);
  const std::string unfiltered = filter_calls();
  result.filtered = unfiltered.empty();
  if (!result.filtered) missing.push_back(unfiltered);
  if (missing.empty()) return result;
  result.warning = "sandbox: " + (result.abi > 0 ? "Landlock ABI " + std::to_string(result.abi) + ": " : "") +
                   join(missing) + (result.confined ? "" : "; the installer runs without Landlock's confinement");
  std::fprintf(stderr, "%s\n", result.warning.c_str());
  return result;
}

}  // namespace

sandbox_result sandbox_start() {
  // Once per process: the session of a run confined before finds it done.
  static std::mutex lock;
  static bool done = false;
  static sandbox_result result;
  std::lock_guard<std::mutex> guard(lock);
  if (done) return result;
  sandbox_result now = confine();
  if (now.confined || now.filtered) {
    result = now;
    done = true;
  }
  return now;
}

}  // namespace os2cp
