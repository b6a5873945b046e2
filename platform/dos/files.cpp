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
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace os2cp {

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
void to_stamp(time_t t, FDATE& date, FTIME& time) {
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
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

bool from_stamp(const FDATE& date, const FTIME& time, time_t& out) {
  struct tm tm = {};
  tm.tm_year = date.year + 80;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = time.hours;
  tm.tm_min = time.minutes;
  tm.tm_sec = time.twosecs * 2;
  tm.tm_isdst = -1;
  out = mktime(&tm);
  return out != static_cast<time_t>(-1);
}

int64_t nanoseconds(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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

bool read_stored(const std::string& host, stored_info& out) {
  unsigned char buf[info_size];
  ssize_t n = ::getxattr(host.c_str(), info_name, buf, sizeof buf);
  if (n != static_cast<ssize_t>(info_size) || buf[0] != 1) return false;
  out.attributes = buf[1];
  out.has = buf[2];
  for (int i = 0; i < 6; ++i) out.stamp[i] = get16(buf + 4 + 2 * i);
  out.mtime_ns = get64(buf + 16);
  out.atime_ns = get64(buf + 24);
  return true;
}

int write_stored(const std::string& host, const stored_info& in) {
  unsigned char buf[info_size] = {};
  buf[0] = 1;
  buf[1] = in.attributes;
  buf[2] = in.has;
  for (int i = 0; i < 6; ++i) put16(buf + 4 + 2 * i, in.stamp[i]);
  put64(buf + 16, in.mtime_ns);
  put64(buf + 24, in.atime_ns);
  if (::setxattr(host.c_str(), info_name, buf, sizeof buf, 0) == 0) return 0;
  // A file system without user attributes keeps the host times alone.
  return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
}

time_t creation_time(const std::string& host, const struct stat& st) {
  struct statx sx;
  if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return static_cast<time_t>(sx.stx_btime.tv_sec);
  return st.st_mtim.tv_sec;
}

bool pair_is_zero(const FDATE& d, const FTIME& t) { return pack_date(d) == 0 && pack_time(t) == 0; }

APIRET stat_error(const resolved_path& r) {
  return errno == ENOENT || errno == ENOTDIR ? missing_error(r) : error_from_errno(errno);
}

}  // namespace

APIRET query_info(const resolved_path& r, FILESTATUS3& out) {
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return stat_error(r);
  stored_info kept;
  bool has_kept = read_stored(r.host, kept);
  out = FILESTATUS3{};

  if (has_kept && (kept.has & has_creation)) {
    out.fdateCreation = unpack_date(kept.stamp[0]);
    out.ftimeCreation = unpack_time(kept.stamp[1]);
  } else {
    to_stamp(creation_time(r.host, st), out.fdateCreation, out.ftimeCreation);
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
  return NO_ERROR;
}

APIRET set_info(const resolved_path& r, const FILESTATUS3& in) {
  FILESTATUS3 now;
  if (APIRET rc = query_info(r, now)) return rc;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return stat_error(r);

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
  if (::utimensat(AT_FDCWD, r.host.c_str(), times, 0) != 0) return error_from_errno(errno);
  if (::stat(r.host.c_str(), &st) != 0) return stat_error(r);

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

  // Read-only of a file is the host's write bit; user attributes need
  // write access, so the bit is set last.
  mode_t mode = st.st_mode & 07777;
  mode_t final_mode = mode;
  if (!S_ISDIR(st.st_mode)) {
    final_mode = (in.attrFile & FILE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  }
  if (!(mode & S_IWUSR) && ::chmod(r.host.c_str(), mode | S_IWUSR) != 0) return error_from_errno(errno);
  int err = write_stored(r.host, kept);
  if (::chmod(r.host.c_str(), final_mode) != 0 && !err) err = errno;
  return err ? error_from_errno(err) : NO_ERROR;
}

bool is_read_only(const resolved_path& r) {
  FILESTATUS3 info;
  return query_info(r, info) == NO_ERROR && (info.attrFile & FILE_READONLY);
}

bool is_current_dir(const resolved_path& r) {
  if (r.drive < 1 || r.os2.size() < 3) return false;
  auto guard = lock_machine();
  return strcasecmp(state().current_dir[r.drive - 1].c_str(), r.os2.c_str() + 3) == 0;
}

namespace {

// Copies a host file through a temporary beside the destination, then
// renames it into place, so a program running from dest keeps its image.
APIRET copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error_from_errno(errno);
  struct stat st;
  ::fstat(in, &st);
  std::string temp = to + ".os2-replace-XXXXXX";
  int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return error_from_errno(e);
  }
  char buf[65536];
  ssize_t n;
  int err = 0;
  while ((n = ::read(in, buf, sizeof buf)) > 0) {
    if (::write(out, buf, static_cast<size_t>(n)) != n) {
      err = errno ? errno : ENOSPC;
      break;
    }
  }
  if (n < 0) err = errno;
  ::close(in);
  ::fchmod(out, st.st_mode & 07777);
  if (::close(out) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), to.c_str()) != 0) err = errno;
  if (err) ::unlink(temp.c_str());
  if (!err) note_created(to);
  return error_from_errno(err);
}

}  // namespace

}  // namespace os2cp

using namespace os2cp;

// ---------------------------------------------------------------------------
// File information

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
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

APIRET DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                      ULONG /*flOptions*/) {
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (!pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  resolved_path r;
  if (APIRET rc = resolve_path(pszPathName, r)) return rc;
  if (!r.exists) return missing_error(r);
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
    if (APIRET rc = copy_file(old_module.host, backup.host)) return rc;
  }
  return copy_file(new_module.host, old_module.host);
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
  APIRET rc = copy_file(from.host, to.host);
  if (rc == NO_ERROR) file_change_done();
  return rc;
}

APIRET DosDelete(PCSZ pszFile) {
  resolved_path r;
  if (APIRET rc = resolve_path(pszFile, r)) return rc;
  if (!r.exists) return missing_error(r);
  if (r.is_dir || is_read_only(r)) return ERROR_ACCESS_DENIED;
  if (::unlink(r.host.c_str()) != 0) return error_from_errno(errno);
  note_removed(r.host);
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
  std::string target = to.host;
  if (to.exists) {
    // Only a change of case may name an existing entry: the entry itself.
    struct stat a, b;
    if (::stat(from.host.c_str(), &a) != 0 || ::stat(to.host.c_str(), &b) != 0 ||
        a.st_dev != b.st_dev || a.st_ino != b.st_ino)
      return ERROR_ACCESS_DENIED;
    target = to.host.substr(0, to.host.rfind('/') + 1) + to.leaf;
    if (target == from.host) return NO_ERROR;
  }
  if (::rename(from.host.c_str(), target.c_str()) != 0) return error_from_errno(errno);
  note_removed(from.host);
  note_created(target);
  file_change_done();
  return NO_ERROR;
}

APIRET DosCreateDir(PCSZ pszDirName, EAOP2* /*peaop2*/) {
  resolved_path r;
  if (APIRET rc = resolve_path(pszDirName, r)) return rc;
  if (r.exists || r.is_root) return ERROR_ACCESS_DENIED;
  if (!r.parent_exists) return ERROR_PATH_NOT_FOUND;
  if (::mkdir(r.host.c_str(), 0777) != 0) return error_from_errno(errno);
  note_created(r.host);
  file_change_done();
  return NO_ERROR;
}

APIRET DosDeleteDir(PCSZ pszDir) {
  resolved_path r;
  if (APIRET rc = resolve_path(pszDir, r)) return rc;
  if (!r.exists || !r.is_dir) return ERROR_PATH_NOT_FOUND;
  if (r.is_root) return ERROR_ACCESS_DENIED;
  if (is_current_dir(r)) return ERROR_CURRENT_DIRECTORY;
  if (::rmdir(r.host.c_str()) != 0) {
    return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : error_from_errno(errno);
  }
  note_removed(r.host);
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

APIRET DosQueryCurrentDir(ULONG disknum, PCHAR pBuf, PULONG pcbBuf) {
  if (!pcbBuf) return ERROR_INVALID_PARAMETER;
  std::string dir;
  {
    auto guard = lock_machine();
    if (disknum == 0) disknum = static_cast<ULONG>(state().current_drive);
    if (disknum > drive_count) return ERROR_INVALID_DRIVE;
    dir = state().current_dir[disknum - 1];
  }
  std::string host;
  if (APIRET rc = drive_folder(static_cast<int>(disknum), host)) return rc;
  ULONG need = static_cast<ULONG>(dir.size() + 1);
  if (!pBuf || *pcbBuf < need) {
    *pcbBuf = need;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(pBuf, dir.c_str(), need);
  return NO_ERROR;
}
