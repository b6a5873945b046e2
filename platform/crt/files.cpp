// C runtime files, directories and current directory on OS/2 paths.
// Streams are binary whatever the mode says ("t" is accepted): the
// product writes its CR LF line ends itself.
#include "../dos/codepage.h"
#include "../dos/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace os2cp;

namespace {

// Sets errno from an OS/2 result; returns 0 or -1.
int result(APIRET rc) {
  if (rc == NO_ERROR) return 0;
  errno = errno_from_error(rc);
  return -1;
}

// The host mode of a C mode text: r, w or a, then +, b, t, x in any order;
// flags: the open flags of that mode.
bool host_mode(const char* mode, std::string& out, bool& writes, int& flags) {
  if (!mode || !std::strchr("rwa", mode[0])) return false;
  bool plus = false, exclusive = false;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+') {
      plus = true;
    } else if (*p == 'x') {
      exclusive = true;
    } else if (*p != 'b' && *p != 't') {
      return false;
    }
  }
  out = std::string(1, mode[0]) + (plus ? "+" : "") + "b" + (exclusive ? "x" : "") + "e";
  writes = mode[0] != 'r' || plus;
  flags = plus ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  if (exclusive && mode[0] != 'r') flags |= O_EXCL;
  return true;
}

// The person's files are UTF-8 text on the host, while the program's texts
// are the machine's code-page bytes. A file read whole is handed over in
// the code page where it is UTF-8 that the page can hold, else as it is
// (ASCII and other bytes pass unchanged); what the program writes to a file
// is written in UTF-8. Update modes ("r+") get the host file as it is.
struct person_stream {
  std::string data;  // reading: the text in the code page
  size_t at = 0;
  std::FILE* host = nullptr;  // writing
};

constexpr size_t person_read_limit = size_t(64) << 20;

ssize_t person_read(void* cookie, char* buffer, size_t size) {
  auto* p = static_cast<person_stream*>(cookie);
  const size_t n = std::min(size, p->data.size() - p->at);
  std::memcpy(buffer, p->data.data() + p->at, n);
  p->at += n;
  return static_cast<ssize_t>(n);
}

int person_seek(void* cookie, off64_t* offset, int whence) {
  auto* p = static_cast<person_stream*>(cookie);
  const off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(p->at)
                                            : static_cast<off64_t>(p->data.size());
  const off64_t to = base + *offset;
  if (to < 0 || to > static_cast<off64_t>(p->data.size())) return -1;
  p->at = static_cast<size_t>(to);
  *offset = to;
  return 0;
}

ssize_t person_write(void* cookie, const char* buffer, size_t size) {
  auto* p = static_cast<person_stream*>(cookie);
  const std::string text = codepage::to_utf8(std::string_view(buffer, size));
  if (std::fwrite(text.data(), 1, text.size(), p->host) != text.size() || std::fflush(p->host) != 0) return -1;
  return static_cast<ssize_t>(size);
}

int person_close(void* cookie) {
  auto* p = static_cast<person_stream*>(cookie);
  const int rc = p->host != nullptr ? std::fclose(p->host) : 0;
  delete p;
  return rc;
}

std::FILE* person_file(const char* path, char kind, const std::string& hmode) {
  std::FILE* host = std::fopen(path, hmode.c_str());
  if (host == nullptr || hmode.find('+') != std::string::npos) return host;
  auto* p = new (std::nothrow) person_stream;
  if (p == nullptr) return host;
  if (kind != 'r') {
    p->host = host;
    std::FILE* f = fopencookie(p, hmode.c_str(), {nullptr, person_write, nullptr, person_close});
    if (f == nullptr) delete p;
    return f != nullptr ? f : host;
  }
  std::string raw;
  char chunk[65536];
  for (size_t n; raw.size() <= person_read_limit && (n = std::fread(chunk, 1, sizeof chunk, host)) > 0;)
    raw.append(chunk, n);
  const bool failed = std::ferror(host) != 0 || raw.size() > person_read_limit;
  if (failed) {
    delete p;
    std::rewind(host);
    return host;  // too large or unreadable: the host stream says so itself
  }
  std::fclose(host);
  if (!codepage::from_utf8(raw, p->data)) p->data = std::move(raw);
  std::FILE* f = fopencookie(p, hmode.c_str(), {person_read, nullptr, person_seek, person_close});
  if (f == nullptr) delete p;
  return f;
}

// A write-only stream: the host file behind a 64 KB stream buffer, so a
// file of the extractor's 2048-byte blocks goes out in one write per 64 KB
// (a stream of the host's own would buffer 4 KB, after an fstat to choose
// that size). The C library flushes the buffer through write_out; a write
// that fails or falls short there is reported as the host stream reports
// it, at the fwrite or fflush that flushes, else at fclose.
struct write_stream {
  static constexpr std::size_t buffer_size = 65536;
  int fd = -1;
  char buffer[buffer_size];

  static ssize_t write_out(void* cookie, const char* data, std::size_t size) {
    auto* s = static_cast<write_stream*>(cookie);
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(s->fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }
  static int seek(void* cookie, off64_t* offset, int whence) {
    off_t at = ::lseek(static_cast<write_stream*>(cookie)->fd, static_cast<off_t>(*offset), whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  }
  // The C library has flushed the buffer before it calls this, and does
  // not touch a buffer of the caller's after it.
  static int close(void* cookie) {
    auto* s = static_cast<write_stream*>(cookie);
    int rc = ::close(s->fd);
    delete s;
    return rc;
  }
};

// The stream over fd for mode (which writes and does not read); fd is
// closed when this fails.
std::FILE* open_write_stream(int fd, const std::string& mode) {
  auto* s = new (std::nothrow) write_stream;
  if (!s) {
    ::close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  s->fd = fd;
  // As the host's own stream does: an append stream starts at the end.
  if (mode[0] == 'a') ::lseek(fd, 0, SEEK_END);
  cookie_io_functions_t io{};
  io.write = write_stream::write_out;
  io.seek = write_stream::seek;
  io.close = write_stream::close;
  std::FILE* f = ::fopencookie(s, mode[0] == 'a' ? "a" : "w", io);
  if (!f) {
    int e = errno;
    ::close(fd);
    delete s;
    errno = e;
    return nullptr;
  }
  std::setvbuf(f, s->buffer, _IOFBF, write_stream::buffer_size);
  return f;
}

std::string program_argv0() {
  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.program_lock);
  return st.argv0;
}

char* put_text(const std::string& text, char* buf, std::size_t size) {
  if (!buf) {
    std::size_t n = size > text.size() ? size : text.size() + 1;
    buf = static_cast<char*>(std::malloc(n));
    if (!buf) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (size <= text.size()) {
    errno = size == 0 ? EINVAL : ERANGE;
    return nullptr;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return buf;
}

}  // namespace

namespace crt {

std::FILE* fopen(const char* path, const char* mode) {
  std::string hmode;
  bool writes = false;
  int flags = 0;
  if (!path || !host_mode(mode, hmode, writes, flags)) {
    errno = EINVAL;
    return nullptr;
  }
  // The program's own name opens the running executable.
  std::string argv0 = program_argv0();
  if (!writes && !argv0.empty() && argv0 == path) {
    if (std::FILE* f = std::fopen(argv0.c_str(), hmode.c_str())) return f;
    return std::fopen("/proc/self/exe", hmode.c_str());
  }
  resolved_path r;
  if (APIRET rc = resolve_path(path, r)) {
    result(rc);
    return nullptr;
  }
  if (r.is_dir || (writes && r.exists && is_read_only(r))) {
    errno = EACCES;
    return nullptr;
  }
  if (!r.exists && !r.parent_exists) {
    errno = ENOENT;
    return nullptr;
  }
  int fd = open_file_entry(r, flags, 0666);
  if (fd < 0) return nullptr;  // errno from the host
  if (!r.exists && (flags & O_CREAT)) note_created(r, r.name);
  if (writes) file_change_done();
  if (writes && hmode[1] != '+') return open_write_stream(fd, hmode);
  std::FILE* f = ::fdopen(fd, hmode.c_str());
  if (!f) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

std::FILE* fopen_named(const char* path, const char* mode) {
  std::string hmode;
  bool writes = false;
  int flags = 0;
  if (!path || !*path || !host_mode(mode, hmode, writes, flags)) {
    errno = EINVAL;
    return nullptr;
  }
  // Only a file the person named: the text after a switch's ":" in one of
  // the program's arguments, so nothing else reaches a host path this way.
  bool named = false;
  {
    platform_state& st = state();
    std::lock_guard<std::mutex> guard(st.program_lock);
    const std::string wanted(path);
    for (const std::string& a : st.arguments) {
      const size_t colon = a.find(':');
      if (colon != std::string::npos && a.compare(colon + 1, std::string::npos, wanted) == 0) named = true;
    }
  }
  if (!named) {
    errno = EACCES;
    return nullptr;
  }
  return person_file(path, mode[0], hmode);
}

int remove(const char* path) { return result(DosDelete(path)); }

int rename(const char* old_path, const char* new_path) { return result(DosMove(old_path, new_path)); }

int mkdir(const char* path) {
  resolved_path r;
  if (APIRET rc = resolve_path(path, r)) return result(rc);
  if (r.exists) {
    errno = EEXIST;
    return -1;
  }
  return result(DosCreateDir(path, nullptr));
}

int rmdir(const char* path) { return result(DosDeleteDir(path)); }

int access(const char* path, int mode) {
  if (mode & ~(write_ok | read_ok)) {
    errno = EINVAL;
    return -1;
  }
  resolved_path r;
  if (APIRET rc = (mode & write_ok) ? resolve_path(path, r) : resolve_existence(path, r)) return result(rc);
  if (!r.exists) {
    errno = ENOENT;
    return -1;
  }
  if ((mode & write_ok) && is_read_only(r)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

bool exists(const char* path) { return access(path, exists_ok) == 0; }

char* tempnam(const char* dir, const char* prefix) {
  if (!dir || !prefix) {
    errno = EINVAL;
    return nullptr;
  }
  resolved_path d;
  if (APIRET rc = resolve_path(dir, d)) {
    result(rc);
    return nullptr;
  }
  if (!d.exists || !d.is_dir) {
    errno = ENOENT;
    return nullptr;
  }
  std::string base = dir;
  if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
  base += prefix;
  static constexpr char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base;
    unsigned long long bits = (static_cast<unsigned long long>(unpredictable_number()) << 32) | unpredictable_number();
    for (int i = 0; i < 8; ++i, bits /= 36) name += letters[bits % 36];
    if (exists(name.c_str())) continue;
    return put_text(name, nullptr, 0);
  }
  errno = EEXIST;
  return nullptr;
}

long query_attributes(const char* path) {
  FILESTATUS3 info;
  if (result(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info)) != 0) return -1;
  return static_cast<long>(info.attrFile);
}

int set_attributes(const char* path, ULONG attributes) {
  FILESTATUS3 info;
  if (result(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info)) != 0) return -1;
  info.attrFile = attributes & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
  return result(DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0));
}

int chdir(const char* path) { return result(DosSetCurrentDir(path)); }

int chdrive(int drive) {
  if (drive < 1 || drive > drive_count) {
    errno = EINVAL;
    return -1;
  }
  return result(DosSetDefaultDisk(static_cast<ULONG>(drive)));
}

int getdrive() {
  auto guard = lock_machine();
  return state().current_drive;
}

char* getdcwd(int drive, char* buf, std::size_t size) {
  std::string text;
  {
    auto guard = lock_machine();
    if (drive == 0) drive = state().current_drive;
    if (drive < 1 || drive > drive_count) {
      errno = EINVAL;
      return nullptr;
    }
    text = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + state().current_dir[drive - 1];
  }
  // A drive the cache holds has its folder; another is looked up.
  std::string host;
  if (APIRET rc = drive_known(drive) ? NO_ERROR : drive_folder(drive, host)) {
    result(rc);
    return nullptr;
  }
  return put_text(text, buf, size);
}

char* getcwd(char* buf, std::size_t size) { return getdcwd(0, buf, size); }

}  // namespace crt
