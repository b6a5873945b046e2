// File information, time stamps and attributes; deleting, moving and
// replacing files; directories; the current drive and directory.
//
// Time stamps: last write is the host mtime, last access the host atime,
// both read and written as local time. What the host cannot hold (the
// creation time, the attributes hidden, system and archived, FDATE/FTIME
// values the host would round or normalise) is kept in the user extended
// attribute "user.os2.info" beside the host times it was written with; a
// stored stamp counts only while its host time is unchanged, so a later
// write through the host shows its own time. Without extended attributes
// the host times alone are reported.
#include "state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace os2cp {

std::mutex& time_zone_lock() {
  static std::mutex lock;
  return lock;
}

namespace {

// ---------------------------------------------------------------------------
// FDATE/FTIME <-> host time (local time both ways)

USHORT pack_date(const FDATE& d) {
  USHORT v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}
USHORT pack_time(const FTIME& t) {
  USHORT v;
  std::memcpy(&v, &t, sizeof v);
  return v;
}
FDATE unpack_date(USHORT v) {
  FDATE d;
  std::memcpy(&d, &v, sizeof v);
  return d;
}
FTIME unpack_time(USHORT v) {
  FTIME t;
  std::memcpy(&t, &v, sizeof v);
  return t;
}

// Host time to FDATE/FTIME: two-second steps, clamped to the years the
// fields can hold (1980 to 2107).
void local_stamp(time_t t, FDATE& date, FTIME& time) {
  struct tm tm;
  bool ok;
  {
    std::lock_guard<std::mutex> guard(time_zone_lock());
    ok = localtime_r(&t, &tm) != nullptr;
  }
  if (!ok || tm.tm_year < 80) {
    date = unpack_date(0x21);  // 1980-01-01
    time = unpack_time(0);
    return;
  }
  if (tm.tm_year > 80 + 127) {
    tm = {};
    tm.tm_year = 80 + 127;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  date.year = static_cast<USHORT>(tm.tm_year - 80);
  date.month = static_cast<USHORT>(tm.tm_mon + 1);
  date.day = static_cast<USHORT>(tm.tm_mday);
  time.hours = static_cast<USHORT>(tm.tm_hour);
  time.minutes = static_cast<USHORT>(tm.tm_min);
  time.twosecs = static_cast<USHORT>(tm.tm_sec / 2);
}

// The same, the last few of each thread remembered, as from_stamp's are.
void to_stamp(time_t t, FDATE& date, FTIME& time) {
  struct memo_entry {
    bool used = false;
    time_t key = 0;
    FDATE date{};
    FTIME time{};
  };
  thread_local memo_entry memo[8];
  memo_entry& slot = memo[static_cast<uint64_t>(t) & 7];
  if (!slot.used || slot.key != t) {
    local_stamp(t, slot.date, slot.time);
    slot.used = true;
    slot.key = t;
  }
  date = slot.date;
  time = slot.time;
}

// mktime reads the time zone's file again on every call: the last few
// stamps of each thread are remembered (the zone does not change while
// the machine runs).
bool from_stamp(const FDATE& date, const FTIME& time, time_t& out) {
  struct memo_entry {
    uint32_t key = 0;
    time_t value = 0;
  };
  thread_local memo_entry memo[16];
  const uint32_t key = (static_cast<uint32_t>(pack_date(date)) << 16) | pack_time(time);
  memo_entry& slot = memo[(key ^ (key >> 16)) & 15];
  if (key != 0 && slot.key == key) {
    out = slot.value;
    return true;
  }
  struct tm tm = {};
  tm.tm_year = date.year + 80;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = time.hours;
  tm.tm_min = time.minutes;
  tm.tm_sec = time.twosecs * 2;
  tm.tm_isdst = -1;
  {
    std::lock_guard<std::mutex> guard(time_zone_lock());
    out = mktime(&tm);
  }
  if (out == static_cast<time_t>(-1)) return false;
  slot = {key, out};
  return true;
}

int64_t nanoseconds(const struct timespec& ts) { return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec; }

// ---------------------------------------------------------------------------
// The extended attribute
//
//   byte 0      version (1)
//   byte 1      attributes kept here: hidden, system, archived (and
//               read-only for a directory)
//   byte 2      which stamps are kept: 1 creation, 2 access, 4 write
//   byte 3      0
//   bytes 4-15  creation, access, write: FDATE then FTIME, 16 bits each
//   bytes 16-23 host mtime in ns when the write stamp was set
//   bytes 24-31 host atime in ns when the access stamp was set
// All values little-endian.

const char* const info_name = "user.os2.info";
constexpr size_t info_size = 32;
constexpr UCHAR has_creation = 1, has_access = 2, has_write = 4;
constexpr ULONG kept_attributes = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

struct stored_info {
  UCHAR attributes = 0;
  UCHAR has = 0;
  USHORT stamp[6] = {};
  int64_t mtime_ns = 0;
  int64_t atime_ns = 0;
};

void put16(unsigned char* p, USHORT v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
USHORT get16(const unsigned char* p) { return static_cast<USHORT>(p[0] | (p[1] << 8)); }
void put64(unsigned char* p, int64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
}
int64_t get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

// A handle on an entry for its extended attribute, times and mode: the
// entry itself opened for reading (never through a link); an O_PATH handle,
// reached through /proc, for what cannot be opened so (no read permission,
// a special file).
struct entry_handle {
  unique_fd fd;
  bool by_path = false;
  std::string proc;  // "/proc/self/fd/N" when by_path

  bool open(const resolved_path& r) {
    if (S_ISREG(r.st.st_mode) || S_ISDIR(r.st.st_mode)) {
      fd.reset(open_entry(r, O_RDONLY | O_NONBLOCK));
      if (fd) return true;
      if (errno != EACCES && errno != EPERM) return false;
    }
    fd.reset(open_entry(r, O_PATH));
    if (!fd) return false;
    by_path = true;
    proc = "/proc/self/fd/" + std::to_string(fd.get());
    return true;
  }
  ssize_t get(void* buf, size_t size) const {
    return by_path ? ::getxattr(proc.c_str(), info_name, buf, size) : ::fgetxattr(fd.get(), info_name, buf, size);
  }
  int set(const void* buf, size_t size) const {
    return by_path ? ::setxattr(proc.c_str(), info_name, buf, size, 0) : ::fsetxattr(fd.get(), info_name, buf, size, 0);
  }
  int chmod(mode_t mode) const { return by_path ? ::chmod(proc.c_str(), mode) : ::fchmod(fd.get(), mode); }
  int set_times(const struct timespec times[2]) const {
    return by_path ? ::utimensat(AT_FDCWD, proc.c_str(), times, 0) : ::futimens(fd.get(), times);
  }
  int stat(struct stat& st) const { return ::fstat(fd.get(), &st); }
};

// getxattrat and setxattrat (Linux 6.13): the attribute by directory handle
// and name, without opening the entry. The numbers are those of x86-64 and
// of the generic table; elsewhere the calls count as missing.
#if defined(__x86_64__) || defined(__aarch64__) || (defined(__riscv) && __riscv_xlen == 64)
constexpr long sys_setxattrat = 463;
constexpr long sys_getxattrat = 464;
#else
constexpr long sys_setxattrat = -1;
constexpr long sys_getxattrat = -1;
#endif

struct xattr_args {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

std::atomic<bool> forced_handle{false};  // test hook: the handle's way only
std::atomic<bool> no_xattrat{false};     // the kernel has not got the calls

// An entry's attribute, times and mode, reached by its directory handle and
// name with calls that never follow a link (an entry swapped for a link
// since its resolution is left alone), or, where the kernel lacks the
// *xattrat calls, through a handle opened on the entry as before. The
// handle's way costs an open and a close more per use.
class entry_access {
 public:
  explicit entry_access(const resolved_path& r) : r_(r) {
    by_name_ = !forced_handle.load(std::memory_order_relaxed) && !no_xattrat.load(std::memory_order_relaxed) &&
               sys_getxattrat >= 0 && r.dir;
  }

  // The attribute's bytes, -1 when it has none (or cannot be read); false
  // when the entry cannot be reached at all (errno tells why).
  bool get(void* buf, size_t size, ssize_t& n) {
    if (by_name_) {
      xattr_args args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
      n = ::syscall(sys_getxattrat, r_.dir.get(), r_.name.c_str(), AT_SYMLINK_NOFOLLOW, info_name, &args, sizeof args);
      if (n >= 0 || (errno != ENOSYS && errno != ENOENT && errno != ENOTDIR)) return true;
      if (errno != ENOSYS) return false;
      no_xattrat.store(true, std::memory_order_relaxed);
      by_name_ = false;
    }
    if (!open()) return false;
    n = h_.get(buf, size);
    return true;
  }
  int set(const void* buf, size_t size) {
    if (by_name_) {
      xattr_args args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
      if (::syscall(sys_setxattrat, r_.dir.get(), r_.name.c_str(), AT_SYMLINK_NOFOLLOW, info_name, &args,
                    sizeof args) == 0)
        return 0;
      if (errno != ENOSYS) return -1;
      no_xattrat.store(true, std::memory_order_relaxed);
      by_name_ = false;
    }
    return open() ? h_.set(buf, size) : -1;
  }
  int set_times(const struct timespec times[2]) {
    if (by_name_) return ::utimensat(r_.dir.get(), r_.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return open() ? h_.set_times(times) : -1;
  }
  int stat(struct stat& st) {
    int64_t birth;
    if (by_name_) return stat_at(r_.dir.get(), r_.name.c_str(), st, birth) ? 0 : -1;
    return open() ? h_.stat(st) : -1;
  }
  // The mode goes through a handle: a change of mode by name that cannot
  // follow a link needs a call of Linux 6.6 and is rare here.
  int chmod(mode_t mode) { return open() ? h_.chmod(mode) : -1; }

 private:
  bool open() {
    if (h_.fd) return true;
    return h_.open(r_);
  }

  const resolved_path& r_;
  bool by_name_ = false;
  entry_handle h_;
};

using info_blob = std::array<unsigned char, info_size>;

bool decode_stored(const unsigned char* buf, ssize_t n, stored_info& out) {
  if (n != static_cast<ssize_t>(info_size) || buf[0] != 1) return false;
  out.attributes = buf[1];
  out.has = buf[2];
  for (int i = 0; i < 6; ++i) out.stamp[i] = get16(buf + 4 + 2 * i);
  out.mtime_ns = get64(buf + 16);
  out.atime_ns = get64(buf + 24);
  return true;
}

info_blob encode_stored(const stored_info& in) {
  info_blob buf{};
  buf[0] = 1;
  buf[1] = in.attributes;
  buf[2] = in.has;
  for (int i = 0; i < 6; ++i) put16(buf.data() + 4 + 2 * i, in.stamp[i]);
  put64(buf.data() + 16, in.mtime_ns);
  put64(buf.data() + 24, in.atime_ns);
  return buf;
}

// The attribute this thread read last, with the identity and change time
// its entry had at the resolution before the read. Any change of an
// attribute moves the change time (with fine-grained stamps, Linux 6.13,
// also one right after the time was read), so an entry resolved again with
// the same identity and change time still holds it: a query's record
// answers the setting that follows it without a read.
struct stored_read {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t ctime_ns = -1;
  ssize_t n = -1;
  info_blob raw{};
};
thread_local stored_read last_read;

bool same_entry(const stored_read& m, const struct stat& st) {
  return m.ctime_ns >= 0 && m.dev == st.st_dev && m.ino == st.st_ino && m.ctime_ns == nanoseconds(st.st_ctim);
}

// The attribute as the entry holds it (has: false when it has none), the
// entry as resolved with the status at; false when it cannot be reached.
bool read_stored(entry_access& a, const struct stat& at, info_blob& raw, stored_info& out, bool& has) {
  ssize_t n;
  if (same_entry(last_read, at)) {
    n = last_read.n;
    raw = last_read.raw;
  } else {
    if (!a.get(raw.data(), raw.size(), n)) return false;
    last_read = {at.st_dev, at.st_ino, nanoseconds(at.st_ctim), n, raw};
  }
  has = n > 0 && decode_stored(raw.data(), n, out);
  return true;
}

int write_stored(entry_access& a, const info_blob& buf) {
  if (a.set(buf.data(), buf.size()) == 0) return 0;
  // A file system without user attributes keeps the host times alone.
  return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
}

bool pair_is_zero(const FDATE& d, const FTIME& t) { return pack_date(d) == 0 && pack_time(t) == 0; }

// File status from the host's lstat and the stored attribute (has_kept false: none).
void fill_info(const struct stat& st, int64_t birth_sec, bool has_kept, const stored_info& kept, FILESTATUS3& out) {
  out = FILESTATUS3{};
  if (has_kept && (kept.has & has_creation)) {
    out.fdateCreation = unpack_date(kept.stamp[0]);
    out.ftimeCreation = unpack_time(kept.stamp[1]);
  } else {
    to_stamp(birth_sec >= 0 ? static_cast<time_t>(birth_sec) : st.st_mtim.tv_sec, out.fdateCreation, out.ftimeCreation);
  }
  if (has_kept && (kept.has & has_access) && kept.atime_ns == nanoseconds(st.st_atim)) {
    out.fdateLastAccess = unpack_date(kept.stamp[2]);
    out.ftimeLastAccess = unpack_time(kept.stamp[3]);
  } else {
    to_stamp(st.st_atim.tv_sec, out.fdateLastAccess, out.ftimeLastAccess);
  }
  if (has_kept && (kept.has & has_write) && kept.mtime_ns == nanoseconds(st.st_mtim)) {
    out.fdateLastWrite = unpack_date(kept.stamp[4]);
    out.ftimeLastWrite = unpack_time(kept.stamp[5]);
  } else {
    to_stamp(st.st_mtim.tv_sec, out.fdateLastWrite, out.ftimeLastWrite);
  }

  ULONG attributes = has_kept ? (kept.attributes & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED)) : 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= FILE_DIRECTORY;
    if (has_kept) attributes |= kept.attributes & FILE_READONLY;
  } else {
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_READONLY;
    out.cbFile = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ULONG>(st.st_size);
    int64_t alloc = static_cast<int64_t>(st.st_blocks) * 512;
    out.cbFileAlloc = alloc > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<ULONG>(alloc);
  }
  out.attrFile = attributes;
}

// Whether a file system keeps whole-second times exactly as they are set:
// learnt from the first entry of each device whose times are set (read
// back then), so that later ones need not be read back.
struct exact_times {
  std::mutex lock;
  std::vector<std::pair<dev_t, bool>> devices;

  // 1 exact, 0 not, -1 not known yet.
  int known(dev_t dev) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& d : devices) {
      if (d.first == dev) return d.second ? 1 : 0;
    }
    return -1;
  }
  void learn(dev_t dev, bool exact) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& d : devices) {
      if (d.first == dev) return;
    }
    if (devices.size() < 64) devices.emplace_back(dev, exact);
  }
};

exact_times& time_devices() {
  static exact_times instance;
  return instance;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_pair(const FDATE& d1, const FTIME& t1, const FDATE& d2, const FTIME& t2) {
  return pack_date(d1) == pack_date(d2) && pack_time(t1) == pack_time(t2);
}

}  // namespace

void use_entry_handles(bool on) { forced_handle.store(on); }

APIRET query_info(const resolved_path& r, FILESTATUS3& out) {
  if (!r.exists) return missing_error(r);
  entry_access a(r);
  info_blob raw;
  stored_info kept;
  bool has_kept = false;
  if (!read_stored(a, r.st, raw, kept, has_kept))
    return errno == ENOENT || errno == ENOTDIR ? missing_error(r) : error_from_errno(errno);
  fill_info(r.st, r.birth_sec, has_kept, kept, out);
  return NO_ERROR;
}

APIRET query_info_at(int dir, const char* name, FILESTATUS3& out) {
  resolved_path r;
  struct statx sx;
  if (::statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return error_from_errno(errno);
  if (S_ISLNK(sx.stx_mode)) return ERROR_ACCESS_DENIED;
  r.dir = shared_dir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  r.name = name;
  r.exists = true;
  r.parent_exists = true;
  r.st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  r.st.st_ino = sx.stx_ino;
  r.st.st_mode = sx.stx_mode;
  r.st.st_size = static_cast<off_t>(sx.stx_size);
  r.st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  r.st.st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
  r.st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  r.st.st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
  r.birth_sec = (sx.stx_mask & STATX_BTIME) ? static_cast<int64_t>(sx.stx_btime.tv_sec) : -1;
  r.is_dir = S_ISDIR(sx.stx_mode);
  return query_info(r, out);
}

APIRET set_info(const resolved_path& r, const FILESTATUS3& in) {
  if (!r.exists) return missing_error(r);
  // What this changes is read anew by the next query, whatever the
  // resolution it is given.
  struct forget_read {
    ~forget_read() { last_read.ctime_ns = -1; }
  } forget;
  entry_access a(r);
  auto unreachable = [&r]() {
    return errno == ENOENT || errno == ENOTDIR ? missing_error(r) : error_from_errno(errno);
  };
  struct stat st = r.st;
  // The attribute there is read only when something depends on it: a
  // stamp this call leaves as it is (a zero pair), or, further down,
  // whether to write a record that says nothing the host does not.
  info_blob old_raw;
  stored_info old_kept;
  bool had_kept = false;
  bool read_old = pair_is_zero(in.fdateCreation, in.ftimeCreation) ||
                  pair_is_zero(in.fdateLastAccess, in.ftimeLastAccess) ||
                  pair_is_zero(in.fdateLastWrite, in.ftimeLastWrite);
  if (read_old && !read_stored(a, r.st, old_raw, old_kept, had_kept)) return unreachable();
  FILESTATUS3 now;
  fill_info(st, r.birth_sec, had_kept, old_kept, now);

  // A zero date and time pair leaves that stamp as it is.
  FILESTATUS3 want = now;
  if (!pair_is_zero(in.fdateCreation, in.ftimeCreation)) {
    want.fdateCreation = in.fdateCreation;
    want.ftimeCreation = in.ftimeCreation;
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  time_t t;
  if (!pair_is_zero(in.fdateLastAccess, in.ftimeLastAccess)) {
    want.fdateLastAccess = in.fdateLastAccess;
    want.ftimeLastAccess = in.ftimeLastAccess;
    if (from_stamp(in.fdateLastAccess, in.ftimeLastAccess, t)) times[0] = {t, 0};
  }
  if (!pair_is_zero(in.fdateLastWrite, in.ftimeLastWrite)) {
    want.fdateLastWrite = in.fdateLastWrite;
    want.ftimeLastWrite = in.ftimeLastWrite;
    if (from_stamp(in.fdateLastWrite, in.ftimeLastWrite, t)) times[1] = {t, 0};
  }
  if (times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) {
    if (a.set_times(times) != 0) return unreachable();
    // With both times set on a file system that keeps them exactly, the
    // entry now holds them: nothing to read back. Times past 2038 may be
    // clamped to what the inode can hold, so they are always read back.
    auto plain = [](const struct timespec& ts) { return ts.tv_sec >= 0 && ts.tv_sec <= INT32_MAX; };
    const bool both =
        times[0].tv_nsec != UTIME_OMIT && times[1].tv_nsec != UTIME_OMIT && plain(times[0]) && plain(times[1]);
    if (both && time_devices().known(st.st_dev) == 1) {
      st.st_atim = times[0];
      st.st_mtim = times[1];
    } else {
      const dev_t dev = st.st_dev;
      if (a.stat(st) != 0) return unreachable();
      if (both) time_devices().learn(dev, same_time(st.st_atim, times[0]) && same_time(st.st_mtim, times[1]));
    }
    note_dir_times(r, st);
  }

  stored_info kept;
  kept.attributes = static_cast<UCHAR>(in.attrFile & kept_attributes);
  kept.has = has_creation | has_access | has_write;
  kept.stamp[0] = pack_date(want.fdateCreation);
  kept.stamp[1] = pack_time(want.ftimeCreation);
  kept.stamp[2] = pack_date(want.fdateLastAccess);
  kept.stamp[3] = pack_time(want.ftimeLastAccess);
  kept.stamp[4] = pack_date(want.fdateLastWrite);
  kept.stamp[5] = pack_time(want.ftimeLastWrite);
  kept.mtime_ns = nanoseconds(st.st_mtim);
  kept.atime_ns = nanoseconds(st.st_atim);
  info_blob raw = encode_stored(kept);

  // The attribute is written only when it says something new: it differs
  // from the one there, or (with none there) from what the host alone gives.
  // A record that differs from what the host alone gives is written in
  // either case (again, when it is the one there); the one there is read
  // now if that was left till now and the decision hangs on it.
  FILESTATUS3 host_only;
  fill_info(st, r.birth_sec, false, kept, host_only);
  const bool beyond_host =
      (kept.attributes & (FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED)) != 0 ||
      (S_ISDIR(st.st_mode) && (kept.attributes & FILE_READONLY)) ||
      !same_pair(want.fdateCreation, want.ftimeCreation, host_only.fdateCreation, host_only.ftimeCreation) ||
      !same_pair(want.fdateLastAccess, want.ftimeLastAccess, host_only.fdateLastAccess, host_only.ftimeLastAccess) ||
      !same_pair(want.fdateLastWrite, want.ftimeLastWrite, host_only.fdateLastWrite, host_only.ftimeLastWrite);
  if (!read_old && !beyond_host && !read_stored(a, r.st, old_raw, old_kept, had_kept)) return unreachable();
  const bool write = had_kept ? raw != old_raw : beyond_host;

  // Read-only of a file is the host's write bit; user attributes need
  // write access, so the bit is set last.
  mode_t mode = st.st_mode & 07777;
  mode_t final_mode = mode;
  if (!S_ISDIR(st.st_mode)) {
    final_mode = (in.attrFile & FILE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  }
  int err = 0;
  if (write) {
    if (!(mode & S_IWUSR) && a.chmod(mode | S_IWUSR) != 0) return error_from_errno(errno);
    err = write_stored(a, raw);
    if ((!(mode & S_IWUSR) || final_mode != mode) && a.chmod(final_mode) != 0 && !err) err = errno;
  } else if (final_mode != mode && a.chmod(final_mode) != 0) {
    err = errno;
  }
  return err ? error_from_errno(err) : NO_ERROR;
}

bool is_read_only(const resolved_path& r) {
  if (!r.exists) return false;
  if (!r.is_dir) return !(r.st.st_mode & S_IWUSR);
  FILESTATUS3 info;
  return query_info(r, info) == NO_ERROR && (info.attrFile & FILE_READONLY);
}

bool is_current_dir(const resolved_path& r) {
  if (r.drive < 1 || r.os2.size() < 3) return false;
  auto guard = lock_machine();
  return fold(state().current_dir[r.drive - 1]) == fold(r.os2.substr(3));
}

namespace {

// Copies a file of the machine through a temporary beside the
// destination, then renames it into place, so a program running from the
// destination keeps its image. Only a regular file is read or replaced.
APIRET copy_file(const resolved_path& from, const resolved_path& to) {
  unique_fd in(open_file_entry(from, O_RDONLY));
  if (!in) return error_from_errno(errno);
  if (!to.dir) return ERROR_PATH_NOT_FOUND;
  if (to.exists && !S_ISREG(to.st.st_mode)) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return error_from_errno(errno);
  std::string temp;
  unique_fd out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".os2-replace-%08x", unpredictable_number());
    temp = to.name + suffix;
    out.reset(::openat(to.dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno != EEXIST) return error_from_errno(errno);
  }
  if (!out) return ERROR_ACCESS_DENIED;
  char buf[65536];
  ssize_t n;
  int err = 0;
  while ((n = ::read(in.get(), buf, sizeof buf)) > 0) {
    if (::write(out.get(), buf, static_cast<size_t>(n)) != n) {
      err = errno ? errno : ENOSPC;
      break;
    }
  }
  if (n < 0) err = errno;
  ::fchmod(out.get(), st.st_mode & 07777);
  if (::close(out.release()) != 0 && !err) err = errno;
  if (!err && ::renameat(to.dir.get(), temp.c_str(), to.dir.get(), to.name.c_str()) != 0) err = errno;
  if (err) ::unlinkat(to.dir.get(), temp.c_str(), 0);
  if (!err) note_created(to, to.name);
  return error_from_errno(err);
}

}  // namespace

}  // namespace os2cp

using namespace os2cp;

// ---------------------------------------------------------------------------
// File information

namespace {

APIRET query_full_name(PCSZ path, PVOID out, ULONG size) {
  if (!out) return ERROR_INVALID_PARAMETER;
  resolved_path r;
  if (APIRET rc = resolve_path(path, r)) return rc;
  const std::string full = r.os2.size() < 3 ? r.os2 + "\\" : r.os2;
  if (full.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return NO_ERROR;
}

}  // namespace

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  if (ulInfoLevel == FIL_QUERYFULLNAME) return query_full_name(pszPathName, pInfoBuf, cbInfoBuf);
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (!pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  resolved_path r;
  if (APIRET rc = resolve_path(pszPathName, r)) return rc;
  if (!r.exists) return missing_error(r);
  FILESTATUS3 info;
  if (APIRET rc = query_info(r, info)) return rc;
  std::memcpy(pInfoBuf, &info, sizeof info);
  return NO_ERROR;
}

APIRET DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf, ULONG /*flOptions*/) {
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (!pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  resolved_path r;
  if (APIRET rc = resolve_path(pszPathName, r)) return rc;
  if (!r.exists) return missing_error(r);
  if (!r.is_dir && !S_ISREG(r.st.st_mode)) return ERROR_ACCESS_DENIED;  // a FIFO, socket or device stays as it is
  FILESTATUS3 info;
  std::memcpy(&info, pInfoBuf, sizeof info);
  return set_info(r, info);
}

APIRET DosReplaceModule(PCSZ pszOldModule, PCSZ pszNewModule, PCSZ pszBackupModule) {
  if (!pszOldModule) return ERROR_INVALID_PARAMETER;
  resolved_path old_module;
  if (APIRET rc = resolve_path(pszOldModule, old_module)) return rc;
  if (!old_module.exists) return missing_error(old_module);
  if (old_module.is_dir) return ERROR_ACCESS_DENIED;
  // The host holds no lock on a running program's file: releasing it
  // leaves nothing to do.
  if (!pszNewModule) return NO_ERROR;
  resolved_path new_module;
  if (APIRET rc = resolve_path(pszNewModule, new_module)) return rc;
  if (!new_module.exists) return missing_error(new_module);
  if (new_module.is_dir) return ERROR_ACCESS_DENIED;
  if (pszBackupModule) {
    resolved_path backup;
    if (APIRET rc = resolve_path(pszBackupModule, backup)) return rc;
    if (backup.is_dir) return ERROR_ACCESS_DENIED;
    if (!backup.parent_exists) return ERROR_PATH_NOT_FOUND;
    if (APIRET rc = copy_file(old_module, backup)) return rc;
  }
  return copy_file(new_module, old_module);
}

// ---------------------------------------------------------------------------
// Files and directories

void os2cp::file_change_done() {
  static std::atomic<long> changes{0};
  const char* limit = std::getenv("OS2_TEST_KILL_AFTER_FILE_OPS");
  if (!limit || !*limit) return;
  if (changes.fetch_add(1) + 1 >= std::atol(limit)) ::kill(::getpid(), SIGKILL);
}

APIRET DosCopy(PCSZ pszOld, PCSZ pszNew, ULONG ulOptions) {
  if (ulOptions & DCPY_APPEND) return ERROR_INVALID_PARAMETER;
  resolved_path from, to;
  if (APIRET rc = resolve_path(pszOld, from)) return rc;
  if (APIRET rc = resolve_path(pszNew, to)) return rc;
  if (!from.exists) return missing_error(from);
  if (from.is_dir || to.is_dir || to.is_root) return ERROR_ACCESS_DENIED;
  if (!to.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (to.exists && (!(ulOptions & DCPY_EXISTING) || is_read_only(to))) return ERROR_ACCESS_DENIED;
  APIRET rc = copy_file(from, to);
  if (rc == NO_ERROR) file_change_done();
  return rc;
}

APIRET DosDelete(PCSZ pszFile) {
  resolved_path r;
  if (APIRET rc = resolve_path(pszFile, r)) return rc;
  if (!r.exists) return missing_error(r);
  // Only a regular file goes: a FIFO, socket or device is no file of OS/2's.
  if (r.is_dir || !S_ISREG(r.st.st_mode) || is_read_only(r)) return ERROR_ACCESS_DENIED;
  if (::unlinkat(r.dir.get(), r.name.c_str(), 0) != 0) return error_from_errno(errno);
  note_removed(r);
  file_change_done();
  return NO_ERROR;
}

APIRET DosMove(PCSZ pszOld, PCSZ pszNew) {
  resolved_path from, to;
  if (APIRET rc = resolve_path(pszOld, from)) return rc;
  if (APIRET rc = resolve_path(pszNew, to)) return rc;
  if (!from.exists) return missing_error(from);
  if (from.is_root || to.is_root) return ERROR_ACCESS_DENIED;
  if (from.drive != to.drive) return ERROR_NOT_SAME_DEVICE;
  if (!to.parent_exists) return ERROR_PATH_NOT_FOUND;
  std::string target = to.name;
  if (to.exists) {
    // Only a change of case may name an existing entry: the entry itself.
    if (from.st.st_dev != to.st.st_dev || from.st.st_ino != to.st.st_ino) return ERROR_ACCESS_DENIED;
    target = to.leaf;
    if (from.rel == to.rel.substr(0, to.rel.rfind('/') + 1) + target) return NO_ERROR;
    if (::renameat(from.dir.get(), from.name.c_str(), to.dir.get(), target.c_str()) != 0)
      return error_from_errno(errno);
  } else {
    // Never over an entry made since the resolution.
    int rc = ::renameat2(from.dir.get(), from.name.c_str(), to.dir.get(), target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL && !from.is_dir)  // a file system without the flag
      rc = ::renameat(from.dir.get(), from.name.c_str(), to.dir.get(), target.c_str());
    if (rc != 0) return error_from_errno(errno);
  }
  note_removed(from);
  note_created(to, target);
  file_change_done();
  return NO_ERROR;
}

APIRET os2cp::replace_file(const char* from_path, const char* to_path) {
  resolved_path from, to;
  if (APIRET rc = resolve_path(from_path, from)) return rc;
  if (APIRET rc = resolve_path(to_path, to)) return rc;
  if (!from.exists) return missing_error(from);
  if (from.drive != to.drive) return ERROR_NOT_SAME_DEVICE;
  if (!to.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (!S_ISREG(from.st.st_mode) || (to.exists && (!S_ISREG(to.st.st_mode) || is_read_only(to))))
    return ERROR_ACCESS_DENIED;
  const std::string target = to.exists ? to.name : to.leaf;
  if (::renameat(from.dir.get(), from.name.c_str(), to.dir.get(), target.c_str()) != 0) return error_from_errno(errno);
  note_removed(from);
  note_created(to, target);
  file_change_done();
  return NO_ERROR;
}

APIRET DosCreateDir(PCSZ pszDirName, EAOP2* /*peaop2*/) {
  resolved_path r;
  if (APIRET rc = resolve_path(pszDirName, r)) return rc;
  if (r.exists || r.is_root) return ERROR_ACCESS_DENIED;
  if (!r.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (::mkdirat(r.dir.get(), r.name.c_str(), 0777) != 0) return error_from_errno(errno);
  note_created(r, r.name);
  note_made_dir(r);
  file_change_done();
  return NO_ERROR;
}

APIRET DosDeleteDir(PCSZ pszDir) {
  resolved_path r;
  if (APIRET rc = resolve_path(pszDir, r)) return rc;
  if (!r.exists || !r.is_dir) return ERROR_PATH_NOT_FOUND;
  if (r.is_root) return ERROR_ACCESS_DENIED;
  if (is_current_dir(r)) return ERROR_CURRENT_DIRECTORY;
  if (::unlinkat(r.dir.get(), r.name.c_str(), AT_REMOVEDIR) != 0) {
    return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : error_from_errno(errno);
  }
  note_removed(r);
  return NO_ERROR;
}

// ---------------------------------------------------------------------------
// Current drive and directory

APIRET DosSetDefaultDisk(ULONG disknum) {
  std::string host;
  if (disknum < 1 || disknum > drive_count) return ERROR_INVALID_DRIVE;
  if (APIRET rc = drive_folder(static_cast<int>(disknum), host)) return rc;
  auto guard = lock_machine();
  state().current_drive = static_cast<int>(disknum);
  return NO_ERROR;
}

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
  if (!pdisknum || !plogical) return ERROR_INVALID_PARAMETER;
  ULONG map = 0;
  std::string host;
  for (int d = 1; d <= drive_count; ++d) {
    if (drive_folder(d, host) == NO_ERROR) map |= 1u << (d - 1);
  }
  auto guard = lock_machine();
  *pdisknum = static_cast<ULONG>(state().current_drive);
  *plogical = map;
  return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
  resolved_path r;
  if (APIRET rc = resolve_path(pszDir, r)) return rc;
  if (!r.exists || !r.is_dir) return ERROR_PATH_NOT_FOUND;
  auto guard = lock_machine();
  state().current_dir[r.drive - 1] = r.os2.substr(3);
  return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
  if (!pcbBuf) return ERROR_INVALID_PARAMETER;
  std::string dir;
  {
    auto guard = lock_machine();
    if (disknum == 0) disknum = static_cast<ULONG>(state().current_drive);
    if (disknum > drive_count) return ERROR_INVALID_DRIVE;
    dir = state().current_dir[disknum - 1];
  }
  std::string host;
  if (!drive_known(static_cast<int>(disknum))) {
    if (APIRET rc = drive_folder(static_cast<int>(disknum), host)) return rc;
  }
  ULONG need = static_cast<ULONG>(dir.size() + 1);
  if (!pBuf || *pcbBuf < need) {
    *pcbBuf = need;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, dir.c_str(), need);
  return NO_ERROR;
}
