// Collecting a folder's entries for packing.
#include "tools/acepack/acepack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "ace/ace_format.h"

namespace acepack {

namespace {

// Walks a host folder depth-first into a flat list of entries, each folder ahead of its contents
// and siblings sorted by name. collect_dir empties the list and checks the root, then collect_into
// recurses with one shared list, error string and set of the folders on the current path. The
// first failure ends the whole walk with error set, and the list then holds only what was gathered
// so far.
constexpr uint32_t dos_epoch = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00

}  // namespace

// ---------------------------------------------------------------- collecting

namespace {

uint32_t dos_time_of(time_t t) {
  // Uses local time and clamps years outside 1980 to 2107, which the 7-bit year field cannot hold.
  // Seconds are halved to fit 5 bits: 2024-03-05 10:20:31 gives date 0x5865 and time 0x528F, so
  // 0x5865528F.
  struct tm lt {};
  if (!localtime_r(&t, &lt) || lt.tm_year < 80) return dos_epoch;
  if (lt.tm_year > 80 + 127) return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
  uint32_t date = static_cast<uint32_t>((lt.tm_year - 80) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
  uint32_t tim = static_cast<uint32_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
  return date << 16 | tim;
}

// What a special file is, for the error that names it.
const char* special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

bool collect_into(const std::filesystem::path& dir, const std::string& prefix, bool follow_links,
                  std::set<std::string>& active, std::vector<pack_input>& out, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string canon = fs::canonical(dir, ec).string();
  if (ec) {
    error = "cannot read directory " + dir.string();
    return false;
  }
  if (!active.insert(canon).second) return true;  // a link back up the tree: do not loop
  std::vector<fs::path> children;
  // A failed increment also ends the loop, so ec must be tested afterwards to tell an error from
  // the end of the folder.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  if (ec) {
    error = "cannot read directory " + dir.string();
    return false;
  }
  std::sort(children.begin(), children.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  for (const fs::path& child : children) {
    struct stat st {};
    // lstat sees the link itself; once links are allowed, stat replaces st, so type, time and
    // attributes come from the target while the name stays the link's.
    if (::lstat(child.c_str(), &st) != 0) {
      error = "cannot read " + child.string();
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!follow_links) {
        error = child.string() + " is a symbolic link (give --follow-links to pack what it points to)";
        return false;
      }
      if (::stat(child.c_str(), &st) != 0) {
        error = child.string() + " is a symbolic link to nothing that can be read";
        return false;
      }
    }
    pack_input in;
    in.name = prefix + child.filename().string();
    in.dos_time = dos_time_of(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
      in.directory = true;
      in.attributes = attr_directory;
      // Pushed before the recursion, so a link back to an ancestor still yields a folder entry,
      // just without contents.
      out.push_back(in);
      if (!collect_into(child, in.name + "\\", follow_links, active, out, error)) return false;
    } else if (S_ISREG(st.st_mode)) {
      in.host_path = child.string();
      in.attributes = attr_archived | ((st.st_mode & S_IWUSR) ? 0 : attr_readonly);
      out.push_back(in);
    } else {
      error = child.string() + " is " + special_kind(st.st_mode) + ": only files and folders can be packed";
      return false;
    }
  }
  // Only ancestors stay in the set, so a folder reached by two separate links is packed under both
  // names.
  active.erase(canon);
  return true;
}

}  // namespace

bool collect_dir(const std::string& host_dir, std::vector<pack_input>& out, std::string& error, bool follow_links) {
  out.clear();
  struct stat st {};
  // stat follows links, so the root may itself be a link even when follow_links is false.
  if (::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "not a directory: " + host_dir;
    return false;
  }
  std::set<std::string> active;
  return collect_into(host_dir, "", follow_links, active, out, error);
}

}  // namespace acepack
