// Files of the machine that are not regular files (a FIFO, a UNIX socket, a
// directory, a character device) are never opened for their contents, so
// nothing can hang on them or read from them without end; and they are left
// as they are. Then the fully qualified names and the temporary names.
#include "helpers.h"
#include "tests/support/nonregular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using cptest::machine_test;
using cptest::write_file;

namespace {

// Fails the whole test binary instead of letting a blocking open hang it.
struct hang_guard {
  hang_guard() { ::alarm(120); }
  ~hang_guard() { ::alarm(0); }
};

enum class kind { fifo, socket, directory, device };

const char* name_of(kind k) {
  switch (k) {
    case kind::fifo:
      return "FIFO";
    case kind::socket:
      return "socket";
    case kind::directory:
      return "directory";
    default:
      return "character device";
  }
}

// Makes the FIFO, socket, device or folder at host path; false (with why) where the host does
// not let this process make it.
bool make_nonregular(kind k, const std::string& host, int& socket_fd, std::string& why) {
  switch (k) {
    case kind::fifo:
      return testsupport::make_fifo(host);
    case kind::directory:
      return ::mkdir(host.c_str(), 0777) == 0;
    case kind::device:
      if (testsupport::make_zero_device(host)) return true;
      why = std::string("mknod: ") + std::strerror(errno) + " (needs root with CAP_MKNOD)";
      return false;
    case kind::socket:
      return testsupport::make_socket(host, &socket_fd);
  }
  return false;
}

mode_t type_of(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

using nonregular_files = machine_test;

TEST_F(nonregular_files, are_refused_by_every_open_and_copy_and_kept) {
  hang_guard guard;
  ASSERT_TRUE(write_file("C:\\REGULAR.TXT", "regular\r\n"));
  for (kind k : {kind::fifo, kind::socket, kind::directory, kind::device}) {
    SCOPED_TRACE(name_of(k));
    const char* path = "C:\\ODDFILE";
    const std::string host_node = host(path);
    int socket_fd = -1;
    std::string why;
    if (!make_nonregular(k, host_node, socket_fd, why)) {
      std::printf("skipped the %s: %s\n", name_of(k), why.c_str());
      continue;
    }
    const mode_t type = type_of(host_node);

    for (const char* mode : {"rb", "wb", "ab", "r+b", "a+b"}) {
      errno = 0;
      std::FILE* f = crt::fopen(path, mode);
      EXPECT_EQ(f, nullptr) << mode;
      if (f) std::fclose(f);
      EXPECT_EQ(errno, EACCES) << mode;
    }
    struct open_case {
      ULONG flags, mode;
    };
    for (const open_case& c : {open_case{OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY},
                               open_case{OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE},
                               open_case{OPEN_ACTION_REPLACE_IF_EXISTS, OPEN_ACCESS_WRITEONLY}}) {
      HFILE h = 0;
      ULONG action = 0;
      EXPECT_EQ(DosOpen(path, &h, &action, 0, FILE_NORMAL, c.flags, c.mode, nullptr), ERROR_ACCESS_DENIED)
          << c.flags << " " << c.mode;
    }
    EXPECT_NE(DosCopy(path, "C:\\COPY", 0), NO_ERROR);
    EXPECT_FALSE(crt::exists("C:\\COPY"));
    EXPECT_EQ(DosCopy("C:\\REGULAR.TXT", path, DCPY_EXISTING), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete(path), ERROR_ACCESS_DENIED);
    FILESTATUS3 info{};
    EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), NO_ERROR);
    struct stat before {};
    ::lstat(host_node.c_str(), &before);
    info.attrFile = FILE_READONLY;
    const APIRET set = DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0);
    if (k != kind::directory) {
      EXPECT_EQ(set, ERROR_ACCESS_DENIED);
      struct stat after {};
      ::lstat(host_node.c_str(), &after);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(crt::remove(path), -1);

    EXPECT_EQ(type_of(host_node), type) << "the FIFO, socket, device or folder was replaced";
    if (socket_fd >= 0) ::close(socket_fd);
    if (k == kind::directory)
      ::rmdir(host_node.c_str());
    else
      ::unlink(host_node.c_str());
  }
}

// Regular files open as before, in every mode.
TEST_F(nonregular_files, regular_files_still_open_for_every_mode) {
  hang_guard guard;
  for (const char* mode : {"wb", "ab", "rb", "r+b", "a+b"}) {
    std::FILE* f = crt::fopen("C:\\PLAIN.TXT", mode);
    ASSERT_NE(f, nullptr) << mode;
    std::fclose(f);
  }
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(
      DosOpen("C:\\PLAIN.TXT", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE, nullptr),
      NO_ERROR);
  ULONG done = 0;
  EXPECT_EQ(DosWrite(h, "x", 1, &done), NO_ERROR);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(DosClose(h), NO_ERROR);
}

// DosQueryPathInfo's fully qualified name: "." and ".." taken out (".."
// stays at the root), the on-disk case of the components that exist, a path that need
// not exist; a buffer too small is refused.
TEST_F(nonregular_files, full_names_are_folded) {
  ASSERT_EQ(crt::mkdir("C:\\MixedCase"), 0);
  ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
  ASSERT_EQ(DosSetCurrentDir("C:\\MixedCase"), NO_ERROR);
  struct name_case {
    const char* given;
    const char* full;
  };
  for (const name_case& c :
       {name_case{"D:\\..\\..\\tmp\\.\\X", "D:\\tmp\\X"}, name_case{"C:\\", "C:\\"}, name_case{"D:\\A\\..", "D:\\"},
        name_case{"c:\\mixedcase\\New\\.\\f.txt", "C:\\MixedCase\\New\\f.txt"},
        name_case{"sub\\..\\A.TXT", "C:\\MixedCase\\A.TXT"}, name_case{"\\X", "C:\\X"}}) {
    char full[CCHMAXPATH] = "";
    EXPECT_EQ(DosQueryPathInfo(c.given, FIL_QUERYFULLNAME, full, sizeof full), NO_ERROR) << c.given;
    EXPECT_STREQ(full, c.full) << c.given;
  }
  char small[4];
  EXPECT_EQ(DosQueryPathInfo("D:\\LONGER", FIL_QUERYFULLNAME, small, sizeof small), ERROR_BUFFER_OVERFLOW);
}

// Temporary names: the prefix and eight letters and digits, different every
// time, never a name that is there; none in a folder that is not there.
TEST_F(nonregular_files, temporary_names_are_unpredictable) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    char* name = crt::tempnam("C:\\", "CONFIG.new.");
    ASSERT_NE(name, nullptr);
    const std::string n = name;
    std::free(name);
    ASSERT_EQ(n.size(), std::strlen("C:\\CONFIG.new.") + 8) << n;
    EXPECT_EQ(n.rfind("C:\\CONFIG.new.", 0), 0u) << n;
    EXPECT_EQ(n.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", n.size() - 8), std::string::npos) << n;
    EXPECT_FALSE(crt::exists(n.c_str()));
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(crt::tempnam("C:\\NOT\\THERE", "X"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
