// The emulated machine: its folder, drives, current drive and directories,
// and the mapping of OS/2 paths onto host paths inside it.
#include "codepage.h"
#include "state.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace os2cp {

platform_state& state() {
  static platform_state instance;
  return instance;
}

// ---------------------------------------------------------------------------
// Environment

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

bool make_dirs(const std::string& path) {
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) part += path[i];
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute form of a host path without "." and ".." parts, taken
// against the working directory of the moment: later changes of the
// working directory do not move the machine.
std::string absolute(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    full = std::string(cwd) + "/" + full;
  }
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= full.size(); ++i) {
    if (i == full.size() || full[i] == '/') {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += full[i];
    }
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

}  // namespace

void unique_fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void set_machine_locked(platform_state& st, const std::string& folder) {
  st.machine = absolute(folder);
  auto root = std::make_shared<machine_root>();
  root->path = st.machine;
  // The folder itself may be a link: the user chose it. Links inside it
  // are never followed.
  root->fd.reset(::open(st.machine.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  st.root = root->fd ? std::shared_ptr<const machine_root>(std::move(root)) : nullptr;
  std::lock_guard<std::mutex> guard(st.dir_lock);
  st.dirs.clear();
  st.dir_names.clear();
}

bool populate_boot_drive(const std::string& drive_folder, bool config_sys) {
  if (!make_dirs(drive_folder + "/OS2/INSTALL") || !make_dirs(drive_folder + "/OS2/DLL")) return false;
  if (!config_sys) return true;
  std::string file = drive_folder + "/CONFIG.SYS";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::string& text = default_config_sys();
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

std::string default_machine_folder() {
  std::string base;
  if (const char* xdg = env("XDG_DATA_HOME")) {
    base = xdg;
  } else {
    const char* home = env("HOME");
    if (!home) {
      struct passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/share";
  }
  std::string folder = base + "/os2-installer/machine";
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    // First use: a machine with a boot drive C: holding an OS/2 system.
    if (make_dirs(folder + "/C")) populate_boot_drive(folder + "/C", true);
  }
  return folder;
}

void load_machine_locked(platform_state& st) {
  const char* m = env("OS2_MACHINE");
  set_machine_locked(st, m ? std::string(m) : default_machine_folder());
  load_settings_locked(st);
}

void load_settings_locked(platform_state& st) {
  st.boot_drive = 'C';
  if (const char* b = env("OS2_BOOT_DRIVE")) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(b[0])));
    if (c >= 'A' && c <= 'Z' && (b[1] == 0 || (b[1] == ':' && b[2] == 0))) st.boot_drive = c;
  }
  const char* dev = env("OS2_DOS_DEVICE");
  st.dos_device = !(dev && strcasecmp(dev, "absent") == 0);
  if (!codepage::read_setting())
    std::fprintf(stderr, "OS2_CODEPAGE=%s names no code page of the machine: %u is used\n", env("OS2_CODEPAGE"),
                 codepage::machine_page());

  for (int i = 0; i < drive_count; ++i) {
    st.free_kb[i] = st.preset_free_kb[i];
    std::string name = std::string("OS2_FREE_KB_") + static_cast<char>('A' + i);
    const char* v = env(name.c_str());
    if (!v) continue;
    char* end = nullptr;
    errno = 0;
    unsigned long long kb = std::strtoull(v, &end, 10);
    if (errno == 0 && end && *end == 0 && v[0] != '-' && kb <= INT64_MAX) st.free_kb[i] = static_cast<int64_t>(kb);
  }

  st.current_drive = st.boot_drive - 'A' + 1;
  for (auto& d : st.current_dir) d.clear();
  st.hard_errors = true;
  st.exceptions = true;
  st.ready = true;
}

bool preset_free_kb(char letter, int64_t kb) {
  const int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (i < 0 || i >= drive_count || kb < 0) return false;
  if (env((std::string("OS2_FREE_KB_") + static_cast<char>('A' + i)).c_str())) return false;
  auto guard = lock_machine();
  state().preset_free_kb[i] = kb;
  state().free_kb[i] = kb;
  return true;
}

int64_t reported_free_kb(char letter) {
  const int i = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  FSALLOCATE a;
  if (i < 0 || i >= drive_count || DosQueryFSInfo(ULONG(i + 1), FSIL_ALLOC, &a, sizeof a) != NO_ERROR) return -1;
  return static_cast<int64_t>(uint64_t(a.cUnitAvail) * a.cSectorUnit * a.cbSector / 1024);
}

std::unique_lock<std::mutex> lock_machine() {
  platform_state& st = state();
  std::unique_lock<std::mutex> guard(st.lock);
  if (!st.ready) load_machine_locked(st);
  return guard;
}

// ---------------------------------------------------------------------------
// Errors

APIRET error_from_errno(int e) {
  switch (e) {
    case 0:
      return NO_ERROR;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
      return ERROR_PATH_BUSY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

int errno_from_error(APIRET rc) {
  switch (rc) {
    case NO_ERROR:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_OPEN_FAILED:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_PATH_BUSY:
      return EBUSY;
    default:
      return EINVAL;
  }
}

// ---------------------------------------------------------------------------
// Paths
//
// Every path of the machine is opened relative to the machine folder's
// handle without following a link: with openat2 (RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS) where the kernel has it, else one component at a
// time with O_NOFOLLOW. A link anywhere in the machine is refused, so a
// directory swapped for a link while an operation runs leads nowhere.
// Names match ignoring case; the host names of directories resolved
// before are kept, and one that no longer opens is looked up again.

bool ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// What names are matched by: an OS/2 name in the code page's upper case
// (HPFS takes "m\x81ll" and "M\x9ALL" in 850, müll and MÜLL, as one name).
std::string fold(const std::string& os2) {
  std::string out = os2;
  codepage::upper_in_place(out, codepage::machine_page());
  return out;
}

// The OS/2 name of a host entry: a UTF-8 name in the machine's code page,
// a name that is not UTF-8 (a machine of older versions, which kept the
// OS/2 bytes) as its bytes, and "" for a UTF-8 name with a character the
// code page lacks: such an entry has no OS/2 name.
std::string os2_name(const std::string& host) {
  if (ascii(host) || !codepage::is_utf8(host)) return host;
  std::string os2;
  return codepage::from_utf8(host, os2) ? os2 : std::string();
}

// The host name of an OS/2 name: its characters in UTF-8.
std::string host_name(const std::string& os2) { return ascii(os2) ? os2 : codepage::to_utf8(os2); }

// The key of a host entry's name in a listing ("" when it has no OS/2 name).
std::string key_of_host(const std::string& host) {
  const std::string os2 = os2_name(host);
  return os2.empty() ? os2 : fold(os2);
}

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Characters no HPFS name may hold (wildcards are not names either).
bool valid_component(const std::string& c) {
  for (unsigned char ch : c) {
    if (ch < 0x20 || std::strchr("<>:\"|?*", ch)) return false;
  }
  return true;
}

int64_t mtime_ns(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool listing_matches(const dir_listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime_ns == mtime_ns(st);
}

// The exact name wins; among several others the smallest, so the choice
// does not depend on the host's directory order.
std::string pick(const std::vector<std::string>& names) {
  std::string best;
  for (const std::string& n : names) {
    if (best.empty() || n < best) best = n;
  }
  return best;
}

constexpr size_t max_listings = 256;
constexpr size_t max_dir_names = 64;  // each holds a descriptor

std::atomic<bool> forced_walk{false};
std::atomic<bool> no_openat2{false};

int openat2_beneath(int root, const char* rel, int flags) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, root, rel, &how, sizeof how));
}

// Opens rel, on-disk names below the machine folder separated by "/", as
// an O_PATH directory handle, never through a link.
int open_dir_beneath(int root, const std::string& rel) {
  constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  if (!forced_walk.load(std::memory_order_relaxed) && !no_openat2.load(std::memory_order_relaxed)) {
    int fd = openat2_beneath(root, rel.c_str(), flags);
    // No openat2 (ENOSYS), one that a seccomp filter refuses (EPERM), or
    // one without these resolve flags (EINVAL, E2BIG): the walk from now on.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG)) return fd;
    no_openat2.store(true, std::memory_order_relaxed);
  }
  unique_fd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!dir) return -1;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    int next = ::openat(dir.get(), part.c_str(), flags | O_NOFOLLOW);
    if (next < 0) return -1;
    dir.reset(next);
    start = end + 1;
  }
  return dir.release();
}

}  // namespace

bool stat_at(int dir, const char* name, struct stat& st, int64_t& birth) {
  struct statx sx;
  if (::statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  st = {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  st.st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
  st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  st.st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
  birth = (sx.stx_mask & STATX_BTIME) ? static_cast<int64_t>(sx.stx_btime.tv_sec) : -1;
  return true;
}

namespace {

// The entry of the open directory dir (rel below the root) whose name
// equals name ignoring case, with its lstat; "" when there is none.
// removed (when given) is set when the directory itself has been removed.
std::string find_entry(int dir, const std::string& rel, const std::string& name, struct stat& st, int64_t& birth,
                       bool* removed = nullptr) {
  std::string key = fold(name);
  platform_state& ps = state();
  // A name the directory's listing lacks, while the listing is current, is
  // not there: one fstat of the directory answers (a file about to be
  // made). The listing's time was read by an fstat too, and on file systems
  // with fine-grained stamps (Linux 6.13) a change after such a read always
  // moves the time, so another program's new entry is seen.
  // While the platform's own creates there are under way (another thread's
  // file of another name), a time that moved is theirs: their names are
  // noted as they end.
  dir_listing known_listing;
  bool absent = false;
  {
    std::lock_guard<std::mutex> guard(ps.dir_lock);
    auto it = ps.dirs.find(rel);
    if (it != ps.dirs.end() && !it->second.names.count(key)) {
      absent = true;
      known_listing.dev = it->second.dev;
      known_listing.ino = it->second.ino;
      known_listing.mtime_ns = it->second.mtime_ns;
      known_listing.creating = it->second.creating;
    }
  }
  struct stat ds;
  if (absent && ::fstat(dir, &ds) == 0) {
    if (ds.st_nlink == 0) {
      if (removed) *removed = true;
      return {};
    }
    if (listing_matches(known_listing, ds)) return {};
    if (known_listing.creating > 0 && known_listing.dev == ds.st_dev && known_listing.ino == ds.st_ino) return {};
  }
  const std::string exact = host_name(name);
  if (stat_at(dir, exact.c_str(), st, birth)) return exact;
  if (errno != ENOENT) return {};
  if (::fstat(dir, &ds) != 0) return {};
  if (ds.st_nlink == 0) {
    if (removed) *removed = true;
    return {};
  }
  std::string match;
  bool known = false;
  {
    std::lock_guard<std::mutex> guard(ps.dir_lock);
    auto it = ps.dirs.find(rel);
    if (it != ps.dirs.end() && listing_matches(it->second, ds)) {
      auto found = it->second.names.find(key);
      if (found != it->second.names.end()) match = pick(found->second);
      known = true;
    }
  }
  if (!known) {
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
      if (fd >= 0) ::close(fd);
      return {};
    }
    dir_listing listing;
    listing.dev = ds.st_dev;
    listing.ino = ds.st_ino;
    listing.mtime_ns = mtime_ns(ds);
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const std::string entry_key = key_of_host(e->d_name);
      if (!entry_key.empty()) listing.names[entry_key].push_back(e->d_name);
    }
    ::closedir(d);
    auto found = listing.names.find(key);
    if (found != listing.names.end()) match = pick(found->second);
    struct stat after;
    if (::fstat(dir, &after) == 0 && listing_matches(listing, after)) {
      std::lock_guard<std::mutex> guard(ps.dir_lock);
      if (ps.dirs.size() >= max_listings) ps.dirs.clear();
      ps.dirs[rel] = std::move(listing);
    }
  }
  if (match.empty() || !stat_at(dir, match.c_str(), st, birth)) return {};
  return match;
}

// Cache key of a directory: the folded OS/2 path, "C:" for a drive's root.
std::string dir_key(int drive, const std::vector<std::string>& parts, size_t count) {
  std::string key(1, static_cast<char>('A' + drive - 1));
  key += ':';
  for (size_t i = 0; i < count; ++i) key += "\\" + fold(parts[i]);
  return key;
}

// Forgets the cached names of a directory and of everything below it.
void forget_dirs_locked(platform_state& ps, const std::string& key) {
  for (auto it = ps.dir_names.lower_bound(key);
       it != ps.dir_names.end() && it->first.compare(0, key.size(), key) == 0;) {
    if (it->first.size() == key.size() || it->first[key.size()] == '\\') {
      it = ps.dir_names.erase(it);
    } else {
      ++it;
    }
  }
}

void remember_dir(const std::string& key, const std::string& rel, const shared_dir& dir) {
  platform_state& ps = state();
  std::lock_guard<std::mutex> guard(ps.dir_lock);
  // The oldest goes; drive roots ("c:") stay, they answer drive_known.
  if (ps.dir_names.size() >= max_dir_names && !ps.dir_names.count(key)) {
    auto oldest = ps.dir_names.end();
    for (auto it = ps.dir_names.begin(); it != ps.dir_names.end(); ++it) {
      if (it->first.size() > 2 && (oldest == ps.dir_names.end() || it->second.used < oldest->second.used)) oldest = it;
    }
    if (oldest != ps.dir_names.end()) ps.dir_names.erase(oldest);
  }
  ps.dir_names[key] = cached_dir{rel, dir, ++ps.dir_clock};
}

// The host folder of a drive: "C" or "c" below the root, a directory.
APIRET find_drive(int root, int drive, std::string& name) {
  const char letters[2] = {static_cast<char>('A' + drive - 1), static_cast<char>('a' + drive - 1)};
  for (char letter : letters) {
    const char n[2] = {letter, 0};
    struct stat st;
    if (::fstatat(root, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISDIR(st.st_mode)) continue;
    name = n;
    return NO_ERROR;
  }
  // A and B are diskette drives: present, but without a medium.
  return drive <= 2 ? ERROR_NOT_READY : ERROR_INVALID_DRIVE;
}

// The machine folder's handle; a folder that could not be opened before
// (it did not exist yet) is tried again. Caller holds st.lock.
std::shared_ptr<const machine_root> root_locked(platform_state& st) {
  if (!st.root && !st.machine.empty()) {
    auto root = std::make_shared<machine_root>();
    root->path = st.machine;
    root->fd.reset(::open(st.machine.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root->fd) st.root = std::move(root);
  }
  return st.root;
}

std::shared_ptr<const machine_root> current_root() {
  auto guard = lock_machine();
  return root_locked(state());
}

APIRET no_drive(int drive) { return drive <= 2 ? ERROR_NOT_READY : ERROR_INVALID_DRIVE; }

constexpr APIRET walk_again = 0xFFFF;

// "C:\DIR\SUB" of a directory by its host names below the root, "C/DIR/SUB"
// ("C:" for the drive's folder).
std::string os2_path_of(int drive, const std::string& rel) {
  std::string os2 = std::string(1, static_cast<char>('A' + drive - 1)) + ":";
  for (size_t at = rel.find('/'); at < rel.size();) {
    const size_t end = std::min(rel.find('/', at + 1), rel.size());
    os2 += "\\" + os2_name(rel.substr(at + 1, end - at - 1));
    at = end;
  }
  return os2;
}

// One resolution of parts on drive; walk_again when a cached name no
// longer opens (it is forgotten, the caller walks once more without it).
APIRET walk(const std::shared_ptr<const machine_root>& root, int drive, const std::vector<std::string>& parts,
            bool use_cache, bool exists_only, resolved_path& out) {
  const size_t n = parts.size();
  const size_t dirs = n > 0 ? n - 1 : 0;  // directory parts above the entry
  platform_state& ps = state();
  // A directory the cache holds exists: the platform's own removals and
  // moves drop it from the cache (one that another program removes is
  // found out by the next operation in it).
  if (use_cache && exists_only && n > 0) {
    std::string rel;
    {
      std::lock_guard<std::mutex> guard(ps.dir_lock);
      auto it = ps.dir_names.find(dir_key(drive, parts, n));
      if (it != ps.dir_names.end()) {
        it->second.used = ++ps.dir_clock;
        rel = it->second.rel;
      }
    }
    if (!rel.empty()) {
      out.drive = drive;
      out.root = root;
      out.os2 = os2_path_of(drive, rel);
      out.exists = out.parent_exists = out.is_dir = true;
      out.leaf = host_name(parts.back());
      out.name = rel.substr(rel.rfind('/') + 1);
      out.rel = rel;
      out.host = root->path + "/" + rel;
      return NO_ERROR;
    }
  }
  shared_dir dir;
  std::string rel;
  size_t done = 0;
  bool have = false;
  std::string cached_key;
  // A cached directory removed since is looked up again; that shows
  // where a name is not found in it, as a removed directory holds none.
  // (One moved within the machine by another program is used where it went.)
  bool removed = false;
  auto stale = [&]() -> bool {
    if (!removed) return false;
    std::lock_guard<std::mutex> guard(ps.dir_lock);
    forget_dirs_locked(ps, cached_key);
    return true;
  };
  if (use_cache) {
    std::string key;
    {
      std::lock_guard<std::mutex> guard(ps.dir_lock);
      for (size_t k = dirs + 1; k-- > 0;) {
        key = dir_key(drive, parts, k);
        auto it = ps.dir_names.find(key);
        if (it != ps.dir_names.end()) {
          it->second.used = ++ps.dir_clock;
          rel = it->second.rel;
          dir = it->second.dir;
          done = k;
          have = true;
          break;
        }
      }
    }
    cached_key = key;
  }
  if (!have) {
    std::string name;
    if (APIRET rc = find_drive(root->fd.get(), drive, name)) return rc;
    dir = shared_dir(open_dir_beneath(root->fd.get(), name));
    if (!dir) return errno == ELOOP ? ERROR_ACCESS_DENIED : no_drive(drive);
    rel = name;
    remember_dir(dir_key(drive, parts, 0), rel, dir);
  }
  const std::string drive_name = rel.substr(0, rel.find('/'));
  out.os2 = os2_path_of(drive, rel);

  // Walk down, matching existing entries ignoring case. Once a part is
  // missing, the rest keeps the case it was given.
  bool present = true;
  struct stat st;
  int64_t birth = -1;
  for (size_t i = done; i < dirs; ++i) {
    std::string host = host_name(parts[i]);  // the on-disk name once it is found
    std::string os2 = parts[i];
    if (present) {
      std::string match = find_entry(dir.get(), rel, parts[i], st, birth, have && i == done ? &removed : nullptr);
      if (stale()) return walk_again;
      if (!match.empty()) {
        if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
        host = match;
        os2 = os2_name(match);
        int fd =
            S_ISDIR(st.st_mode) ? ::openat(dir.get(), host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (fd >= 0) {
          dir = shared_dir(fd);
          rel += "/" + host;
          out.os2 += "\\" + os2;
          remember_dir(dir_key(drive, parts, i + 1), rel, dir);
          continue;
        }
      }
      present = false;
      dir.reset();
    }
    rel += "/" + host;
    out.os2 += "\\" + os2;
  }

  out.drive = drive;
  out.root = root;
  if (n == 0) {
    out.os2 += "\\";
    out.is_root = true;
    out.parent_exists = true;
    out.name = drive_name;
    if (!stat_at(root->fd.get(), drive_name.c_str(), st, birth)) return no_drive(drive);
    out.exists = true;
    out.is_dir = true;
    out.st = st;
    out.birth_sec = birth;
    out.dir = shared_dir(::fcntl(root->fd.get(), F_DUPFD_CLOEXEC, 0));
  } else {
    out.leaf = host_name(parts.back());
    out.parent_exists = present;
    out.name = out.leaf;
    if (present) {
      std::string match =
          find_entry(dir.get(), rel, parts.back(), st, birth, have && done == dirs ? &removed : nullptr);
      if (stale()) return walk_again;
      if (!match.empty()) {
        if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
        out.name = match;
        out.exists = true;
        out.is_dir = S_ISDIR(st.st_mode);
        out.st = st;
        out.birth_sec = birth;
      }
    }
    rel += "/" + out.name;
    out.os2 += "\\" + (out.exists ? os2_name(out.name) : parts.back());
    out.dir = std::move(dir);
  }
  out.rel = rel;
  out.host = root->path + "/" + rel;
  return NO_ERROR;
}

// Applies a change the platform made in a directory to its listing.
void note_change(const resolved_path& r, const std::string& name, bool created) {
  if (!r.dir || r.is_root) return;
  std::string dir_rel = r.rel.substr(0, r.rel.rfind('/'));
  struct stat ds;
  bool have = ::fstat(r.dir.get(), &ds) == 0;
  platform_state& ps = state();
  std::lock_guard<std::mutex> guard(ps.dir_lock);
  if (!created && r.is_dir) forget_dirs_locked(ps, fold(r.os2));
  auto it = ps.dirs.find(dir_rel);
  if (it == ps.dirs.end()) return;
  dir_listing& l = it->second;
  if (!have || l.dev != ds.st_dev || l.ino != ds.st_ino) {
    ps.dirs.erase(it);
    return;
  }
  // Creates that overlap are noted in any order: the latest time stands.
  const bool overlapping = created && l.creating > 0;
  if (overlapping) --l.creating;
  const std::string key = key_of_host(name);
  if (key.empty()) return;
  std::vector<std::string>& names = l.names[key];
  auto at = std::find(names.begin(), names.end(), name);
  if (created && at == names.end()) names.push_back(name);
  if (!created && at != names.end()) names.erase(at);
  if (names.empty()) l.names.erase(key);
  l.mtime_ns = overlapping ? std::max(l.mtime_ns, mtime_ns(ds)) : mtime_ns(ds);
}

// An exclusive create in r's directory begins (+1) or failed (-1); one that
// succeeded ends at its note_created.
void note_creating(const resolved_path& r, int step) {
  if (!r.dir || r.is_root) return;
  const std::string dir_rel = r.rel.substr(0, r.rel.rfind('/'));
  platform_state& ps = state();
  std::lock_guard<std::mutex> guard(ps.dir_lock);
  auto it = ps.dirs.find(dir_rel);
  if (it == ps.dirs.end()) return;
  it->second.creating = std::max(0, it->second.creating + step);
}

}  // namespace

void use_component_walk(bool on) { forced_walk.store(on); }

int open_entry(const resolved_path& r, int flags, mode_t mode) {
  if (!r.dir) {
    errno = ENOENT;
    return -1;
  }
  return ::openat(r.dir.get(), r.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

unsigned unpredictable_number() {
  unsigned value = 0;
  // The kernel's pool: getrandom blocks only until it is first seeded.
  while (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value) && errno == EINTR) {
  }
  return value;
}

int open_file_entry(const resolved_path& r, int flags, mode_t mode) {
  // A name that was free at the resolution is created exclusively: what
  // that opens is a new regular file, with nothing to check. One made
  // since by someone else is opened as an existing entry.
  if ((flags & O_CREAT) && !r.exists) {
    note_creating(r, 1);
    int fd = open_entry(r, flags | O_EXCL | O_NOCTTY, mode);
    if (fd < 0) {
      const int e = errno;
      note_creating(r, -1);
      errno = e;
    }
    if (fd >= 0 || errno != EEXIST || (flags & O_EXCL)) return fd;
  }
  // Non-blocking, so that a FIFO without a writer (or, for writing, without
  // a reader) cannot hold the open; a terminal never becomes ours.
  int fd = open_entry(r, flags | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) {
    if (errno == ENXIO || errno == EWOULDBLOCK) errno = EACCES;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void note_created(const resolved_path& r, const std::string& name) { note_change(r, name, true); }
void note_removed(const resolved_path& r) { note_change(r, r.name, false); }

void note_dir_times(const resolved_path& r, const struct stat& after) {
  if (!r.is_dir) return;
  platform_state& ps = state();
  std::lock_guard<std::mutex> guard(ps.dir_lock);
  auto it = ps.dirs.find(r.rel);
  if (it != ps.dirs.end() && listing_matches(it->second, r.st) && it->second.dev == after.st_dev &&
      it->second.ino == after.st_ino) {
    it->second.mtime_ns = mtime_ns(after);
  }
}

void note_made_dir(const resolved_path& r) {
  if (!r.dir || r.is_root || r.drive < 1) return;
  shared_dir dir(::openat(r.dir.get(), r.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat ds;
  if (!dir || ::fstat(dir.get(), &ds) != 0) return;
  // Made just now: its listing is empty, nothing to read.
  dir_listing listing;
  listing.dev = ds.st_dev;
  listing.ino = ds.st_ino;
  listing.mtime_ns = mtime_ns(ds);
  {
    platform_state& ps = state();
    std::lock_guard<std::mutex> guard(ps.dir_lock);
    if (ps.dirs.size() >= max_listings) ps.dirs.clear();
    ps.dirs[r.rel] = std::move(listing);
  }
  remember_dir(fold(r.os2), r.rel, dir);
}

APIRET open_drive(int drive, unique_fd& out) {
  if (drive < 1 || drive > drive_count) return ERROR_INVALID_DRIVE;
  auto root = current_root();
  if (!root) return no_drive(drive);
  std::string name;
  if (APIRET rc = find_drive(root->fd.get(), drive, name)) return rc;
  out.reset(open_dir_beneath(root->fd.get(), name));
  return out ? NO_ERROR : no_drive(drive);
}

APIRET drive_folder(int drive, std::string& host) {
  if (drive < 1 || drive > drive_count) return ERROR_INVALID_DRIVE;
  auto root = current_root();
  if (!root) return no_drive(drive);
  std::string name;
  if (APIRET rc = find_drive(root->fd.get(), drive, name)) return rc;
  host = root->path + "/" + name;
  return NO_ERROR;
}

namespace {

APIRET resolve(const char* path, bool exists_only, resolved_path& out) {
  out = resolved_path{};
  if (!path) return ERROR_INVALID_PARAMETER;
  size_t len = std::strlen(path);
  if (len == 0) return ERROR_PATH_NOT_FOUND;
  if (len >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;

  // Drive.
  const char* rest = path;
  int drive;
  std::string current;
  std::shared_ptr<const machine_root> root;
  {
    auto guard = lock_machine();
    platform_state& st = state();
    drive = st.current_drive;
    if (len >= 2 && path[1] == ':') {
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
      if (c < 'A' || c > 'Z') return ERROR_INVALID_DRIVE;
      drive = c - 'A' + 1;
      rest = path + 2;
    }
    current = st.current_dir[drive - 1];
    root = root_locked(st);
  }

  // Components, "." and ".." folded; ".." at the root stays there.
  std::vector<std::string> parts;
  auto add_parts = [&parts](const char* s) -> APIRET {
    for (const char* p = s;; ++p) {
      const char* end = p;
      while (*end != 0 && !is_sep(*end)) ++end;
      const size_t n = static_cast<size_t>(end - p);
      if (n == 2 && p[0] == '.' && p[1] == '.') {
        if (!parts.empty()) parts.pop_back();
      } else if (n > 0 && !(n == 1 && p[0] == '.')) {
        if (n >= CCHMAXPATHCOMP) return ERROR_FILENAME_EXCED_RANGE;
        std::string part(p, n);
        if (!valid_component(part)) return ERROR_INVALID_NAME;
        parts.push_back(std::move(part));
      }
      if (*end == 0) return NO_ERROR;
      p = end;
    }
  };
  if (!is_sep(rest[0])) {
    if (APIRET rc = add_parts(current.c_str())) return rc;
  }
  if (APIRET rc = add_parts(rest)) return rc;
  size_t full = 3;  // "C:\"
  for (const std::string& part : parts) full += part.size() + 1;
  if (full - (parts.empty() ? 0 : 1) >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;

  if (!root) return no_drive(drive);
  APIRET rc = walk(root, drive, parts, true, exists_only, out);
  if (rc == walk_again) {
    out = resolved_path{};
    rc = walk(root, drive, parts, false, exists_only, out);
  }
  if (rc != NO_ERROR) out = resolved_path{};
  return rc;
}

}  // namespace

APIRET resolve_path(const char* path, resolved_path& out) { return resolve(path, false, out); }

APIRET resolve_existence(const char* path, resolved_path& out) { return resolve(path, true, out); }

bool drive_known(int drive) {
  if (drive < 1 || drive > drive_count) return false;
  const std::vector<std::string> none;
  platform_state& ps = state();
  std::lock_guard<std::mutex> guard(ps.dir_lock);
  return ps.dir_names.count(dir_key(drive, none, 0)) != 0;
}

}  // namespace os2cp
