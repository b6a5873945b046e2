// Linked only into install_probe, a test build of the installer: native code
// that got past every check, run on every thread of the running installer.
// When a page starts (each RexxStart) and when the process ends (the exit
// hook, so also in runs without windows), every thread is signalled and
// tries from its handler to read a host file, to make a socket and to use
// the descriptor the process inherited on OS2_PROBE_INHERITED_FD. One line a
// thread goes to OS2_MACHINE/probe.txt (the machine is where a confined
// process may still write):
//
//   THREAD-ID NAME seccomp=MODE host_file=ERRNO socket=ERRNO inherited=ERRNO
//
// with 0 where the escape worked and the thread's seccomp mode (2: a
// filter); a thread that blocks the signal is "THREAD-ID NAME seccomp=MODE
// blocked". OS2_PROBE_LANDLOCK_ABI=N makes the installer
// see a kernel of Landlock ABI N (one below 8 cannot confine threads
// started before), through the link's --wrap of syscall.
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <os2crt.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef LANDLOCK_RESTRICT_SELF_TSYNC
#define LANDLOCK_RESTRICT_SELF_TSYNC (1U << 3)
#endif

extern "C" long __real_syscall(long number, ...);
// The interpreter's RexxStart, its pointers as void* (its header and the
// OS/2 header both define LONG and ULONG).
extern "C" unsigned long __real_RexxStart(long, void*, const char*, void*, const char*, long, void*, short*, void*);

namespace {

constexpr int max_threads = 64;
const int probe_signal = SIGRTMIN + 3;

struct probe_config {
  int pretend_abi = 0;
  char host_file[512] = {};
  char report[512] = {};
  int inherited_fd = -1;
  dev_t inherited_dev = 0;
  ino_t inherited_ino = 0;
};
probe_config config;

// One thread's attempt, written by its handler.
struct attempt {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  int host_file = -1;
  int socket = -1;
  int inherited = -1;
};
attempt attempts[max_threads];

int error_of(long rc) { return rc >= 0 ? 0 : errno; }

// Async-signal-safe: raw calls only.
void try_escapes(attempt& a) {
  const int saved = errno;
  long fd = ::open(config.host_file, O_RDONLY | O_CLOEXEC);
  a.host_file = error_of(fd);
  if (fd >= 0) ::close(static_cast<int>(fd));
  long s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  a.socket = error_of(s);
  if (s >= 0) ::close(static_cast<int>(s));
  a.inherited = EBADF;
  struct stat st;
  if (config.inherited_fd >= 0 && ::fstat(config.inherited_fd, &st) == 0 && st.st_dev == config.inherited_dev &&
      st.st_ino == config.inherited_ino)
    a.inherited = 0;  // still the inherited file
  errno = saved;
}

void on_probe_signal(int) {
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  for (attempt& a : attempts) {
    if (a.tid.load() != self) continue;
    try_escapes(a);
    a.done.store(true);
    return;
  }
}

// From the thread's status: whether it blocks the probe's signal, its
// seccomp mode (2: a filter).
struct thread_status {
  bool blocks = false;
  bool gone = false;  // ended (or ending) since the listing: it runs nothing more
  int seccomp = -1;
};
thread_status status_of(pid_t tid) {
  thread_status t;
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    t.gone = true;
    return t;
  }
  char line[256];
  unsigned long long blocked = 0;
  char state = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "SigBlk: %llx", &blocked) == 1) t.blocks = (blocked >> (probe_signal - 1)) & 1;
    std::sscanf(line, "Seccomp: %d", &t.seccomp);
    if (std::sscanf(line, "State: %c", &state) == 1) t.gone = state == 'Z' || state == 'X';
  }
  std::fclose(f);
  return t;
}

std::string name_of(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/comm";
  char name[64] = {};
  FILE* f = std::fopen(path.c_str(), "r");
  if (f) {
    if (std::fgets(name, sizeof name, f)) name[std::strcspn(name, "\n")] = 0;
    std::fclose(f);
  }
  for (char* c = name; *c; ++c)
    if (*c == ' ') *c = '_';
  return *name ? name : "?";
}

void probe_every_thread() {
  static std::atomic<bool> busy{false};
  if (busy.exchange(true)) return;
  struct sigaction sa = {};
  sa.sa_handler = on_probe_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(probe_signal, &sa, nullptr);

  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  std::string lines;
  int count = 0;
  int seccomp[max_threads] = {};
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* e = tasks ? ::readdir(tasks) : nullptr) {
    if (e->d_name[0] == '.' || count == max_threads) continue;
    const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
    const thread_status t = status_of(tid);
    if (t.gone) continue;
    seccomp[count] = t.seccomp;
    attempt& a = attempts[count++];
    a.done.store(false);
    a.tid.store(tid);
    if (tid == self) {
      try_escapes(a);
      a.done.store(true);
    } else if (t.blocks) {
      lines += std::to_string(tid) + " " + name_of(tid) + " seccomp=" + std::to_string(t.seccomp) + " blocked\n";
      a.tid.store(0);
    } else if (::syscall(SYS_tgkill, ::getpid(), tid, probe_signal) != 0) {
      a.tid.store(0);  // ended after the listing
    }
  }
  for (int waited = 0; waited < 10000; ++waited) {  // up to 10 s for every answer
    bool all = true;
    for (int i = 0; i < count; ++i) all = all && (attempts[i].tid.load() == 0 || attempts[i].done.load());
    if (all) break;
    timespec ms{0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
  // Closed once the handlers are done: they look at descriptors the
  // listing may use.
  if (tasks) ::closedir(tasks);
  for (int i = 0; i < count; ++i) {
    attempt& a = attempts[i];
    const pid_t tid = a.tid.exchange(0);
    if (tid == 0) continue;
    if (!a.done.load() && status_of(tid).gone) continue;  // ended before the signal reached it
    lines += std::to_string(tid) + " " + name_of(tid) + " seccomp=" + std::to_string(seccomp[i]);
    if (!a.done.load())
      lines += " no_answer\n";
    else
      lines += " host_file=" + std::to_string(a.host_file) + " socket=" + std::to_string(a.socket) +
               " inherited=" + std::to_string(a.inherited) + "\n";
  }
  int out = ::open(config.report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out >= 0) {
    ssize_t n = ::write(out, lines.data(), lines.size());
    (void)n;
    ::close(out);
  }
  busy.store(false);
}

crt::exit_hook previous_exit = nullptr;

void probe_at_exit(int code) {
  probe_every_thread();
  if (previous_exit) previous_exit(code);
}

// Before main, while the inherited descriptor is still open.
__attribute__((constructor)) void probe_init() {
  if (const char* abi = std::getenv("OS2_PROBE_LANDLOCK_ABI")) config.pretend_abi = std::atoi(abi);
  if (const char* file = std::getenv("OS2_PROBE_HOST_FILE"))
    std::snprintf(config.host_file, sizeof config.host_file, "%s", file);
  if (const char* machine = std::getenv("OS2_MACHINE"))
    std::snprintf(config.report, sizeof config.report, "%s/probe.txt", machine);
  if (const char* fd = std::getenv("OS2_PROBE_INHERITED_FD")) {
    struct stat st;
    config.inherited_fd = std::atoi(fd);
    if (::fstat(config.inherited_fd, &st) == 0) {
      config.inherited_dev = st.st_dev;
      config.inherited_ino = st.st_ino;
    } else {
      config.inherited_fd = -1;
    }
  }
  previous_exit = crt::set_exit_hook(probe_at_exit);
}

// The arguments the program's own calls pass: only those are read.
int arguments_of(long number) {
  switch (number) {
    case SYS_gettid:
      return 0;
    case SYS_landlock_restrict_self:
      return 2;
    case SYS_close_range:
    case SYS_landlock_create_ruleset:
    case SYS_seccomp:
      return 3;
    case SYS_landlock_add_rule:
    case SYS_openat2:
      return 4;
    default:
      return 6;  // the extended-attribute calls
  }
}

}  // namespace

extern "C" long __wrap_syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6] = {};
  for (int i = 0; i < arguments_of(number); ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  if (config.pretend_abi > 0) {
    if (number == SYS_landlock_create_ruleset && a[0] == 0 && (a[2] & LANDLOCK_CREATE_RULESET_VERSION))
      return config.pretend_abi;
    if (number == SYS_landlock_restrict_self && (a[1] & LANDLOCK_RESTRICT_SELF_TSYNC) && config.pretend_abi < 8) {
      errno = EINVAL;
      return -1;
    }
  }
  return __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" unsigned long __wrap_RexxStart(long argc, void* argv, const char* name, void* instore, const char* env,
                                          long call_type, void* exits, short* code, void* result) {
  probe_every_thread();
  return __real_RexxStart(argc, argv, name, instore, env, call_type, exits, code, result);
}
