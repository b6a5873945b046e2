// OS/2 paths on the emulated machine: case, drives, current directories,
// containment, and the C runtime's file and directory operations.
#include "helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

using cptest::machine_test;
using cptest::read_file;
using cptest::write_file;

namespace {

bool host_exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

using paths = machine_test;

TEST_F(paths, MatchIgnoringCaseAndKeepGivenCase) {
  // The boot drive's CONFIG.SYS exists in upper case; any case finds it.
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), read_file("c:/config.sys"));
  EXPECT_NE(read_file("c:\\Config.Sys"), "<missing>");

  // New entries keep the case they are given, existing parts keep theirs.
  ASSERT_EQ(crt::mkdir("C:\\Apps"), 0);
  ASSERT_TRUE(write_file("c:\\APPS\\ReadMe.Txt", "hello"));
  EXPECT_TRUE(host_exists(machine_.root() + "/C/Apps/ReadMe.Txt"));
  EXPECT_EQ(read_file("C:\\apps\\README.TXT"), "hello");
  EXPECT_EQ(host("c:\\apps\\readme.txt"), machine_.root() + "/C/Apps/ReadMe.Txt");

  // Writing through another case replaces the one file, it adds none.
  ASSERT_TRUE(write_file("C:\\APPS\\README.TXT", "again"));
  int count = 0;
  for (auto& e : std::filesystem::directory_iterator(machine_.root() + "/C/Apps")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(read_file("c:\\apps\\readme.txt"), "again");

  // A lower-case drive folder is a drive too.
  std::filesystem::create_directory(machine_.root() + "/e");
  EXPECT_TRUE(write_file("E:\\X", "x"));
  EXPECT_TRUE(host_exists(machine_.root() + "/e/X"));
}

// Matching ignoring case follows the platform's own changes and the host's.
TEST_F(paths, CaseMatchingStaysCurrent) {
  ASSERT_TRUE(write_file("C:\\One", "1"));
  EXPECT_FALSE(crt::exists("C:\\two"));  // the root's names are read now
  ASSERT_TRUE(write_file("C:\\Two", "2"));
  EXPECT_EQ(host("C:\\TWO"), machine_.root() + "/C/Two");

  // Removed and made again: the new case holds.
  ASSERT_EQ(crt::remove("c:\\two"), 0);
  EXPECT_FALSE(crt::exists("C:\\TWO"));
  ASSERT_TRUE(write_file("C:\\tWO", "3"));
  EXPECT_EQ(host("c:\\two"), machine_.root() + "/C/tWO");
  ASSERT_EQ(crt::rename("C:\\two", "C:\\Three"), 0);
  EXPECT_EQ(host("C:\\THREE"), machine_.root() + "/C/Three");
  EXPECT_FALSE(crt::exists("C:\\TWO"));

  // A host change shows once the directory's time has moved.
  std::string c = machine_.root() + "/C";
  ASSERT_TRUE(std::filesystem::create_directory(c + "/Host"));
  struct timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, c.c_str(), t, 0), 0);
  EXPECT_TRUE(crt::exists("C:\\HOST"));
  EXPECT_EQ(host("c:\\host\\new"), c + "/Host/new");
}

// Directories resolved before are reused, and stay right when the
// platform renames or removes them and when the host removes them.
TEST_F(paths, ResolvedDirectoriesStayCurrent) {
  ASSERT_EQ(crt::mkdir("C:\\Pkg"), 0);
  ASSERT_EQ(crt::mkdir("C:\\Pkg\\Sub"), 0);
  ASSERT_TRUE(write_file("C:\\PKG\\SUB\\one.txt", "1"));

  // Renamed: the old name is gone, the new one holds the files.
  ASSERT_EQ(DosMove("C:\\pkg", "C:\\Moved"), (APIRET)NO_ERROR);
  EXPECT_EQ(read_file("C:\\MOVED\\SUB\\ONE.TXT"), "1");
  EXPECT_FALSE(crt::exists("C:\\Pkg\\Sub"));
  EXPECT_FALSE(write_file("C:\\Pkg\\Sub\\two.txt", "2"));

  // Removed and made again under another case: the new one is used.
  ASSERT_EQ(crt::remove("C:\\Moved\\Sub\\one.txt"), 0);
  ASSERT_EQ(crt::rmdir("C:\\Moved\\Sub"), 0);
  ASSERT_EQ(crt::mkdir("C:\\Moved\\SUB"), 0);
  ASSERT_TRUE(write_file("C:\\moved\\sub\\three.txt", "3"));
  EXPECT_TRUE(host_exists(machine_.root() + "/C/Moved/SUB/three.txt"));

  // Removed by the host and made again: found anew, not the removed one.
  std::filesystem::remove_all(machine_.root() + "/C/Moved/SUB");
  EXPECT_FALSE(write_file("C:\\Moved\\Sub\\four.txt", "4"));
  std::filesystem::create_directory(machine_.root() + "/C/Moved/sub");
  EXPECT_TRUE(write_file("C:\\Moved\\Sub\\four.txt", "4"));
  EXPECT_TRUE(host_exists(machine_.root() + "/C/Moved/sub/four.txt"));

  // A cached directory replaced by a link is refused, not followed.
  std::string outside = machine_.root() + "-outside";
  std::filesystem::create_directory(outside);
  std::filesystem::remove_all(machine_.root() + "/C/Moved/sub");
  ASSERT_EQ(::symlink(outside.c_str(), (machine_.root() + "/C/Moved/sub").c_str()), 0);
  EXPECT_FALSE(write_file("C:\\Moved\\Sub\\five.txt", "5"));
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  std::filesystem::remove_all(outside);
}

TEST_F(paths, CurrentDirectoryPerDrive) {
  ASSERT_EQ(crt::mkdir("C:\\Work"), 0);
  ASSERT_EQ(crt::mkdir("D:\\Tools"), 0);
  ASSERT_EQ(crt::mkdir("D:\\Tools\\Bin"), 0);
  EXPECT_EQ(crt::getdrive(), 3);

  // chdir with a drive sets that drive's directory, not the current drive.
  ASSERT_EQ(crt::chdir("d:\\tools\\bin"), 0);
  ASSERT_EQ(crt::chdir("\\WORK"), 0);  // rooted: the current drive C
  EXPECT_EQ(crt::getdrive(), 3);
  char buf[CCHMAXPATH];
  EXPECT_STREQ(crt::getcwd(buf, sizeof buf), "C:\\Work");
  EXPECT_STREQ(crt::getdcwd(4, buf, sizeof buf), "D:\\Tools\\Bin");

  ASSERT_EQ(crt::chdrive(4), 0);
  EXPECT_STREQ(crt::getcwd(buf, sizeof buf), "D:\\Tools\\Bin");
  ASSERT_TRUE(write_file("here.txt", "1"));     // D:\Tools\Bin
  ASSERT_TRUE(write_file("C:there.txt", "2"));  // C:'s current directory
  ASSERT_TRUE(write_file("..\\up.txt", "3"));   // D:\Tools
  ASSERT_TRUE(write_file("\\top.txt", "4"));    // D:'s root
  EXPECT_TRUE(host_exists(machine_.root() + "/D/Tools/Bin/here.txt"));
  EXPECT_TRUE(host_exists(machine_.root() + "/C/Work/there.txt"));
  EXPECT_TRUE(host_exists(machine_.root() + "/D/Tools/up.txt"));
  EXPECT_TRUE(host_exists(machine_.root() + "/D/top.txt"));

  // ".." at a root stays at the root; "." changes nothing.
  ASSERT_EQ(crt::chdir("C:\\..\\..\\.\\"), 0);
  EXPECT_STREQ(crt::getdcwd(3, buf, sizeof buf), "C:\\");
  ULONG len = sizeof buf;
  EXPECT_EQ(DosQueryCurrentDir(4, reinterpret_cast<PBYTE>(buf), &len), (APIRET)NO_ERROR);
  EXPECT_STREQ(buf, "Tools\\Bin");
  len = 3;
  EXPECT_EQ(DosQueryCurrentDir(4, reinterpret_cast<PBYTE>(buf), &len), (APIRET)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(len, 10u);

  // A missing directory or a file is no current directory.
  EXPECT_EQ(crt::chdir("C:\\NoSuchDir"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(DosSetCurrentDir("C:\\CONFIG.SYS"), (APIRET)ERROR_PATH_NOT_FOUND);

  // getcwd: a short buffer fails, none allocates.
  EXPECT_EQ(crt::getcwd(buf, 4), nullptr);
  EXPECT_EQ(errno, ERANGE);
  char* owned = crt::getcwd(nullptr, 0);
  ASSERT_NE(owned, nullptr);
  EXPECT_STREQ(owned, "D:\\Tools\\Bin");
  std::free(owned);
}

TEST_F(paths, DriveWithoutFolder) {
  EXPECT_EQ(crt::chdrive(5), -1);
  EXPECT_EQ(DosSetDefaultDisk(5), (APIRET)ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(1), (APIRET)ERROR_NOT_READY);  // diskette drive, no medium
  EXPECT_EQ(DosSetDefaultDisk(27), (APIRET)ERROR_INVALID_DRIVE);
  EXPECT_EQ(crt::getdrive(), 3);
  errno = 0;
  EXPECT_EQ(crt::fopen("E:\\FILE", "wb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  FILESTATUS3 info;
  EXPECT_EQ(DosQueryPathInfo("Q:\\", FIL_STANDARD, &info, sizeof info), (APIRET)ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosCreateDir("A:\\DIR", nullptr), (APIRET)ERROR_NOT_READY);

  ULONG disk = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), (APIRET)NO_ERROR);
  EXPECT_EQ(disk, 3u);
  EXPECT_EQ(map, (1u << 2) | (1u << 3));  // C and D
}

// Nothing outside the machine folder can be reached, and no link is
// followed, whether openat2 resolves or the component walk does.
class no_escape : public machine_test, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { os2test::use_component_walk(GetParam()); }
  void TearDown() override { os2test::use_component_walk(false); }
};
INSTANTIATE_TEST_SUITE_P(resolvers, no_escape, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "walk" : "openat2"; });

TEST_P(no_escape, NoEscapeFromTheMachine) {
  std::string outside = machine_.root() + "-outside";
  std::filesystem::create_directory(outside);
  std::string c = machine_.root() + "/C";
  ASSERT_EQ(::symlink(outside.c_str(), (c + "/LinkOut").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/made").c_str(), (c + "/Dangling").c_str()), 0);
  ASSERT_EQ(::symlink("../../..", (c + "/Up").c_str()), 0);
  ASSERT_EQ(::symlink((machine_.root() + "/D").c_str(), (c + "/LinkIn").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (machine_.root() + "/F").c_str()), 0);  // a drive
  std::string rel = std::filesystem::relative(outside, c).string();            // "../../<name>-outside"
  std::string parent_name = std::filesystem::path(outside).filename().string();

  const std::vector<std::string> hostile = {
      "C:\\..\\..\\" + parent_name + "\\a.txt",
      "..\\..\\..\\..\\" + parent_name + "\\a.txt",
      "C:/../../" + parent_name + "/a.txt",
      "\\\\..\\..\\" + parent_name + "\\a.txt",
      "C:\\x\\..\\..\\..\\" + parent_name + "\\a.txt",
      "C:" + rel + "\\a.txt",
      "C:\\LinkOut\\a.txt",
      "C:\\linkout\\sub\\a.txt",
      "C:\\Dangling",
      "C:\\Up\\" + parent_name + "\\a.txt",
      "F:\\a.txt",
      "f:a.txt",
      "1:\\a.txt",
      "@:\\a.txt",
      "[:\\a.txt",
      "\x80:\\a.txt",
  };
  for (const std::string& p : hostile) {
    SCOPED_TRACE(p);
    std::string h = host(p.c_str());
    if (!h.empty()) {
      EXPECT_EQ(h.compare(0, machine_.root().size() + 1, machine_.root() + "/"), 0) << h;
    }
    std::FILE* f = crt::fopen(p.c_str(), "wb");
    if (f) std::fclose(f);
    crt::mkdir(p.c_str());
    EXPECT_TRUE(std::filesystem::is_empty(outside));
  }
  EXPECT_EQ(DosQueryPathInfo("C:\\LinkOut", FIL_STANDARD, nullptr, 0), (APIRET)ERROR_INVALID_PARAMETER);
  FILESTATUS3 info;
  EXPECT_EQ(DosQueryPathInfo("C:\\LinkOut", FIL_STANDARD, &info, sizeof info), (APIRET)ERROR_ACCESS_DENIED);

  // A link that stays inside the machine is not followed either; nothing
  // deletes, lists or renames through one.
  EXPECT_FALSE(write_file("C:\\LinkIn\\through.txt", "in"));
  EXPECT_FALSE(host_exists(machine_.root() + "/D/through.txt"));
  EXPECT_EQ(DosQueryPathInfo("C:\\LinkIn", FIL_STANDARD, &info, sizeof info), (APIRET)ERROR_ACCESS_DENIED);
  EXPECT_EQ(crt::opendir("C:\\LinkOut"), nullptr);
  ASSERT_TRUE(write_file("D:\\kept.txt", "kept"));
  EXPECT_NE(DosDelete("C:\\LinkIn\\kept.txt"), (APIRET)NO_ERROR);
  EXPECT_NE(DosMove("C:\\LinkIn\\kept.txt", "C:\\moved.txt"), (APIRET)NO_ERROR);
  EXPECT_EQ(read_file("D:\\kept.txt"), "kept");
  crt::DIR* d = crt::opendir("C:\\");
  ASSERT_NE(d, nullptr);
  while (crt::dirent* e = crt::readdir(d)) EXPECT_EQ(std::string(e->d_name).find("Link"), std::string::npos);
  crt::closedir(d);
  std::filesystem::remove_all(outside);
}

TEST_F(paths, RefusedNames) {
  struct named {
    std::string path;
    APIRET rc;
    int err;
  };
  const std::vector<named> cases = {
      {"C:\\a*b", ERROR_INVALID_NAME, EINVAL},
      {"C:\\a?b", ERROR_INVALID_NAME, EINVAL},
      {"C:\\a|b", ERROR_INVALID_NAME, EINVAL},
      {"C:\\a\"b", ERROR_INVALID_NAME, EINVAL},
      {"C:\\dir\\c:x", ERROR_INVALID_NAME, EINVAL},
      {"C:\\" + std::string(300, 'x'), ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {"", ERROR_PATH_NOT_FOUND, ENOENT},
  };
  for (const named& n : cases) {
    SCOPED_TRACE(n.path);
    FILESTATUS3 info;
    EXPECT_EQ(DosQueryPathInfo(n.path.c_str(), FIL_STANDARD, &info, sizeof info), n.rc);
    errno = 0;
    EXPECT_EQ(crt::fopen(n.path.c_str(), "wb"), nullptr);
    EXPECT_EQ(errno, n.err);
  }
  // 259 characters is the longest path, also when it is made relative to
  // the current directory.
  std::string longest = "C:\\" + std::string(255, 'n');
  EXPECT_TRUE(write_file(longest.c_str(), "ok"));
  ASSERT_EQ(crt::mkdir("C:\\Deep"), 0);
  ASSERT_EQ(crt::chdir("C:\\Deep"), 0);
  EXPECT_TRUE(write_file(std::string(251, 'r').c_str(), "ok"));     // C:\Deep\rrr...: 259
  EXPECT_FALSE(write_file(std::string(252, 'r').c_str(), "long"));  // 260
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(paths, RemoveRenameAndDirectories) {
  ASSERT_TRUE(write_file("C:\\a.txt", "a"));
  ASSERT_TRUE(write_file("C:\\b.txt", "b"));
  ASSERT_EQ(crt::mkdir("C:\\Dir"), 0);

  // rename: a change of case is a rename; an existing target is refused.
  EXPECT_EQ(crt::rename("C:\\a.txt", "C:\\A.TXT"), 0);
  EXPECT_TRUE(host_exists(machine_.root() + "/C/A.TXT"));
  EXPECT_FALSE(host_exists(machine_.root() + "/C/a.txt"));
  EXPECT_EQ(crt::rename("C:\\A.TXT", "C:\\B.TXT"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_file("C:\\b.txt"), "b");
  EXPECT_EQ(crt::rename("C:\\A.TXT", "D:\\A.TXT"), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(crt::rename("C:\\none", "C:\\other"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crt::rename("C:\\A.TXT", "C:\\Dir\\moved.txt"), 0);

  // remove deletes files only; a read-only file is refused.
  EXPECT_EQ(crt::remove("C:\\Dir"), -1);
  EXPECT_EQ(errno, EACCES);
  ASSERT_EQ(crt::set_attributes("C:\\b.txt", FILE_READONLY), 0);
  EXPECT_EQ(crt::remove("C:\\b.txt"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(DosDelete("C:\\b.txt"), (APIRET)ERROR_ACCESS_DENIED);
  ASSERT_EQ(crt::set_attributes("C:\\b.txt", 0), 0);
  EXPECT_EQ(crt::remove("C:\\b.txt"), 0);
  EXPECT_EQ(crt::remove("C:\\b.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(DosDelete("C:\\b.txt"), (APIRET)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete("C:\\nodir\\b.txt"), (APIRET)ERROR_PATH_NOT_FOUND);

  // mkdir and rmdir.
  EXPECT_EQ(crt::mkdir("C:\\Dir"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(DosCreateDir("C:\\DIR", nullptr), (APIRET)ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosCreateDir("C:\\No\\Sub", nullptr), (APIRET)ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(crt::rmdir("C:\\Dir"), -1);  // not empty
  EXPECT_EQ(crt::remove("C:\\Dir\\moved.txt"), 0);
  ASSERT_EQ(crt::chdir("C:\\Dir"), 0);
  EXPECT_EQ(DosDeleteDir("C:\\DIR"), (APIRET)ERROR_CURRENT_DIRECTORY);
  ASSERT_EQ(crt::chdir("C:\\"), 0);
  EXPECT_EQ(crt::rmdir("c:\\dir"), 0);
  EXPECT_EQ(DosDeleteDir("C:\\Dir"), (APIRET)ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosDeleteDir("C:\\"), (APIRET)ERROR_ACCESS_DENIED);

  // access and exists.
  EXPECT_TRUE(crt::exists("c:\\CONFIG.sys"));
  EXPECT_FALSE(crt::exists("C:\\nothing"));
  EXPECT_EQ(crt::access("C:\\CONFIG.SYS", crt::read_ok | crt::write_ok), 0);
  ASSERT_EQ(crt::set_attributes("C:\\CONFIG.SYS", FILE_READONLY), 0);
  EXPECT_EQ(crt::access("C:\\CONFIG.SYS", crt::write_ok), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(crt::fopen("C:\\CONFIG.SYS", "ab"), nullptr);
  EXPECT_EQ(errno, EACCES);
  std::FILE* f = crt::fopen("C:\\CONFIG.SYS", "rb");
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
}

TEST_F(paths, DirectoryEnumeration) {
  ASSERT_EQ(crt::mkdir("C:\\List"), 0);
  ASSERT_EQ(crt::mkdir("C:\\List\\beta"), 0);
  ASSERT_EQ(crt::mkdir("C:\\List\\Alpha"), 0);
  ASSERT_TRUE(write_file("C:\\List\\gamma.txt", ""));
  ASSERT_EQ(crt::mkdir("C:\\List\\Hidden"), 0);
  ASSERT_EQ(crt::set_attributes("C:\\List\\Hidden", FILE_HIDDEN), 0);
  // A host name no OS/2 path can hold is not listed.
  std::filesystem::create_directory(machine_.root() + "/C/List/what?");

  struct seen {
    std::string name;
    bool dir;
  };
  auto list = [](const char* path) {
    std::vector<seen> out;
    crt::DIR* d = crt::opendir(path);
    if (!d) return out;
    while (crt::dirent* e = crt::readdir(d)) {
      out.push_back({e->d_name, e->d_is_dir});
      EXPECT_EQ(e->d_is_dir, (e->d_attr & FILE_DIRECTORY) != 0);
    }
    EXPECT_EQ(crt::closedir(d), 0);
    return out;
  };
  std::vector<seen> got = list("c:\\list");
  std::vector<std::string> names;
  for (auto& s : got) names.push_back(s.name + (s.dir ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"./", "../", "Alpha/", "beta/", "gamma.txt", "Hidden/"}));

  // A root has no "." and "..".
  std::vector<seen> root = list("D:\\");
  EXPECT_TRUE(root.empty());
  ASSERT_TRUE(write_file("D:\\f", ""));
  root = list("D:");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].name, "f");

  errno = 0;
  EXPECT_EQ(crt::opendir("C:\\List\\gamma.txt"), nullptr);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(crt::opendir("C:\\Missing"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(crt::opendir("E:\\"), nullptr);
}

}  // namespace
