// File information: time stamps, attributes, sizes, module replacement.
#include "helpers.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

#include <ctime>

using cptest::date;
using cptest::machine_test;
using cptest::read_file;
using cptest::same;
using cptest::time;
using cptest::write_file;

namespace {

using file_info = machine_test;

// A failed query only records a test failure and does not stop the test. The caller then gets a
// structure of zeros back, and the path in the message tells which of several queries went wrong.
FILESTATUS3 query(const char* path) {
  FILESTATUS3 info{};
  EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), (APIRET)NO_ERROR) << path;
  return info;
}

// Takes the structure by value, so the caller's copy stays as it was and can be compared or sent
// again. The code is returned unchecked, and each caller asserts on it.
APIRET set(const char* path, FILESTATUS3 info) { return DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0); }

// Date and time pairs for creation, last access and last write, in that order. The cases below
// fill them by position, so reordering the fields would silently swap the stamps.
struct stamps {
  FDATE cd;
  FTIME ct;
  FDATE ad;
  FTIME at;
  FDATE wd;
  FTIME wt;
};

// The cases run one after another on the same entry, so each must fully replace the stamps left by
// the one before. The directory is made as "Dir" but addressed as "dir", so the stamps must also
// be found through another case.
TEST_F(file_info, StampsRoundTripExactly) {
  ASSERT_TRUE(write_file("C:\\F.DAT", "12345"));
  ASSERT_EQ(crt::mkdir("C:\\Dir"), 0);
  const stamps cases[] = {
      // three different stamps
      {date(1995, 6, 15), time(8, 30, 4), date(2001, 2, 3), time(23, 59, 58), date(1999, 12, 31), time(12, 0, 0)},
      // the ends of the range
      {date(1980, 1, 1), time(0, 0, 0), date(2107, 12, 31), time(23, 59, 58), date(1980, 1, 1), time(0, 0, 2)},
      // values the host would normalise (February 30th, hour 24)
      {date(2020, 2, 30), time(24, 0, 0), date(2020, 2, 29), time(1, 2, 3), date(2021, 13, 1), time(10, 61, 0)},
  };
  for (const char* path : {"C:\\F.DAT", "c:\\dir"}) {
    for (const stamps& s : cases) {
      SCOPED_TRACE(path);
      // Starting from a query sends the entry's own size and attributes back, so only the six
      // stamp fields change.
      FILESTATUS3 in = query(path);
      in.fdateCreation = s.cd;
      in.ftimeCreation = s.ct;
      in.fdateLastAccess = s.ad;
      in.ftimeLastAccess = s.at;
      in.fdateLastWrite = s.wd;
      in.ftimeLastWrite = s.wt;
      ASSERT_EQ(set(path, in), (APIRET)NO_ERROR);
      FILESTATUS3 out = query(path);
      EXPECT_TRUE(same(out.fdateCreation, s.cd) && same(out.ftimeCreation, s.ct));
      EXPECT_TRUE(same(out.fdateLastAccess, s.ad) && same(out.ftimeLastAccess, s.at));
      EXPECT_TRUE(same(out.fdateLastWrite, s.wd) && same(out.ftimeLastWrite, s.wt));
    }
  }
}

TEST_F(file_info, WriteAndAccessAreTheHostTimesInLocalTime) {
  ASSERT_TRUE(write_file("C:\\T.TXT", "x"));
  FILESTATUS3 in = query("C:\\T.TXT");
  // The seconds used here, 8 and 10, are even. The two-second fields hold them exactly, and the
  // host times can be compared for equality further down.
  in.fdateLastWrite = date(2003, 4, 5);
  in.ftimeLastWrite = time(6, 7, 8);
  in.fdateLastAccess = date(2004, 5, 6);
  in.ftimeLastAccess = time(7, 8, 10);
  ASSERT_EQ(set("C:\\T.TXT", in), (APIRET)NO_ERROR);

  struct tm w = {};
  // tm_year counts from 1900 and tm_mon from 0, so 103, 3, 5 is 5 April 2003. With tm_isdst at -1,
  // mktime works out itself whether daylight saving applies, which keeps the comparison right in
  // any time zone.
  w.tm_year = 103, w.tm_mon = 3, w.tm_mday = 5, w.tm_hour = 6, w.tm_min = 7, w.tm_sec = 8, w.tm_isdst = -1;
  struct tm a = {};
  a.tm_year = 104, a.tm_mon = 4, a.tm_mday = 6, a.tm_hour = 7, a.tm_min = 8, a.tm_sec = 10, a.tm_isdst = -1;
  struct stat st;
  ASSERT_EQ(::stat(host("C:\\T.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, mktime(&w));
  EXPECT_EQ(st.st_atime, mktime(&a));

  // A later write through the host shows its own time, not the kept one.
  std::FILE* f = crt::fopen("C:\\T.TXT", "ab");
  ASSERT_NE(f, nullptr);
  std::fputs("more", f);
  // Closing flushes the buffered text, so the query after it sees the new time and the size: 1
  // byte from before plus 4 appended makes 5.
  std::fclose(f);
  FILESTATUS3 out = query("C:\\T.TXT");
  EXPECT_FALSE(same(out.fdateLastWrite, date(2003, 4, 5)));
  EXPECT_EQ(out.cbFile, 5u);

  // Host times the fields cannot hold: odd seconds go down to two-second
  // steps, years before 1980 become 1980-01-01.
  struct timeval tv[2] = {{0, 0}, {0, 0}};
  struct tm odd = {};
  // This is 2 January 2010, 03:04:05. Five seconds is two whole two-second steps, so 03:04:04 is
  // expected back.
  odd.tm_year = 110, odd.tm_mon = 0, odd.tm_mday = 2, odd.tm_hour = 3, odd.tm_min = 4, odd.tm_sec = 5,
  odd.tm_isdst = -1;
  tv[1].tv_sec = mktime(&odd);
  ASSERT_EQ(::utimes(host("C:\\T.TXT").c_str(), tv), 0);
  out = query("C:\\T.TXT");
  EXPECT_TRUE(same(out.fdateLastWrite, date(2010, 1, 2)) && same(out.ftimeLastWrite, time(3, 4, 4)));
  EXPECT_TRUE(same(out.fdateLastAccess, date(1980, 1, 1)) && same(out.ftimeLastAccess, time(0, 0, 0)));
}

TEST_F(file_info, ZeroStampLeavesItAsItIs) {
  ASSERT_TRUE(write_file("C:\\Z", "z"));
  FILESTATUS3 in = query("C:\\Z");
  in.fdateCreation = date(1990, 1, 1);
  in.fdateLastWrite = date(1991, 1, 1);
  in.fdateLastAccess = date(1992, 1, 1);
  ASSERT_EQ(set("C:\\Z", in), (APIRET)NO_ERROR);
  FILESTATUS3 zero = query("C:\\Z");
  // Date and time are both cleared, since together they make up the stamp to be left alone. The
  // creation date changes in the same call, which shows that a zero stamp does not hold back the
  // others.
  zero.fdateLastWrite = FDATE{};
  zero.ftimeLastWrite = FTIME{};
  zero.fdateCreation = date(1993, 3, 3);
  ASSERT_EQ(set("C:\\Z", zero), (APIRET)NO_ERROR);
  FILESTATUS3 out = query("C:\\Z");
  EXPECT_TRUE(same(out.fdateLastWrite, date(1991, 1, 1)));
  EXPECT_TRUE(same(out.fdateCreation, date(1993, 3, 3)));
  EXPECT_TRUE(same(out.fdateLastAccess, date(1992, 1, 1)));
}

// A record another program puts on the entry between a query and the
// setting after it is the one the setting keeps a zero stamp from.
TEST_F(file_info, ARecordChangedAfterAQueryIsReadAnewBySetting) {
  ASSERT_TRUE(write_file("C:\\A", "a"));
  ASSERT_TRUE(write_file("C:\\B", "b"));
  FILESTATUS3 in = query("C:\\A");
  in.fdateCreation = date(1990, 1, 1);
  ASSERT_EQ(set("C:\\A", in), (APIRET)NO_ERROR);
  // B serves only to obtain a well-formed record with a 1985 creation date, which is later copied
  // onto A byte for byte.
  in.fdateCreation = date(1985, 5, 5);
  ASSERT_EQ(set("C:\\B", in), (APIRET)NO_ERROR);
  char record[64];
  const ssize_t n = ::getxattr(host("C:\\B").c_str(), "user.os2.info", record, sizeof record);
  // errno must be looked at straight after getxattr, before another call can change it. Any other
  // failure, such as a record longer than the buffer, leaves n at -1 and fails the assertion
  // below.
  if (n < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) GTEST_SKIP() << "no user attributes here";
  ASSERT_GT(n, 0);

  // This query has to come before the record is swapped, so that 1990 is the last creation date
  // the platform reported. Getting 1985 at the end then proves that the setting read the entry
  // again.
  FILESTATUS3 zero = query("C:\\A");
  ASSERT_TRUE(same(zero.fdateCreation, date(1990, 1, 1)));
  ASSERT_EQ(::setxattr(host("C:\\A").c_str(), "user.os2.info", record, static_cast<size_t>(n), 0), 0);
  zero.fdateCreation = FDATE{};
  zero.ftimeCreation = FTIME{};
  zero.fdateLastWrite = date(1999, 9, 9);
  ASSERT_EQ(set("C:\\A", zero), (APIRET)NO_ERROR);
  FILESTATUS3 out = query("C:\\A");
  EXPECT_TRUE(same(out.fdateCreation, date(1985, 5, 5)));
  EXPECT_TRUE(same(out.fdateLastWrite, date(1999, 9, 9)));
}

TEST_F(file_info, Attributes) {
  ASSERT_TRUE(write_file("C:\\A.BIN", "abc"));
  FILESTATUS3 info = query("C:\\A.BIN");
  EXPECT_EQ(info.attrFile, 0u);
  EXPECT_EQ(info.cbFile, 3u);

  const ULONG all = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
  info.attrFile = all | FILE_DIRECTORY;  // the directory bit is not set
  ASSERT_EQ(set("C:\\A.BIN", info), (APIRET)NO_ERROR);
  EXPECT_EQ(query("C:\\A.BIN").attrFile, all);
  struct stat st;
  ASSERT_EQ(::stat(host("C:\\A.BIN").c_str(), &st), 0);
  // The mask 0222 covers the write bits of owner, group and others, so none of them may remain.
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only is the host's write bit
  EXPECT_EQ(crt::fopen("C:\\A.BIN", "wb"), nullptr);

  // Clearing them keeps the dates, as the extraction relies on.
  FILESTATUS3 before = query("C:\\A.BIN");
  // The dates in this structure come from the query just made and are sent back along with the
  // cleared attributes.
  before.attrFile = 0;
  ASSERT_EQ(set("C:\\A.BIN", before), (APIRET)NO_ERROR);
  FILESTATUS3 after = query("C:\\A.BIN");
  EXPECT_EQ(after.attrFile, 0u);
  EXPECT_TRUE(same(after.fdateLastWrite, before.fdateLastWrite) && same(after.ftimeLastWrite, before.ftimeLastWrite));
  // Writing works again, so clearing read-only must also have given the host's write permission
  // back.
  EXPECT_TRUE(write_file("C:\\A.BIN", "new"));

  // Directories report their bit; read-only on a directory does not stop
  // files being made in it.
  ASSERT_EQ(crt::mkdir("C:\\RO"), 0);
  EXPECT_EQ(crt::query_attributes("C:\\RO"), FILE_DIRECTORY);
  ASSERT_EQ(crt::set_attributes("C:\\RO", FILE_READONLY | FILE_HIDDEN), 0);
  EXPECT_EQ(crt::query_attributes("C:\\ro"), FILE_DIRECTORY | FILE_READONLY | FILE_HIDDEN);
  EXPECT_TRUE(write_file("C:\\RO\\inside", "ok"));
  EXPECT_EQ(crt::query_attributes("C:\\nothing"), -1);
}

TEST_F(file_info, Errors) {
  FILESTATUS3 info{};
  // A missing last component gives "file not found", while a missing folder before it gives "path
  // not found". A regular file used as a folder counts as the latter.
  EXPECT_EQ(DosQueryPathInfo("C:\\missing", FIL_STANDARD, &info, sizeof info), (APIRET)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosQueryPathInfo("C:\\no\\missing", FIL_STANDARD, &info, sizeof info), (APIRET)ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosQueryPathInfo("C:\\CONFIG.SYS\\x", FIL_STANDARD, &info, sizeof info), (APIRET)ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosQueryPathInfo("C:\\CONFIG.SYS", 7, &info, sizeof info), (APIRET)ERROR_INVALID_LEVEL);
  // One byte short of the structure is already refused.
  EXPECT_EQ(DosQueryPathInfo("C:\\CONFIG.SYS", FIL_STANDARD, &info, sizeof info - 1), (APIRET)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosSetPathInfo("C:\\missing", FIL_STANDARD, &info, sizeof info, 0), (APIRET)ERROR_FILE_NOT_FOUND);
  // The root of a drive is a directory like any other.
  EXPECT_EQ(query("D:\\").attrFile & FILE_DIRECTORY, (ULONG)FILE_DIRECTORY);
}

TEST_F(file_info, ReplaceModule) {
  ASSERT_TRUE(write_file("C:\\APP.EXE", "old"));
  ASSERT_TRUE(write_file("C:\\NEW.EXE", "new"));
  // Releasing a module: nothing holds it here, the file stays as it is.
  EXPECT_EQ(DosReplaceModule("C:\\APP.EXE", nullptr, nullptr), (APIRET)NO_ERROR);
  EXPECT_EQ(read_file("C:\\APP.EXE"), "old");
  EXPECT_EQ(DosReplaceModule("C:\\NONE.EXE", nullptr, nullptr), (APIRET)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosReplaceModule(nullptr, nullptr, nullptr), (APIRET)ERROR_INVALID_PARAMETER);

  // The module is named in another case than it was created with. Its old contents go to the
  // backup, and the new file is copied, not moved, so NEW.EXE is still there afterwards.
  EXPECT_EQ(DosReplaceModule("c:\\app.exe", "C:\\NEW.EXE", "C:\\APP.BAK"), (APIRET)NO_ERROR);
  EXPECT_EQ(read_file("C:\\APP.EXE"), "new");
  EXPECT_EQ(read_file("C:\\APP.BAK"), "old");
  EXPECT_EQ(read_file("C:\\NEW.EXE"), "new");
}

}  // namespace
