// Extraction output onto the drives of a temporary emulated machine and into
// memory: destinations, the newer-file question, time stamps and every error
// report of an extraction run.

#include "ace/ace_internal.h"
#include "installer/installer.h"
#include "os2_files.h"
#include "tests/ace/ace_builder.h"

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace acetest;

namespace {

// The extractor and the installer take plain function pointers as hooks, which cannot capture a
// fixture, so what the hooks see is kept at namespace scope. SetUp empties all three lists, which
// keeps one case from reading the reports of another.
std::vector<std::string> reports;
std::vector<std::string> questions;
std::deque<int> answers;

void observe(const char* text) { reports.emplace_back(text); }
// Takes the prepared answers in order. With none left it answers Cancel, so a question a test did
// not expect stops the run and shows up as a "User break" report instead of passing unnoticed.
int answer(const char* question) {
  questions.emplace_back(question);
  if (answers.empty()) return ask_cancel;
  int a = answers.front();
  answers.pop_front();
  return a;
}

// Packed as date in the high half and time in the low half. 0x5A8E is year 45 after 1980, month 4,
// day 14; 0x6000 has 12 in the hour bits, which start at bit 11. Seconds are stored halved, so
// adding 1 moves the time by two seconds.
constexpr ULONG time_noon = (ULONG{0x5A8E} << 16) | 0x6000;  // 2025-04-14 12:00:00
constexpr ULONG time_noon_2s = time_noon + 1;                // two seconds later

// Each test gets a new emulated machine, the installer's globals set for a running installation,
// and hooks that record reports and questions. A test builds an archive in memory, passes it to
// run() and then checks the disk, the recorded lists and the globals.
class AceOutput : public ::testing::Test {
 protected:
  // Table tests also call this in the middle of their body to start a new case on the same
  // machine. It resets globals and lists only; files left by the previous case stay on the drives
  // and must be removed by the test.
  void SetUp() override {
    reports.clear();
    questions.clear();
    answers.clear();
    installer_attach_extractor();
    ace_report_observer = observe;
    saved_ask_ = installer_ask_hook;
    installer_ask_hook = answer;
    // A run extracts nothing while the status is failed, so every case after a failing one depends
    // on this reset.
    install_status = install_running;
    failure_reason = failure_none;
    files_done = 0;
    files_total = 0;
    to_memory = 0;
    memory_text = nullptr;
    memory_text_length = 0;
    newer_all = false;
    installer_copy_text(install_path, installer_path_capacity, "C:\\APP");
    installer_copy_text(user_path, installer_path_capacity, "C:\\HOME");
    // The directory is already there when a test calls SetUp a second time, and mkdir would then
    // fail the assertion.
    if (!crt::exists("C:\\APP")) {
      ASSERT_EQ(crt::mkdir("C:\\APP"), 0);
    }
    // Repeated for every case, because a test may have moved to a subdirectory and relative entry
    // names follow the current directory.
    ASSERT_EQ(crt::chdir("C:\\APP"), 0);
  }
  void TearDown() override {
    ace_report_observer = nullptr;
    installer_ask_hook = saved_ask_;
    std::free(memory_text);
    // Cleared after the free because TearDown can run twice in a row: once at the end of a table
    // test's loop and once more by the test framework. A second free of the same pointer would
    // corrupt the heap.
    memory_text = nullptr;
    memory_text_length = 0;
    to_memory = 0;
    install_status = install_idle;
    failure_reason = failure_none;
    newer_all = false;
  }

  // Runs one extraction over bytes in memory; a null filter takes every entry. The install status
  // is left as the run set it, so a second call after a failure extracts nothing until SetUp is
  // called again.
  void run(const bytes& region, const char* filter = nullptr) {
    ace_set_memory_region(region.data(), static_cast<ULONG>(region.size()));
    ace_reset();
    // The result is 0 for failed runs too. Failures are seen in the reports, in ace_error and in
    // install_status.
    EXPECT_EQ(ace_extract(filter), 0);
    ace_clear_memory_region();
  }

  static std::string content(const char* path) { return testsupport::read_os2_file(path); }
  // A failed assertion in this helper leaves the helper only, not the calling test, which then
  // goes on without the file.
  static void write_file(const char* path, const std::string& s, ULONG time) {
    std::FILE* f = crt::fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
    set_time(path, time);
  }
  // Reads the current information first and writes the whole structure back, so the attributes and
  // the creation and access stamps keep their values. The path must exist.
  static void set_time(const char* path, ULONG time) {
    FILESTATUS3 info;
    ASSERT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), NO_ERROR);
    USHORT date = static_cast<USHORT>(time >> 16), clock = static_cast<USHORT>(time);
    std::memcpy(&info.fdateLastWrite, &date, 2);
    std::memcpy(&info.ftimeLastWrite, &clock, 2);
    ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0), NO_ERROR);
  }
  // Last-write date-time as packed by the archive.
  static ULONG last_write(const char* path) {
    FILESTATUS3 info;
    if (DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info) != NO_ERROR) return 0;
    USHORT date, clock;
    std::memcpy(&date, &info.fdateLastWrite, 2);
    std::memcpy(&clock, &info.ftimeLastWrite, 2);
    return (ULONG{date} << 16) | clock;
  }

  // Being a member, the machine exists before SetUp makes its first file call. Drive D: is there
  // for the parent path limit and for names that carry another drive letter.
  os2test::machine machine_{[] {
    os2test::machine_options o;
    o.drives = "CD";
    return o;
  }()};
  int (*saved_ask_)(const char*) = nullptr;
};

entry timed(entry e, ULONG time) {
  e.file_time = time;
  return e;
}

}  // namespace

TEST_F(AceOutput, FilesDirectoriesParentsAndTimeStamps) {
  entry dir = stored("docs", {});
  dir.attributes = ace_attr_directory;
  // Differs from the stamp expected on c.txt, so a directory given some other entry's time would
  // be noticed.
  dir.file_time = time_noon_2s;
  // The copy takes over the directory attribute and the later time. Since "old" is already on
  // disk, this entry covers a directory that needs no creation but must still get its stamp.
  entry existing_dir = dir;
  existing_dir.name = "old";
  ASSERT_EQ(crt::mkdir("C:\\APP\\old"), 0);
  run(archive({stored("a\\b\\c.txt", text("deep")), dir, existing_dir, stored("top.bin", text("x"))}));

  FILESTATUS3 info;
  ASSERT_EQ(DosQueryPathInfo("C:\\APP\\a\\b\\c.txt", FIL_STANDARD, &info, sizeof info), NO_ERROR);
  USHORT stamps[6];
  // The structure starts with six 16-bit values, so one copy yields the three date and time pairs:
  // stamps[0] and [1] for creation, [2] and [3] for last access, [4] and [5] for last write. The
  // entry was built without a time of its own, so the expected value relies on stored() using
  // time_noon by default.
  std::memcpy(stamps, &info, sizeof stamps);  // creation, last access, last write: date, time each
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stamps[2 * i], time_noon >> 16) << i;
    EXPECT_EQ(stamps[2 * i + 1], time_noon & 0xFFFF) << i;
  }
  EXPECT_EQ(info.cbFile, 4u);

  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(content("C:\\APP\\a\\b\\c.txt"), "deep");
  EXPECT_EQ(content("C:\\APP\\top.bin"), "x");
  // Directory entries count like files, while the parents a and a\b, made along the way, do not:
  // four entries give 4.
  EXPECT_EQ(files_done, 4);
  EXPECT_EQ(install_status, install_running);
  for (const char* d : {"C:\\APP\\docs", "C:\\APP\\old"}) {
    ASSERT_EQ(DosQueryPathInfo(d, FIL_STANDARD, &info, sizeof info), NO_ERROR) << d;
    EXPECT_TRUE(info.attrFile & FILE_DIRECTORY) << d;
    EXPECT_EQ(last_write(d), time_noon_2s) << d;
  }
}

TEST_F(AceOutput, UserdirFilterAndNames) {
  ASSERT_EQ(crt::mkdir("C:\\HOME"), 0);
  // The last name is built with an explicit length of 9 (4 + 1 + 4), since a plain literal would
  // already end at the zero byte and the tail would never reach the archive.
  run(archive({stored("USERDIR\\app.ini", text("ini")), stored("PAGES\\PAGE1.CMD", text("say 1")),
               stored(std::string("name\0tail", 9), text("cut"))}));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(content("C:\\HOME\\app.ini"), "ini");
  EXPECT_EQ(content("C:\\APP\\PAGES\\PAGE1.CMD"), "say 1");
  EXPECT_EQ(content("C:\\APP\\name"), "cut");  // the stored name ends at a zero byte

  // The newer-file question names the USERDIR path alone.
  set_time("C:\\HOME\\app.ini", time_noon_2s);
  answers = {ask_no};
  run(archive({stored("USERDIR\\app.ini", text("new"))}));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "File \"C:\\HOME\\app.ini\" has a newer modification time. Overwrite?");

  // A filter in other case picks one entry; every entry still counts.
  crt::remove("C:\\APP\\PAGES\\PAGE1.CMD");
  // Reset so that the final count belongs to this run alone: 3 entries passed, though the filter
  // lets one through.
  files_done = 0;
  run(archive({stored("a.txt", text("a")), stored("PAGES\\PAGE1.CMD", text("say 2")), stored("b.txt", text("b"))}),
      "pages\\Page1.cmd");
  EXPECT_EQ(content("C:\\APP\\PAGES\\PAGE1.CMD"), "say 2");
  EXPECT_FALSE(crt::exists("C:\\APP\\a.txt"));
  EXPECT_FALSE(crt::exists("C:\\APP\\b.txt"));
  EXPECT_EQ(files_done, 3);
}

TEST_F(AceOutput, MemoryText) {
  const bytes member(5000, 'm');
  const bytes region = archive({stored("other", text("o")), stored("page1.cmd", member)});
  to_memory = 1;

  // No matching entry: the text handed in comes back unchanged.
  char* given = static_cast<char*>(std::malloc(7));
  // Seven bytes are the six characters and the zero byte; the length kept beside the text is 6 and
  // leaves the zero byte out.
  std::memcpy(given, "prelud", 7);
  memory_text = given;
  memory_text_length = 6;
  run(region, "missing.cmd");
  // Compares the pointers, not the text: without a match the caller's very buffer must come back,
  // neither moved nor copied.
  EXPECT_EQ(memory_text, given);
  EXPECT_EQ(memory_text_length, 6);

  // A match: the old text, the 5000 bytes, a zero byte; nothing on disk.
  run(region, "PAGE1.CMD");
  ASSERT_EQ(memory_text_length, 5006);
  EXPECT_EQ(std::string(memory_text, 6), "prelud");
  EXPECT_EQ(std::string(memory_text + 6, 5000), std::string(5000, 'm'));
  // The length is 6 + 5000 = 5006 and excludes the terminator, so index 5006 is the zero byte just
  // past the text.
  EXPECT_EQ(memory_text[5006], '\0');
  EXPECT_FALSE(crt::exists("C:\\APP\\page1.cmd"));
  EXPECT_FALSE(crt::exists("C:\\APP\\other"));
  EXPECT_TRUE(reports.empty());

  // No text handed in and an empty member: still none.
  std::free(memory_text);
  memory_text = nullptr;
  memory_text_length = 0;
  // The filter does match here, so this shows that a matching member without data leaves the text
  // null.
  run(archive({stored("empty", {})}), "empty");
  EXPECT_EQ(memory_text, nullptr);
}

TEST_F(AceOutput, NewerFileQuestion) {
  struct overwrite_case {
    const char* what;
    ULONG existing_time;
    ULONG entry_time;
    std::vector<int> answers;
    size_t questions;
    const char* first_file;  // content of first.txt afterwards
    bool second_written;
    std::vector<std::string> reports;
  };
  // The question comes only when the existing file is strictly later. 1 << 11 is one step of the
  // hour field, giving 11:00 against 12:00. The mask 0xFE1FFFFF clears bits 21 to 24, the month,
  // so the last entry has no valid date and the run asks although the file itself is not newer.
  const std::vector<overwrite_case> cases = {
      {"same time: replaced without a question", time_noon, time_noon, {}, 0, "new", true, {}},
      {"an hour older: replaced without a question", time_noon - (1 << 11), time_noon, {}, 0, "new", true, {}},
      {"two seconds later, Yes", time_noon_2s, time_noon, {ask_yes}, 1, "new", true, {}},
      {"No keeps it and goes on", time_noon_2s, time_noon, {ask_no}, 1, "old", true, {}},
      {"Cancel stops the run", time_noon_2s, time_noon, {ask_cancel}, 1, "old", false, {"\nUser break\n"}},
      {"entry time names no date (month 0): asks", time_noon, time_noon & 0xFE1FFFFF, {ask_yes}, 1, "new", true, {}},
  };
  for (const overwrite_case& c : cases) {
    SetUp();
    write_file("C:\\APP\\first.txt", "old", c.existing_time);
    answers.assign(c.answers.begin(), c.answers.end());
    entry first = timed(stored("first.txt", text("new")), c.entry_time);
    run(archive({first, stored("second.txt", text("2"))}));
    EXPECT_EQ(questions.size(), c.questions) << c.what;
    EXPECT_EQ(content("C:\\APP\\first.txt"), c.first_file) << c.what;
    EXPECT_EQ(crt::exists("C:\\APP\\second.txt"), c.second_written) << c.what;
    EXPECT_EQ(reports, c.reports) << c.what;
    // Keeping a file means keeping its time as well, so a run that opened or stamped it before
    // asking would fail here.
    if (std::string(c.first_file) == "old") {
      EXPECT_EQ(last_write("C:\\APP\\first.txt"), c.existing_time) << c.what;
    }
    if (!c.answers.empty() && c.answers[0] == ask_cancel) {
      EXPECT_EQ(ace_error, ace_error_break) << c.what;
      EXPECT_EQ(install_status, install_failed) << c.what;
    }
    if (!questions.empty()) {
      EXPECT_EQ(questions[0], "File \"C:\\APP\\first.txt\" has a newer modification time. Overwrite?") << c.what;
    }
    TearDown();
    // TearDown leaves files alone. A second.txt left by an earlier case would make the Cancel case
    // look as if the entry had been written.
    crt::remove("C:\\APP\\first.txt");
    crt::remove("C:\\APP\\second.txt");
  }
}

TEST_F(AceOutput, AllHoldsForTheRestOfTheProcess) {
  write_file("C:\\APP\\a.txt", "old", time_noon_2s);
  write_file("C:\\APP\\b.txt", "old", time_noon_2s);
  // One answer for two newer files: were b.txt to raise a question too, the empty list would
  // answer Cancel and "B" would not be written.
  answers = {ask_all};
  // With a trailing backslash in the install path, the question must still show a single
  // separator.
  installer_copy_text(install_path, installer_path_capacity, "C:\\APP\\");
  run(archive({timed(stored("a.txt", text("A")), time_noon), timed(stored("b.txt", text("B")), time_noon)}));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "File \"C:\\APP\\a.txt\" has a newer modification time. Overwrite?");
  EXPECT_EQ(content("C:\\APP\\b.txt"), "B");
  EXPECT_TRUE(newer_all);

  // A later run (another package) asks no more.
  set_time("C:\\APP\\a.txt", time_noon_2s);
  run(archive({timed(stored("a.txt", text("A2")), time_noon)}));
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(content("C:\\APP\\a.txt"), "A2");
}

TEST_F(AceOutput, ReadOnlyFileIsReplaced) {
  // The file has the same time as the entry, so no question comes up and only the attributes stand
  // in the way.
  write_file("C:\\APP\\ro.txt", "old", time_noon);
  ASSERT_EQ(crt::set_attributes("C:\\APP\\ro.txt", FILE_READONLY | FILE_HIDDEN), 0);
  run(archive({stored("ro.txt", text("new"))}));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(content("C:\\APP\\ro.txt"), "new");
  EXPECT_EQ(crt::query_attributes("C:\\APP\\ro.txt") & (FILE_READONLY | FILE_HIDDEN), 0);
}

TEST_F(AceOutput, DestinationErrors) {
  struct error_case {
    const char* what;
    std::vector<entry> entries;
    std::string report;
    const char* absent;  // must not exist afterwards
  };
  entry dir_on_file = stored("plain", {});
  dir_on_file.attributes = ace_attr_directory;
  const std::string long_name = std::string(300, 'n') + "\\" + std::string(211, 'm') + "x";  // 512 characters
  entry userdir_long = stored("USERDIR\\" + std::string(505, 'u'), text("u"));
  const std::vector<error_case> cases = {
      {"directory entry on a file", {dir_on_file}, "Could not create directory plain.", nullptr},
      {"file over a non-empty directory",
       {stored("full", text("f"))},
       "Could not delete file or directory: \"full\" Access denied.",
       nullptr},
      {"path of 512 characters",
       {stored(long_name, text("l"))},
       "Could not create destination file \"" + long_name + "\".",
       "C:\\APP\\nnnnnnnnnn"},
      {"USERDIR making it too long",
       {userdir_long},
       "Could not create destination file \"C:\\HOME\\" + std::string(505, 'u') + "\".",
       "C:\\HOME"},
      {"parent that is a file",
       {stored("plain\\inside.txt", text("i"))},
       "Could not create destination file \"plain\\inside.txt\".",
       nullptr},
  };
  for (const error_case& c : cases) {
    SetUp();
    write_file("C:\\APP\\plain", "p", time_noon);
    ASSERT_EQ(crt::mkdir("C:\\APP\\full"), 0);
    // This file keeps the directory non-empty, so it cannot be deleted to make room for the entry
    // named "full", even after a Yes.
    write_file("C:\\APP\\full\\keep", "k", time_noon);
    std::vector<entry> all = c.entries;
    all.push_back(stored("after.txt", text("a")));
    answers = {ask_yes};  // the directory in the way is newer than the entry
    run(archive(all));
    ASSERT_FALSE(reports.empty()) << c.what;
    // The text is compared up to 300 characters and the length separately, because a report is cut
    // to installer_error_capacity - 1 characters and a long path may not arrive whole.
    EXPECT_EQ(reports[0].substr(0, 300), c.report.substr(0, 300)) << c.what;
    EXPECT_EQ(reports[0].size(), std::min<size_t>(c.report.size(), installer_error_capacity - 1)) << c.what;
    EXPECT_EQ(install_status, install_failed) << c.what;
    EXPECT_EQ(failure_reason, failure_error) << c.what;
    EXPECT_FALSE(crt::exists("C:\\APP\\after.txt")) << c.what << ": the next entry is not extracted";
    if (c.absent != nullptr) {
      EXPECT_FALSE(crt::exists(c.absent)) << c.what;
    }
    EXPECT_EQ(content("C:\\APP\\plain"), "p") << c.what;
    TearDown();
    // The file goes first because rmdir needs an empty directory, and the next case asserts that
    // it can create "full" anew.
    crt::remove("C:\\APP\\full\\keep");
    crt::rmdir("C:\\APP\\full");
    crt::remove("C:\\APP\\plain");
  }
}

TEST_F(AceOutput, ParentPathLimit) {
  // The prefix counts the three characters of the drive root, 1021 letters and the backslash
  // before "f": 3 + 1021 + 1.
  const std::string parent = "D:\\" + std::string(1021, 'p') + "\\f";  // prefix of 1025 characters
  EXPECT_FALSE(ace_make_parents(parent.c_str()));
  ASSERT_EQ(reports.size(), 1u);
  // rfind with start position 0 finds a match only at the beginning, so this checks the start of
  // the report and ignores how its long end is cut.
  EXPECT_EQ(reports[0].rfind("Could not create destination file \"D:\\ppp", 0), 0u);
  EXPECT_TRUE(ace_make_parents("D:\\x\\y\\z.txt"));
  EXPECT_TRUE(crt::exists("D:\\x\\y"));
}

// Fault class: an archive steering files outside the installation tree.
TEST_F(AceOutput, NamesThatLeaveTheTreeAreRefused) {
  ASSERT_EQ(crt::mkdir("C:\\APP\\sub"), 0);
  ASSERT_EQ(crt::mkdir("C:\\HOME"), 0);
  struct name_case {
    const char* stored;
    // The report shows the name after USERDIR was replaced, wherever in the name it stood:
    // a\USERDIR\evil.txt becomes a\C:\HOME\evil.txt.
    const char* output;  // as the report names it
  };
  const std::vector<name_case> cases = {
      {"..\\evil.txt", "..\\evil.txt"},
      {"a\\..\\..\\evil.txt", "a\\..\\..\\evil.txt"},
      {"\\evil.txt", "\\evil.txt"},
      {"C:\\evil.txt", "C:\\evil.txt"},
      {"D:evil.txt", "D:evil.txt"},
      {"/evil.txt", "/evil.txt"},
      {"a/../../evil.txt", "a/../../evil.txt"},
      {"USERDIR\\..\\evil.txt", "C:\\HOME\\..\\evil.txt"},
      {"USERDIR..\\evil.txt", "C:\\HOME..\\evil.txt"},
      {"a\\USERDIR\\evil.txt", "a\\C:\\HOME\\evil.txt"},
      {"USERDIR\\USERDIR\\evil.txt", "C:\\HOME\\C:\\HOME\\evil.txt"},
  };
  for (const name_case& c : cases) {
    SetUp();
    // SetUp has just gone back to C:\APP. From one level deeper, ..\evil.txt would land in C:\APP,
    // a directory that exists, so a name let through would leave a file for the checks below to
    // find.
    ASSERT_EQ(crt::chdir("C:\\APP\\sub"), 0);
    run(archive({stored(c.stored, text("e"))}));
    EXPECT_EQ(reports, std::vector<std::string>{"Could not create destination file \"" + std::string(c.output) + "\"."})
        << c.stored;
    for (const char* outside : {"C:\\APP\\evil.txt", "C:\\evil.txt", "D:\\evil.txt", "C:\\HOME\\evil.txt"}) {
      EXPECT_FALSE(crt::exists(outside)) << c.stored << " made " << outside;
    }
    TearDown();
  }
  // Below the USERDIR folder is fine.
  SetUp();
  run(archive({stored("USERDIR\\deep\\ok.txt", text("ok")), stored("USERDIR", text("x"))}));
  EXPECT_EQ(content("C:\\HOME\\deep\\ok.txt"), "ok");
}

TEST_F(AceOutput, RunErrorsAndTheirState) {
  // Solid archive, second member alone: its history was never decoded.
  lz_writer w = lz_writer::flat();
  // Copies 2 + 9 = 11 bytes from 11 back, which is the whole of "hello world" if the first member
  // was decoded before it. With the filter on two.txt alone the window holds other bytes and the
  // CRC does not match.
  w.distance(10, 9);
  const bytes first = text("hello world");
  bytes solid = archive({stored("one.txt", first), lz("two.txt", w.finish(), first)}, ace_flag_solid);
  run(solid, "two.txt");
  EXPECT_EQ(reports, std::vector<std::string>{"CRC error reading archive!"});
  EXPECT_TRUE(crt::exists("C:\\APP\\two.txt"));  // the written file stays
  // A CRC failure is kept in the install status alone; ace_error stays 0, unlike after a method
  // error or a user break.
  EXPECT_EQ(ace_error, 0);
  EXPECT_EQ(install_status, install_failed);

  // While the status stays failed, a later run extracts nothing.
  run(archive({stored("later.txt", text("l"))}));
  EXPECT_FALSE(crt::exists("C:\\APP\\later.txt"));

  // The whole solid archive in order is sound.
  SetUp();
  // Removed so that the content checked below can only come from the full run.
  crt::remove("C:\\APP\\two.txt");
  run(solid);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(content("C:\\APP\\two.txt"), "hello world");

  // No archive; a method error deletes the file opened for its entry.
  SetUp();
  run(bytes(100, 0));
  EXPECT_EQ(reports, std::vector<std::string>{"Invalid embedded archive file."});
  EXPECT_EQ(install_status, install_failed);
  SetUp();
  entry bad = stored("bad.bin", text("b"));
  bad.method = 5;
  run(archive({bad, stored("after.txt", text("a"))}));
  EXPECT_EQ(reports, std::vector<std::string>{"\nFile compressed with unknown method. Decompression not possible.\n"});
  EXPECT_EQ(ace_error, ace_error_method);
  EXPECT_FALSE(crt::exists("C:\\APP\\bad.bin"));
  EXPECT_FALSE(crt::exists("C:\\APP\\after.txt"));
}

// The installer's own region adapter over its executable file: the archive
// sits between other bytes, and nothing after the region end is read.
TEST_F(AceOutput, ReadsThroughTheArchiveRegion) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const bytes prefix(3000, 'S');
  const bytes region = archive({stored("in.txt", text("inside")), stored("in2.txt", text("two"))});
  // A well-formed entry right behind the region: a reader that ran past the end would extract
  // beyond.txt, where random bytes might go unnoticed.
  const bytes beyond = file_block(stored("beyond.txt", text("never")));
  std::fwrite(prefix.data(), 1, prefix.size(), file);
  std::fwrite(region.data(), 1, region.size(), file);
  std::fwrite(beyond.data(), 1, beyond.size(), file);
  std::FILE* saved = own_file;
  own_file = file;
  region_start = static_cast<int32_t>(prefix.size());
  region_length = static_cast<int32_t>(region.size());
  ace_reset();
  // Called directly, since run() would supply a region in memory and bypass the executable file.
  ace_extract();
  // Put back before the close, so the global never refers to a closed stream.
  own_file = saved;
  std::fclose(file);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(content("C:\\APP\\in.txt"), "inside");
  EXPECT_EQ(content("C:\\APP\\in2.txt"), "two");
  EXPECT_FALSE(crt::exists("C:\\APP\\beyond.txt"));
}

namespace {
void previous_handler(int) {}
crt::sighandler installed = nullptr;
// Presses Ctrl+C while the question is open: the run's own handler is called.
int break_while_asking(const char* question) {
  questions.emplace_back(question);
  installed = crt::signal(crt::sig_interrupt, previous_handler);
  crt::signal(crt::sig_interrupt, installed);
  if (installed != nullptr && installed != previous_handler) installed(crt::sig_interrupt);
  // Answering Yes ensures that only the break, not the answer, can keep the old file in place.
  return ask_yes;
}
}  // namespace

TEST_F(AceOutput, UserBreakStopsTheRun) {
  crt::signal(crt::sig_interrupt, previous_handler);
  write_file("C:\\APP\\keep.txt", "old", time_noon_2s);
  installer_ask_hook = break_while_asking;
  run(archive({timed(stored("keep.txt", text("new")), time_noon), stored("next.txt", text("n"))}));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(installed, previous_handler);
  EXPECT_EQ(reports, std::vector<std::string>{"\nUser break\n"});
  EXPECT_EQ(ace_error, ace_error_break);
  EXPECT_EQ(install_status, install_failed);
  // The break arrived before the answer was acted on, so even with Yes the file was not replaced.
  EXPECT_EQ(content("C:\\APP\\keep.txt"), "old");
  EXPECT_FALSE(crt::exists("C:\\APP\\next.txt"));
  // The handler in force before the run is back.
  EXPECT_EQ(crt::signal(crt::sig_interrupt, crt::sig_default), previous_handler);
}
