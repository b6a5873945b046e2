// Directory enumeration. The entries are read when the directory is
// opened and given back sorted ignoring case, as HPFS keeps them; a
// directory that is not a root also gives "." and ".." first. Host
// entries that no OS/2 path could name (characters HPFS refuses, links)
// are left out.
#include "../dos/codepage.h"
#include "../dos/state.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace os2cp;

namespace crt {

struct DIR {
  std::vector<dirent> entries;
  std::size_t next = 0;
};

}  // namespace crt

namespace {

bool nameable(const char* name) {
  if (std::strlen(name) >= CCHMAXPATHCOMP) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 0x20 || std::strchr("<>:\"|?*\\", *p)) return false;
  }
  return true;
}

// A host entry whose name the machine's code page cannot hold, said once.
void unnameable(const std::string& host) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> guard(lock);
  if (!said.insert(host).second) return;
  std::fprintf(host_stderr(), "machine: \"%s\" has no name in code page %u: it is left out of the listing\n",
               host.c_str(), codepage::machine_page());
}

crt::dirent make_entry(const char* name, ULONG attributes) {
  crt::dirent e{};
  std::size_t n = std::strlen(name);
  if (n >= sizeof e.d_name) n = sizeof e.d_name - 1;
  std::memcpy(e.d_name, name, n);
  e.d_attr = attributes;
  e.d_is_dir = (attributes & FILE_DIRECTORY) != 0;
  return e;
}

}  // namespace

namespace crt {

DIR* opendir(const char* path) {
  resolved_path dir;
  if (APIRET rc = resolve_path(path, dir)) {
    errno = errno_from_error(rc);
    return nullptr;
  }
  if (!dir.exists) {
    errno = ENOENT;
    return nullptr;
  }
  if (!dir.is_dir) {
    errno = ENOTDIR;
    return nullptr;
  }
  int fd = open_entry(dir, O_RDONLY | O_DIRECTORY);
  ::DIR* host = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!host) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    errno = e;
    return nullptr;
  }

  auto* d = new DIR;
  while (struct ::dirent* e = ::readdir(host)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // Entries without an OS/2 name in the machine's code page are left out,
    // and said once on the host's standard error.
    const std::string name = os2_name(e->d_name);
    if (name.empty()) {
      unnameable(dir.host + "/" + e->d_name);
      continue;
    }
    if (!nameable(name.c_str())) continue;
    // Links are left out: no path of the machine goes through one.
    FILESTATUS3 info;
    if (query_info_at(::dirfd(host), e->d_name, info) != NO_ERROR) continue;
    d->entries.push_back(make_entry(name.c_str(), info.attrFile));
  }
  ::closedir(host);
  std::sort(d->entries.begin(), d->entries.end(), [](const dirent& a, const dirent& b) {
    const std::string fa = fold(a.d_name), fb = fold(b.d_name);
    return fa != fb ? fa < fb : std::strcmp(a.d_name, b.d_name) < 0;
  });
  if (!dir.is_root) {
    d->entries.insert(d->entries.begin(), {make_entry(".", FILE_DIRECTORY), make_entry("..", FILE_DIRECTORY)});
  }
  return d;
}

dirent* readdir(DIR* dir) {
  if (!dir) {
    errno = EBADF;
    return nullptr;
  }
  if (dir->next >= dir->entries.size()) return nullptr;
  return &dir->entries[dir->next++];
}

int closedir(DIR* dir) {
  if (!dir) {
    errno = EBADF;
    return -1;
  }
  delete dir;
  return 0;
}

}  // namespace crt
