// The emulated machine: its folder, drives, current drive and directories,
// and the mapping of OS/2 paths onto host paths inside it.
#include "state.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::string canonical(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

bool populate_boot_drive(const std::string& drive_folder, bool config_sys) {
  if (!make_dirs(drive_folder + "/OS2/INSTALL") || !make_dirs(drive_folder + "/OS2/DLL"))
    return false;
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
  st.machine = m ? std::string(m) : default_machine_folder();
  while (st.machine.size() > 1 && st.machine.back() == '/') st.machine.pop_back();
  st.real_machine = canonical(st.machine);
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

  for (int i = 0; i < drive_count; ++i) {
    st.free_kb[i] = -1;
    std::string name = std::string("OS2_FREE_KB_") + static_cast<char>('A' + i);
    const char* v = env(name.c_str());
    if (!v) continue;
    char* end = nullptr;
    errno = 0;
    unsigned long long kb = std::strtoull(v, &end, 10);
    if (errno == 0 && end && *end == 0 && v[0] != '-' && kb <= INT64_MAX)
      st.free_kb[i] = static_cast<int64_t>(kb);
  }

  st.current_drive = st.boot_drive - 'A' + 1;
  for (auto& d : st.current_dir) d.clear();
  st.hard_errors = true;
  st.exceptions = true;
  st.ready = true;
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
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_PATH_BUSY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ELOOP: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
  }
}

int errno_from_error(APIRET rc) {
  switch (rc) {
    case NO_ERROR: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_OPEN_FAILED: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_PATH_BUSY: return EBUSY;
    default: return EINVAL;
  }
}

// ---------------------------------------------------------------------------
// Paths

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Characters no HPFS name may hold (wildcards are not names either).
bool valid_component(const std::string& c) {
  for (unsigned char ch : c) {
    if (ch < 0x20 || std::strchr("<>:\"|?*", ch)) return false;
  }
  return true;
}

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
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

// The entry of dir whose name equals name ignoring case ("" when none).
std::string find_entry(const std::string& dir, const std::string& name) {
  struct stat st;
  if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  struct stat ds;
  if (::stat(dir.c_str(), &ds) != 0) return {};
  std::string key = lower(name);
  platform_state& ps = state();
  {
    std::lock_guard<std::mutex> guard(ps.dir_lock);
    auto it = ps.dirs.find(dir);
    if (it != ps.dirs.end() && listing_matches(it->second, ds)) {
      auto found = it->second.names.find(key);
      return found == it->second.names.end() ? std::string() : pick(found->second);
    }
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  dir_listing listing;
  listing.dev = ds.st_dev;
  listing.ino = ds.st_ino;
  listing.mtime_ns = mtime_ns(ds);
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    listing.names[lower(e->d_name)].push_back(e->d_name);
  }
  ::closedir(d);
  auto found = listing.names.find(key);
  std::string match = found == listing.names.end() ? std::string() : pick(found->second);
  struct stat after;
  if (::stat(dir.c_str(), &after) == 0 && listing_matches(listing, after)) {
    std::lock_guard<std::mutex> guard(ps.dir_lock);
    if (ps.dirs.size() >= max_listings) ps.dirs.clear();
    ps.dirs[dir] = std::move(listing);
  }
  return match;
}

// Applies a change the platform made in a directory to its listing.
void note_change(const std::string& host, bool created) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return;
  std::string dir = host.substr(0, slash), name = host.substr(slash + 1);
  struct stat ds;
  bool have = ::stat(dir.c_str(), &ds) == 0;
  platform_state& ps = state();
  std::lock_guard<std::mutex> guard(ps.dir_lock);
  auto it = ps.dirs.find(dir);
  if (it == ps.dirs.end()) return;
  dir_listing& l = it->second;
  if (!have || l.dev != ds.st_dev || l.ino != ds.st_ino) {
    ps.dirs.erase(it);
    return;
  }
  std::vector<std::string>& names = l.names[lower(name)];
  auto at = std::find(names.begin(), names.end(), name);
  if (created && at == names.end()) names.push_back(name);
  if (!created && at != names.end()) names.erase(at);
  if (names.empty()) l.names.erase(lower(name));
  l.mtime_ns = mtime_ns(ds);
}

bool inside(const std::string& real, const std::string& root) {
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || real[root.size()] == '/'));
}

// A symbolic link is followed only when its target stays inside the machine.
bool link_stays_inside(const std::string& host, const std::string& real_machine) {
  char buf[PATH_MAX];
  if (!::realpath(host.c_str(), buf)) return false;  // dangling: it could create outside
  return inside(buf, real_machine);
}

}  // namespace

void note_created(const std::string& host) { note_change(host, true); }
void note_removed(const std::string& host) { note_change(host, false); }

APIRET drive_folder(int drive, std::string& host) {
  std::string machine, real_machine;
  {
    auto guard = lock_machine();
    machine = state().machine;
    real_machine = state().real_machine;
  }
  if (drive < 1 || drive > drive_count) return ERROR_INVALID_DRIVE;
  const char letters[2] = {static_cast<char>('A' + drive - 1), static_cast<char>('a' + drive - 1)};
  for (char letter : letters) {
    std::string folder = machine + "/" + letter;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && !link_stays_inside(folder, real_machine)) return ERROR_ACCESS_DENIED;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    host = folder;
    return NO_ERROR;
  }
  // A and B are diskette drives: present, but without a medium.
  return drive <= 2 ? ERROR_NOT_READY : ERROR_INVALID_DRIVE;
}

APIRET resolve_path(const char* path, resolved_path& out) {
  out = resolved_path{};
  if (!path) return ERROR_INVALID_PARAMETER;
  size_t len = std::strlen(path);
  if (len == 0) return ERROR_PATH_NOT_FOUND;
  if (len >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;

  // Drive.
  const char* rest = path;
  int drive;
  std::string current;
  std::string real_machine;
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
    real_machine = st.real_machine;
  }

  // Components, "." and ".." folded; ".." at the root stays there.
  std::vector<std::string> parts;
  auto add_parts = [&parts](const char* s) -> APIRET {
    std::string part;
    for (const char* p = s;; ++p) {
      if (*p == 0 || is_sep(*p)) {
        if (part == "..") {
          if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
          if (part.size() >= CCHMAXPATHCOMP) return ERROR_FILENAME_EXCED_RANGE;
          if (!valid_component(part)) return ERROR_INVALID_NAME;
          parts.push_back(part);
        }
        part.clear();
        if (*p == 0) return NO_ERROR;
      } else {
        part += *p;
      }
    }
  };
  if (!is_sep(rest[0])) {
    if (APIRET rc = add_parts(current.c_str())) return rc;
  }
  if (APIRET rc = add_parts(rest)) return rc;
  size_t full = 3;  // "C:\"
  for (const std::string& part : parts) full += part.size() + 1;
  if (full - (parts.empty() ? 0 : 1) >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;

  std::string host;
  if (APIRET rc = drive_folder(drive, host)) return rc;
  out.drive = drive;
  out.os2 = std::string(1, static_cast<char>('A' + drive - 1)) + ":";

  // Walk down, matching existing entries ignoring case. Once a part is
  // missing, the rest keeps the case it was given.
  bool present = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = parts[i];
    bool found = false;
    if (present) {
      std::string match = find_entry(host, name);
      if (!match.empty()) {
        name = match;
        found = true;
      }
    }
    host += "/" + name;
    out.os2 += "\\" + name;
    if (i + 1 == parts.size()) out.parent_exists = present;
    if (!found) {
      present = false;
      continue;
    }
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) {
      present = false;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!link_stays_inside(host, real_machine)) return ERROR_ACCESS_DENIED;
      if (::stat(host.c_str(), &st) != 0) {
        present = false;
        continue;
      }
    }
    if (i + 1 < parts.size() && !S_ISDIR(st.st_mode)) present = false;
  }

  out.host = host;
  if (!parts.empty()) out.leaf = parts.back();
  if (parts.empty()) {
    out.os2 += "\\";
    out.is_root = true;
    out.parent_exists = true;
  }
  struct stat st;
  if (present && ::stat(host.c_str(), &st) == 0) {
    out.exists = true;
    out.is_dir = S_ISDIR(st.st_mode);
  }
  return NO_ERROR;
}

}  // namespace os2cp
