// The cheap way of writing a file: the cache of resolved directories as
// folders are removed and moved, the info attribute by name and through a
// handle, and write errors through the C runtime's large stream buffer.
#include "helpers.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using cptest::date;
using cptest::machine_test;
using cptest::read_file;
using cptest::time;
using cptest::write_file;

namespace {

bool host_exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// The directory cache, under both resolvers

class dir_cache : public machine_test, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { os2test::use_component_walk(GetParam()); }
  void TearDown() override { os2test::use_component_walk(false); }
  std::string d(const char* rel) { return machine_.root() + "/D/" + rel; }
};
INSTANTIATE_TEST_SUITE_P(resolvers, dir_cache, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "walk" : "openat2"; });

// Folders made, filled (so the cache holds them), then removed or moved
// through the platform: their old paths are missing at once, and a file
// made at an old path fails rather than landing where the folder went.
TEST_P(dir_cache, RemovedAndMovedFoldersAreNotUsedAtTheirOldPaths) {
  struct move_case {
    const char* what;
    const char* from;  // the folder the cache holds
    const char* to;    // nullptr: removed
    const char* host_to;
  };
  const move_case cases[] = {
      {"removed", "D:\\R\\SUB", nullptr, nullptr},
      {"renamed in place", "D:\\N\\SUB", "D:\\N\\OTHER", "N/OTHER"},
      {"moved elsewhere", "D:\\M\\SUB", "D:\\AWAY", "AWAY"},
      {"its parent moved", "D:\\P\\SUB", "D:\\PP", "PP/SUB"},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string from = c.from;
    const std::string top = from.substr(0, from.rfind('\\'));
    ASSERT_EQ(crt::mkdir(top.c_str()), 0);
    ASSERT_EQ(crt::mkdir(from.c_str()), 0);
    ASSERT_TRUE(write_file((from + "\\one.txt").c_str(), "1"));
    ASSERT_TRUE(crt::exists(from.c_str()));
    if (!c.to) {
      ASSERT_EQ(crt::remove((from + "\\one.txt").c_str()), 0);
      ASSERT_EQ(crt::rmdir(from.c_str()), 0);
    } else if (std::strcmp(c.what, "its parent moved") == 0) {
      ASSERT_EQ(DosMove(top.c_str(), c.to), (APIRET)NO_ERROR);
    } else {
      ASSERT_EQ(DosMove(from.c_str(), c.to), (APIRET)NO_ERROR);
    }
    EXPECT_FALSE(crt::exists(from.c_str()));
    FILESTATUS3 info;
    EXPECT_EQ(DosQueryPathInfo((from + "\\two.txt").c_str(), FIL_STANDARD, &info, sizeof info),
              (APIRET)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(crt::fopen((from + "\\two.txt").c_str(), "wb"), nullptr);
    if (c.host_to) {
      EXPECT_EQ(
          read_file((std::string(c.to) + (std::strcmp(c.what, "its parent moved") == 0 ? "\\SUB" : "") + "\\one.txt")
                        .c_str()),
          "1");
      EXPECT_FALSE(host_exists(d(c.host_to) + "/two.txt"));
    }
    // Made again at the old path: the new folder is the one used.
    ASSERT_TRUE(crt::mkdir(top.c_str()) == 0 || crt::exists(top.c_str()));
    ASSERT_EQ(crt::mkdir(from.c_str()), 0);
    EXPECT_TRUE(write_file((from + "\\three.txt").c_str(), "3"));
    std::string host_from = from.substr(3);
    for (char& ch : host_from) ch = ch == '\\' ? '/' : ch;
    EXPECT_TRUE(host_exists(d(host_from.c_str()) + "/three.txt"));
    if (c.host_to) {
      EXPECT_FALSE(host_exists(d(c.host_to) + "/three.txt"));
    }
  }
}

// A listing read before answers "missing" only while the directory is as
// it was: an entry the host adds is found once the directory's time moved.
TEST_P(dir_cache, AHostChangeToAListedDirectoryShows) {
  ASSERT_EQ(crt::mkdir("D:\\L"), 0);
  ASSERT_TRUE(write_file("D:\\L\\a.txt", "a"));
  EXPECT_FALSE(crt::exists("D:\\L\\b.txt"));  // the listing is read now
  EXPECT_FALSE(crt::exists("D:\\L\\B.TXT"));
  std::FILE* f = std::fopen((d("L") + "/B.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, d("L").c_str(), t, 0), 0);
  EXPECT_TRUE(crt::exists("D:\\L\\b.txt"));
  EXPECT_EQ(os2test::host_path("D:\\L\\b.txt"), d("L") + "/B.txt");

  // The host adds an entry, then the folder's times are set through the
  // platform: the entry is not lost behind the new time.
  EXPECT_FALSE(crt::exists("D:\\L\\c.txt"));
  f = std::fopen((d("L") + "/C.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct timespec t2[2] = {{0, UTIME_OMIT}, {1100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, d("L").c_str(), t2, 0), 0);
  FILESTATUS3 info;
  ASSERT_EQ(DosQueryPathInfo("D:\\L", FIL_STANDARD, &info, sizeof info), (APIRET)NO_ERROR);
  info.fdateCreation = info.fdateLastAccess = info.fdateLastWrite = date(2005, 6, 7);
  info.ftimeCreation = info.ftimeLastAccess = info.ftimeLastWrite = time(8, 9, 10);
  ASSERT_EQ(DosSetPathInfo("D:\\L", FIL_STANDARD, &info, sizeof info, 0), (APIRET)NO_ERROR);
  EXPECT_TRUE(crt::exists("D:\\L\\c.txt"));
  // Made through the platform after that: found, and missing names stay missing.
  ASSERT_TRUE(write_file("D:\\L\\d.txt", "d"));
  EXPECT_TRUE(crt::exists("D:\\l\\D.TXT"));
  EXPECT_FALSE(crt::exists("D:\\L\\e.txt"));
}

// The current directory's drive text comes from the cache once the drive
// is known, and a machine made afresh is looked at anew.
TEST_P(dir_cache, DriveOfTheCurrentDirectory) {
  ASSERT_EQ(crt::chdrive(4), 0);
  ASSERT_EQ(crt::mkdir("D:\\W"), 0);
  ASSERT_EQ(crt::chdir("D:\\W"), 0);
  char cwd[CCHMAXPATH];
  ASSERT_NE(crt::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, "D:\\W");
  os2test::machine_options only_c;
  os2test::machine other(only_c);
  EXPECT_EQ(crt::getdcwd(4, cwd, sizeof cwd), nullptr);
  ASSERT_NE(crt::getdcwd(3, cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, "C:\\");
}

// ---------------------------------------------------------------------------
// The info attribute: by directory and name, and through a handle

class info_ways : public machine_test {
 protected:
  void TearDown() override { os2test::use_entry_handles(false); }
  static FILESTATUS3 query(const char* path) {
    FILESTATUS3 info{};
    EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), (APIRET)NO_ERROR) << path;
    return info;
  }
  static APIRET set(const char* path, FILESTATUS3 info) {
    return DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0);
  }
};

// Whatever way wrote the information, both ways read the same record, for
// a file, a read-only file, a directory and a drive's root.
TEST_F(info_ways, BothWaysReadWhatEitherWrote) {
  ASSERT_TRUE(write_file("D:\\F.TXT", "12345"));
  ASSERT_TRUE(write_file("D:\\RO.TXT", "ro"));
  ASSERT_EQ(crt::mkdir("D:\\DIR"), 0);
  int round = 0;
  for (bool writer_by_handle : {false, true}) {
    for (const char* path : {"D:\\F.TXT", "D:\\RO.TXT", "D:\\DIR", "D:\\"}) {
      SCOPED_TRACE(std::string(path) + (writer_by_handle ? " written through a handle" : " written by name"));
      ++round;
      os2test::use_entry_handles(writer_by_handle);
      FILESTATUS3 in = query(path);
      in.fdateCreation = date(1990 + round, 1, 2);
      in.ftimeCreation = time(3, 4, 6);
      in.fdateLastAccess = date(2000 + round, 5, 6);
      in.ftimeLastAccess = time(7, 8, 10);
      in.fdateLastWrite = date(2001 + round, 9, 10);
      in.ftimeLastWrite = time(11, 12, 14);
      in.attrFile = std::strcmp(path, "D:\\RO.TXT") == 0 ? FILE_READONLY | FILE_ARCHIVED : FILE_HIDDEN;
      ASSERT_EQ(set(path, in), (APIRET)NO_ERROR);
      os2test::use_entry_handles(false);
      const FILESTATUS3 by_name = query(path);
      os2test::use_entry_handles(true);
      const FILESTATUS3 by_handle = query(path);
      EXPECT_EQ(std::memcmp(&by_name, &by_handle, sizeof by_name), 0);
      EXPECT_TRUE(cptest::same(by_name.fdateCreation, in.fdateCreation));
      EXPECT_TRUE(cptest::same(by_name.fdateLastAccess, in.fdateLastAccess));
      EXPECT_TRUE(cptest::same(by_name.ftimeLastWrite, in.ftimeLastWrite));
      EXPECT_EQ(by_name.attrFile & ~static_cast<ULONG>(FILE_DIRECTORY), in.attrFile);
      // Read-only set last: the next round (and the test's end) clears it.
      in.attrFile = 0;
      ASSERT_EQ(set(path, in), (APIRET)NO_ERROR);
      EXPECT_EQ(query(path).attrFile & ~static_cast<ULONG>(FILE_DIRECTORY), 0u);
    }
  }
}

// A record that says no more than the host is still written over one
// that said more: the attributes a set clears do not come back.
TEST_F(info_ways, ClearingWhatTheHostCannotHoldSticks) {
  for (bool by_handle : {false, true}) {
    SCOPED_TRACE(by_handle ? "through a handle" : "by name");
    os2test::use_entry_handles(by_handle);
    const char* path = by_handle ? "D:\\H2.TXT" : "D:\\H1.TXT";
    ASSERT_TRUE(write_file(path, "h"));
    FILESTATUS3 plain = query(path);  // the host's stamps alone
    plain.attrFile = FILE_HIDDEN | FILE_SYSTEM;
    ASSERT_EQ(set(path, plain), (APIRET)NO_ERROR);
    EXPECT_EQ(query(path).attrFile, (ULONG)(FILE_HIDDEN | FILE_SYSTEM));
    plain.attrFile = 0;
    ASSERT_EQ(set(path, plain), (APIRET)NO_ERROR);
    EXPECT_EQ(query(path).attrFile, 0u);
  }
}

#if defined(__x86_64__)
// A kernel without getxattrat and setxattrat, as a seccomp filter makes it
// for this process (a child: the filter cannot be lifted): the platform
// finds the calls missing and goes through handles, with the same results.
[[noreturn]] void set_and_query_without_xattrat() {
  constexpr unsigned sys_setxattrat = 463, sys_getxattrat = 464;
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sys_setxattrat, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sys_getxattrat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
    std::_Exit(3);
  if (::syscall(sys_getxattrat, AT_FDCWD, ".", 0, "user.x", nullptr, 0) != -1 || errno != ENOSYS) std::_Exit(4);
  if (!write_file("D:\\NOCALL.TXT", "n")) std::_Exit(5);
  FILESTATUS3 info{};
  if (DosQueryPathInfo("D:\\NOCALL.TXT", FIL_STANDARD, &info, sizeof info) != NO_ERROR) std::_Exit(6);
  info.fdateCreation = date(1994, 4, 4);
  info.ftimeCreation = time(4, 4, 4);
  info.fdateLastWrite = info.fdateLastAccess = date(1995, 5, 5);
  info.ftimeLastWrite = info.ftimeLastAccess = time(5, 5, 6);
  info.attrFile = FILE_HIDDEN;
  if (DosSetPathInfo("D:\\NOCALL.TXT", FIL_STANDARD, &info, sizeof info, 0) != NO_ERROR) std::_Exit(7);
  FILESTATUS3 out{};
  if (DosQueryPathInfo("D:\\nocall.txt", FIL_STANDARD, &out, sizeof out) != NO_ERROR) std::_Exit(8);
  const bool same = cptest::same(out.fdateCreation, date(1994, 4, 4)) &&
                    cptest::same(out.ftimeCreation, time(4, 4, 4)) &&
                    cptest::same(out.fdateLastWrite, date(1995, 5, 5)) && out.attrFile == FILE_HIDDEN;
  std::_Exit(same ? 0 : 9);
}

TEST_F(info_ways, AKernelWithoutTheCallsIsServedThroughHandles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(set_and_query_without_xattrat(), ::testing::ExitedWithCode(0), "");
}
#endif

// ---------------------------------------------------------------------------
// Write errors through the stream buffer

// In a child process with a file size limit (standing in for a full
// drive): returns what the child saw as an exit code.
enum write_seen : int { all_reported = 0, fwrite_hid_it = 1, fclose_hid_it = 2, cannot_open = 3, prefix_lost = 4 };

// Writes `blocks` 2048-byte blocks under a limit of `limit` bytes and
// checks that the failure shows at an fwrite or at fclose, and that what
// reached the file is the start of what was written.
[[noreturn]] void write_under_limit(const char* path, rlim_t limit, int blocks, bool expect_fwrite_failure) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit r{limit, limit};
  setrlimit(RLIMIT_FSIZE, &r);
  std::FILE* f = crt::fopen(path, "wb");
  if (!f) std::_Exit(cannot_open);
  char block[2048];
  bool short_write = false;
  for (int i = 0; i < blocks && !short_write; ++i) {
    std::memset(block, 'a' + i % 26, sizeof block);
    short_write = std::fwrite(block, 1, sizeof block, f) < sizeof block;
  }
  if (expect_fwrite_failure && !short_write) std::_Exit(fwrite_hid_it);
  // After a short fwrite the rest was never taken: fclose may succeed.
  if (std::fclose(f) == 0 && !short_write) std::_Exit(fclose_hid_it);
  const std::string got = read_file(path);
  if (got.size() > limit) std::_Exit(prefix_lost);
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != 'a' + static_cast<int>(i / 2048) % 26) std::_Exit(prefix_lost);
  }
  std::_Exit(all_reported);
}

[[noreturn]] void flush_under_limit(const char* path) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit r{8, 8};
  setrlimit(RLIMIT_FSIZE, &r);
  std::FILE* f = crt::fopen(path, "ab");
  if (!f) std::_Exit(cannot_open);
  std::fputs("three\r\n", f);
  std::_Exit(std::fflush(f) != 0 && std::ferror(f) ? 0 : 1);
}

using stream_errors = machine_test;

TEST_F(stream_errors, AShortWriteIsReportedAtFwriteOrFclose) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A file smaller than the buffer: all of it goes out at fclose, which fails.
  EXPECT_EXIT(write_under_limit("D:\\SMALL.BIN", 10000, 20, false), ::testing::ExitedWithCode(all_reported), "");
  // A larger one fails at the fwrite whose block fills the buffer past the limit.
  EXPECT_EXIT(write_under_limit("D:\\LARGE.BIN", 100000, 200, true), ::testing::ExitedWithCode(all_reported), "");
}

TEST_F(stream_errors, FflushAndAppendReachTheFile) {
  std::FILE* f = crt::fopen("D:\\LOG.TXT", "ab");
  ASSERT_NE(f, nullptr);
  ASSERT_GE(std::fputs("one\r\n", f), 0);
  EXPECT_EQ(std::fflush(f), 0);
  EXPECT_EQ(read_file("D:\\LOG.TXT"), "one\r\n");  // on disk before the close
  EXPECT_EQ(std::ftell(f), 5);
  std::fclose(f);
  f = crt::fopen("D:\\LOG.TXT", "ab");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::ftell(f), 5);  // an append stream starts at the end
  std::fputs("two\r\n", f);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(read_file("D:\\LOG.TXT"), "one\r\ntwo\r\n");

  // A flush that cannot write reports it (in a child, under a size limit).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(flush_under_limit("D:\\LOG.TXT"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
