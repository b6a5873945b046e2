// The C runtime mapping of the OS/2 build: the crt:: names of
// platform/include/os2crt.h, with the same contracts, over the C runtime of
// kLIBC (gcc) and the OS/2 API. On OS/2 the C runtime takes OS/2 paths
// itself, so most names are the runtime's own; where its behaviour differs
// from the contract (binary streams, rename over an existing file, signal
// markers, sorted directory listings), the difference is made up here.
//
// The strict check compiles every product source against this header and the
// OS/2 API headers, so that it keeps every name product code calls, and
// holds it to the names of tests/strict/crt_names.txt.
#pragma once

#include <os2.h>
#include <process.h>  // _beginthread
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <dirent.h>
#include <string>
#include <vector>

namespace crt {

// Streams: the runtime's own.
using std::clearerr;
using std::fclose;
using std::feof;
using std::ferror;
using std::fflush;
using std::fgetc;
using std::fgets;
using std::FILE;
using std::fprintf;
using std::fputc;
using std::fputs;
using std::fread;
using std::fseek;
using std::ftell;
using std::fwrite;
using std::rewind;
using std::setvbuf;
using std::snprintf;
using std::vfprintf;

namespace os2 {
inline PCSZ api_text(const char* text) { return reinterpret_cast<PCSZ>(text); }

// errno for a Control Program error.
inline int error_number(APIRET rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EACCES;
  }
}
inline int fail(APIRET rc) {
  errno = error_number(rc);
  return -1;
}
// Names compared as HPFS orders them: ignoring the case of letters.
inline bool name_before(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int x = std::tolower(static_cast<unsigned char>(*a)), y = std::tolower(static_cast<unsigned char>(*b));
    if (x != y || x == 0) return x < y;
  }
}
}  // namespace os2

// ---------------------------------------------------------------------------
// Files and directories

// Streams are always binary: a "t" in the mode is dropped, a "b" added.
inline std::FILE* fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::string binary;
  for (const char* m = mode; *m; ++m)
    if (*m != 't' && *m != 'b') binary += *m;
  binary += 'b';
  return std::fopen(path, binary.c_str());
}
// A path the user named is an ordinary path on OS/2.
inline std::FILE* fopen_named(const char* path, const char* mode) { return crt::fopen(path, mode); }
// DosDelete and DosDeleteDir refuse a directory, a read-only file and a
// current directory, as the contract says (a runtime's remove may delete an
// empty directory).
inline int remove(const char* path) {
  APIRET rc = DosDelete(os2::api_text(path));
  return rc == NO_ERROR ? 0 : os2::fail(rc);
}
// DosMove refuses an existing target (a change of case is the same entry).
inline int rename(const char* old_path, const char* new_path) {
  APIRET rc = DosMove(os2::api_text(old_path), os2::api_text(new_path));
  return rc == NO_ERROR ? 0 : os2::fail(rc);
}
inline int mkdir(const char* path) { return ::mkdir(path, 0777); }
inline int rmdir(const char* path) {
  APIRET rc = DosDeleteDir(os2::api_text(path));
  return rc == NO_ERROR ? 0 : os2::fail(rc);
}

inline constexpr int exists_ok = 0;
inline constexpr int write_ok = 2;
inline constexpr int read_ok = 4;
inline int access(const char* path, int mode) {
  return ::access(path, (mode & write_ok ? W_OK : 0) | (mode & read_ok ? R_OK : 0) | (mode == exists_ok ? F_OK : 0));
}
inline bool exists(const char* path) { return path != nullptr && ::access(path, F_OK) == 0; }

// The runtime's random device stands for the host's pool.
inline char* tempnam(const char* dir, const char* prefix) {
  if (dir == nullptr || prefix == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::string base = dir;
  if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
  base += prefix;
  static constexpr char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device pool;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    for (int i = 0; i < 8; ++i) name += letters[pool() % 36];
    if (exists(name.c_str())) continue;
    char* out = static_cast<char*>(std::malloc(name.size() + 1));
    if (out) std::memcpy(out, name.c_str(), name.size() + 1);
    return out;
  }
  errno = EEXIST;
  return nullptr;
}

inline long query_attributes(const char* path) {
  FILESTATUS3 info{};
  APIRET rc = DosQueryPathInfo(os2::api_text(path), FIL_STANDARD, &info, sizeof info);
  return rc == NO_ERROR ? static_cast<long>(info.attrFile) : os2::fail(rc);
}
inline int set_attributes(const char* path, ULONG attributes) {
  FILESTATUS3 info{};
  APIRET rc = DosQueryPathInfo(os2::api_text(path), FIL_STANDARD, &info, sizeof info);
  if (rc != NO_ERROR) return os2::fail(rc);
  info.attrFile =
      (info.attrFile & FILE_DIRECTORY) | (attributes & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED));
  rc = DosSetPathInfo(os2::api_text(path), FIL_STANDARD, &info, sizeof info, 0);
  return rc == NO_ERROR ? 0 : os2::fail(rc);
}

// ---------------------------------------------------------------------------
// Current drive and directory

// DosSetCurrentDir sets the directory of the drive the path names and
// leaves the current drive as it is.
inline int chdir(const char* path) {
  APIRET rc = DosSetCurrentDir(os2::api_text(path));
  return rc == NO_ERROR ? 0 : os2::fail(rc);
}
inline int chdrive(int drive) {
  APIRET rc = drive >= 1 && drive <= 26 ? DosSetDefaultDisk(static_cast<ULONG>(drive)) : ERROR_INVALID_DRIVE;
  return rc == NO_ERROR ? 0 : os2::fail(rc);
}
inline int getdrive() {
  ULONG drive = 0, drives = 0;
  return DosQueryCurrentDisk(&drive, &drives) == NO_ERROR ? static_cast<int>(drive) : 0;
}
inline char* getdcwd(int drive, char* buf, std::size_t size) {
  if (drive == 0) drive = getdrive();
  if (drive < 1 || drive > 26) {
    errno = ENOENT;
    return nullptr;
  }
  BYTE dir[CCHMAXPATH] = {};
  ULONG length = sizeof dir;
  if (APIRET rc = DosQueryCurrentDir(static_cast<ULONG>(drive), dir, &length); rc != NO_ERROR) {
    os2::fail(rc);
    return nullptr;
  }
  std::string path = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + reinterpret_cast<const char*>(dir);
  if (buf == nullptr) {
    size = std::max(size, path.size() + 1);
    buf = static_cast<char*>(std::malloc(size));
    if (buf == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (size < path.size() + 1) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return buf;
}
inline char* getcwd(char* buf, std::size_t size) { return getdcwd(0, buf, size); }

// ---------------------------------------------------------------------------
// Directory enumeration: the runtime's names, each entry's attributes from
// the file system, sorted ignoring case ("." and ".." first) whatever the
// file system's own order.

struct dirent {
  char d_name[CCHMAXPATHCOMP];
  ULONG d_attr;
  bool d_is_dir;
};
struct DIR {
  std::vector<dirent> entries;
  std::size_t next = 0;
};
inline DIR* opendir(const char* path) {
  ::DIR* host = ::opendir(path);
  if (host == nullptr) return nullptr;
  DIR* dir = new DIR;
  std::string base = path;
  if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
  while (::dirent* e = ::readdir(host)) {
    dirent entry{};
    std::strncpy(entry.d_name, e->d_name, sizeof entry.d_name - 1);
    long attributes = query_attributes((base + entry.d_name).c_str());
    entry.d_attr = attributes < 0 ? 0 : static_cast<ULONG>(attributes);
    entry.d_is_dir = (entry.d_attr & FILE_DIRECTORY) != 0;
    dir->entries.push_back(entry);
  }
  ::closedir(host);
  auto rank = [](const char* name) { return std::strcmp(name, ".") == 0 ? 0 : std::strcmp(name, "..") == 0 ? 1 : 2; };
  std::sort(dir->entries.begin(), dir->entries.end(), [&](const dirent& a, const dirent& b) {
    if (rank(a.d_name) != rank(b.d_name)) return rank(a.d_name) < rank(b.d_name);
    return os2::name_before(a.d_name, b.d_name);
  });
  return dir;
}
inline dirent* readdir(DIR* dir) {
  return dir != nullptr && dir->next < dir->entries.size() ? &dir->entries[dir->next++] : nullptr;
}
inline int closedir(DIR* dir) {
  delete dir;
  return 0;
}

// ---------------------------------------------------------------------------
// Environment, threads, signals, process end

inline const char* getenv(const char* name) { return std::getenv(name); }

inline std::atomic<int> running_threads{0};
inline int beginthread(void (*start)(void*), unsigned stack_size, void* arg) {
  struct call {
    void (*start)(void*);
    void* arg;
  };
  call* c = new call{start, arg};
  ++running_threads;
  int tid = _beginthread(
      [](void* p) {
        call job = *static_cast<call*>(p);
        delete static_cast<call*>(p);
        job.start(job.arg);
        --running_threads;
      },
      nullptr, stack_size, c);
  if (tid == -1) {
    --running_threads;
    delete c;
  }
  return tid;
}
inline int threads_running() { return running_threads.load(); }

// The markers stand for SIG_DFL and SIG_IGN; a handler is installed anew
// each time it runs, so that it stays installed.
inline constexpr int sig_interrupt = 2;
using sighandler = void (*)(int);
inline void sig_default(int) {}
inline void sig_ignore(int) {}
inline std::atomic<sighandler> interrupt_handler{nullptr};
inline void interrupt_trampoline(int sig) {
  std::signal(SIGINT, interrupt_trampoline);
  if (sighandler h = interrupt_handler.load()) h(sig);
}
inline sighandler signal(int sig, sighandler handler) {
  if (sig != sig_interrupt || handler == nullptr) return nullptr;
  void (*host)(int) = handler == sig_default ? SIG_DFL : handler == sig_ignore ? SIG_IGN : interrupt_trampoline;
  sighandler previous = interrupt_handler.exchange(handler == sig_default || handler == sig_ignore ? nullptr : handler);
  void (*before)(int) = std::signal(SIGINT, host);
  if (before == SIG_ERR) return nullptr;
  if (before == SIG_IGN) return sig_ignore;
  if (before != interrupt_trampoline || previous == nullptr) return sig_default;
  return previous;
}

// OS/2 has no confinement of a process by the kernel: nothing to do.
inline void confine() {}

using exit_hook = void (*)(int code);
using restart_hook = void (*)();
inline std::atomic<exit_hook> exit_hook_set{nullptr};
inline std::atomic<restart_hook> restart_hook_set{nullptr};
inline exit_hook set_exit_hook(exit_hook hook) { return exit_hook_set.exchange(hook); }
// A restart on OS/2 restarts the machine itself; the hook is kept but never
// called.
inline restart_hook set_restart_hook(restart_hook hook) { return restart_hook_set.exchange(hook); }
// The exit hook, then the runtime's exit: streams flushed, every thread ended.
[[noreturn]] inline void exit(int code) {
  if (exit_hook hook = exit_hook_set.load()) hook(code);
  std::exit(code);
}

}  // namespace crt
