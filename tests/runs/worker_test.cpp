// The install worker on its own thread: directories and their log lines,
// the packages' files with their time stamps, progress texts and slider,
// the hand-off to the GUI thread, and a failed run's removal question
// (in a child process, since the process ends there).

#include "tests/runs/install_fixture.h"

#include <sys/resource.h>

#include <csignal>

#include "script/script.h"

namespace {

using namespace fixture;

std::string pseudo_random(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

// Date and time of each of the three stamps, as USHORT pairs.
// The <FileCheck> line the install writes after a file of these bytes.
std::string check_line(const std::string& bytes) {
  char line[64];
  std::snprintf(line, sizeof line, "<FileCheck>,%zu,%08X\r\n", bytes.size(),
                static_cast<unsigned>(ace_crc32(ace_crc_start, reinterpret_cast<const UCHAR*>(bytes.data()),
                                                static_cast<ULONG>(bytes.size()))));
  return line;
}

std::vector<ULONG> stamps(const char* path) {
  FILESTATUS3 info{};
  EXPECT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), NO_ERROR) << path;
  auto join = [](const FDATE& d, const FTIME& t) {
    USHORT date, time;
    std::memcpy(&date, &d, 2);
    std::memcpy(&time, &t, 2);
    return (ULONG{date} << 16) | time;
  };
  return {join(info.fdateCreation, info.ftimeCreation), join(info.fdateLastAccess, info.ftimeLastAccess),
          join(info.fdateLastWrite, info.ftimeLastWrite)};
}

LONG slider_arm(HWND slider) {
  MRESULT reply = WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), 0);
  return static_cast<LONG>(reinterpret_cast<uintptr_t>(reply) & 0xFFFF);
}

class Worker : public ::testing::Test {
 protected:
  void SetUp() override { reset_install_state(); }
  void TearDown() override { reset_install_state(); }
};

TEST_F(Worker, InstallsTheSelectedPackageIntoANestedNewPath) {
  os2test::machine machine;
  ASSERT_EQ(crt::mkdir("C:\\A"), 0);
  const std::string earlier = "[Other]\r\n<Version>,2.0\r\n<Start>\r\n";
  write_file(install_log_path, earlier);
  header_fields f;
  f.path = "C:\\A\\B\\C";
  const member readme{"readme.txt", "Read me first.\r\n", dos_time(2021, 3, 4, 5, 6, 8)};
  const member guide{"DOC\\guide.txt", pseudo_random(150000, 7), dos_time(2019, 12, 31, 23, 59, 58)};
  installer_file file(f, {scripts(), pack("Base", {{"base.txt", "base"}}),
                          pack("Extras", {readme, guide, {"EMPTY", "", dos_time(2020, 1, 1, 0, 0, 0), true}})});
  selected[1] = 1;
  install_page page;
  box_answerer boxes;

  ASSERT_TRUE(run_install());

  EXPECT_EQ(install_status.load(), install_finished);
  EXPECT_EQ(stamps("C:\\A\\B\\C\\readme.txt"), std::vector<ULONG>(3, readme.time));
  EXPECT_EQ(stamps("C:\\A\\B\\C\\DOC\\guide.txt"), std::vector<ULONG>(3, guide.time));
  EXPECT_EQ(read_file("C:\\A\\B\\C\\readme.txt"), readme.content);
  EXPECT_EQ(read_file("C:\\A\\B\\C\\DOC\\guide.txt"), guide.content);
  EXPECT_TRUE(crt::exists("C:\\A\\B\\C\\EMPTY"));
  EXPECT_FALSE(crt::exists("C:\\A\\B\\C\\base.txt"));  // package 1 was not chosen

  // Only the directories this run made, outermost first; every file it wrote,
  // named from the installation directory the worker made current.
  EXPECT_EQ(read_file(install_log_path), earlier +
                                             "[App]\r\n<Version>,1.0\r\n<Start>\r\n"
                                             "<NewDir>,C:\\A\\B\r\n<NewDir>,C:\\A\\B\\C\r\n"
                                             "<InstallPath>,C:\\A\\B\\C\r\n"
                                             "<FileInst>,C:\\A\\B\\C\\readme.txt\r\n" +
                                             check_line(readme.content) + "<FileInst>,C:\\A\\B\\C\\DOC\\guide.txt\r\n" +
                                             check_line(guide.content));

  EXPECT_EQ(install_page::texts(), std::vector<std::string>{"Copying Files for Extras (1/1)."});
  EXPECT_GT(progress_range.load(), 0);
  EXPECT_EQ(slider_arm(page.slider), progress_range.load());  // every entry done
  EXPECT_EQ(var("closing"), "ran");                           // install_finish ran the closing script
  EXPECT_TRUE(boxes.answered().empty());
}

TEST_F(Worker, VisitsEachSelectedPackageInOrderOnALowerCaseDrive) {
  os2test::machine machine(drives("CD"));
  header_fields f;
  std::vector<archive> archives{scripts()};
  for (int n = 1; n <= 5; ++n) {
    archives.push_back(pack("P" + std::to_string(n), {{"p" + std::to_string(n) + ".txt", std::to_string(n)}}));
  }
  installer_file file(f, archives);
  installer_copy_text(install_path, installer_path_capacity, "d:\\tool");
  selected[1] = selected[3] = 1;
  install_page page;
  box_answerer boxes;

  ASSERT_TRUE(run_install());

  EXPECT_EQ(install_page::texts(),
            (std::vector<std::string>{"Copying Files for P2 (1/2).", "Copying Files for P4 (2/2)."}));
  EXPECT_STREQ(install_path, "D:\\tool");
  EXPECT_EQ(read_file("D:\\TOOL\\P2.TXT"), "2");
  EXPECT_EQ(read_file("D:\\TOOL\\P4.TXT"), "4");
  EXPECT_FALSE(crt::exists("D:\\TOOL\\P3.TXT"));
  const std::string log = read_file(install_log_path);
  EXPECT_NE(log.find("<Start>\r\n<NewDir>,d:\\tool\r\n<InstallPath>,D:\\tool\r\n<FileInst>,"), std::string::npos)
      << log;
}

TEST_F(Worker, NoPackageSelectedStillFinishesAndAnEarlierErrorIsNotThisRuns) {
  os2test::machine machine;
  installer_file file(header_fields{}, {scripts(), pack("Base", {{"a.txt", "a"}}), pack("More", {{"b.txt", "b"}})});
  install_page page;
  box_answerer boxes;
  failure_reason = failure_error;  // as an earlier page read that failed leaves them
  install_status = install_failed;

  ASSERT_TRUE(run_install());

  EXPECT_EQ(install_status.load(), install_finished);
  EXPECT_EQ(boxes.answered(), std::vector<std::string>{"My Title|No packages selected for installation!|OK"});
  EXPECT_TRUE(install_page::texts().empty());
  EXPECT_FALSE(crt::exists("C:\\APP\\a.txt"));
  EXPECT_EQ(var("closing"), "ran");
}

// While the worker waits in an overwrite question on its own thread, the
// GUI thread keeps serving, a second start is refused and single-member
// runs are refused rather than reset the extractor under the worker.
TEST_F(Worker, RunsDoNotOverlapWhileTheWorkerExtracts) {
  os2test::machine machine;
  ASSERT_EQ(crt::mkdir("C:\\APP"), 0);
  write_file("C:\\APP\\keep.txt", "newer copy");  // today's date: later than the entry
  installer_file file(header_fields{}, {scripts(), pack("Base", {{"keep.txt", "packed copy"}, {"z.txt", "z"}})});
  selected[0] = 1;
  install_page page;
  installer_copy_text(closing_script, installer_closing_capacity, "done.cmd");
  ASSERT_TRUE(installer_worker_claim());
  ASSERT_NE(zt_thread_new(install_worker, nullptr, 32768), -1);

  HWND yes = 0;
  ASSERT_TRUE(pump_until([&] { return (yes = os2test::find_window("#3", "Yes")) != 0; }));
  EXPECT_FALSE(installer_worker_claim());
  char* prelude = static_cast<char*>(std::malloc(4));
  std::memcpy(prelude, "abc", 4);
  EXPECT_EQ(installer_read_member("page1.cmd", prelude, 3), prelude);  // refused: unchanged
  EXPECT_STREQ(prelude, "abc");
  std::free(prelude);
  EXPECT_EQ(installer_grab_member("page1.cmd"), 0);
  EXPECT_STREQ(temp_dir, "");  // not even the directory was chosen

  std::thread presser([yes] { EXPECT_TRUE(press_soon(yes)); });
  ASSERT_TRUE(pump_until([] { return !installer_worker_active(); }));
  presser.join();
  EXPECT_EQ(read_file("C:\\APP\\keep.txt"), "packed copy");
  EXPECT_EQ(read_file("C:\\APP\\z.txt"), "z");
  char* text = installer_read_member("page1.cmd", nullptr, 0);  // allowed again
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "return 0\r\n");
  std::free(text);
}

// ---------------------------------------------------------------------------
// A failed install ends the process: each case runs in a child process that
// shares the machine folder, and the parent checks what the child left.
// The set-up before each death statement is repeated by the child.

struct removal_case {
  const char* answer;
  bool removed;
};
void PrintTo(const removal_case& c, std::ostream* os) { *os << c.answer; }

class FailedInstall : public ::testing::TestWithParam<removal_case> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    reset_install_state();
  }
  void TearDown() override { reset_install_state(); }
};

TEST_P(FailedInstall, OffersToDeleteTheFilesOfThisInstallOnly) {
  const removal_case c = GetParam();
  shared_machine machine;
  make_dir("C:\\APP");
  make_dir("C:\\OLD");
  write_file("C:\\APP\\mine.txt", "not from the payload");
  write_file("C:\\OLD\\old.txt", "an earlier install");
  const std::string earlier = "[App]\r\n<Version>,1.0\r\n<Start>\r\n<FileInst>,C:\\OLD\\old.txt\r\n";
  write_file(install_log_path, earlier);

  archive broken = pack("Broken", {{"c.txt", std::string(3000, 'c') + "END-OF-C"}, {"d.txt", "d"}}, true);
  corrupt(broken, "END-OF-C");
  installer_file file(header_fields{}, {scripts(), pack("Base", {{"a.txt", "a"}, {"SUB\\b.txt", "b"}}), broken});
  selected[0] = selected[1] = 1;
  install_page page;

  EXPECT_EXIT(
      {
        box_answerer boxes({{std::string("delete the files"), std::string(c.answer)}});
        run_install();
        std::_Exit(99);  // install_finish must not return
      },
      ::testing::ExitedWithCode(1),
      "CRC error reading archive!.*Error unpacking files, Installer may be corrupt!.*"
      "Do you wish to delete the files that were already copied\\?");

  EXPECT_EQ(crt::exists("C:\\APP\\a.txt"), !c.removed);
  EXPECT_EQ(crt::exists("C:\\APP\\SUB\\b.txt"), !c.removed);
  EXPECT_EQ(crt::exists("C:\\APP\\c.txt"), !c.removed);  // written before its CRC failed
  EXPECT_FALSE(crt::exists("C:\\APP\\d.txt"));           // nothing after the error
  EXPECT_TRUE(crt::exists("C:\\APP\\SUB"));              // directories stay
  EXPECT_TRUE(crt::exists("C:\\APP\\mine.txt"));
  EXPECT_TRUE(crt::exists("C:\\OLD\\old.txt"));
  const std::string log = read_file(install_log_path);
  const std::string section =
      "[App]\r\n<Version>,1.0\r\n<Start>\r\n<InstallPath>,C:\\APP\r\n<FileInst>,C:\\APP\\a.txt\r\n" + check_line("a") +
      "<FileInst>,C:\\APP\\SUB\\b.txt\r\n" + check_line("b") + "<FileInst>,C:\\APP\\c.txt\r\n" +
      check_line(std::string(3000, 'c') + "END-OF-C");
  EXPECT_EQ(log, earlier + section + (c.removed ? "<Removed>\r\n<End>\r\n" : "")) << log;
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedInstall,
                         ::testing::Values(removal_case{"Yes", true}, removal_case{"No", false}),
                         [](const ::testing::TestParamInfo<removal_case>& p) { return std::string(p.param.answer); });

// A machine whose C:\APP\keep.txt is newer than the packed one, so that the
// run stops in the overwrite question; package 1 chosen, the page shown.
struct newer_file_run {
  shared_machine machine;
  bool prepared = prepare();
  installer_file file{header_fields{}, {scripts(), pack("Base", {{"keep.txt", "packed"}, {"z.txt", "z"}})}};
  bool chosen = (selected[0] = 1, true);
  install_page page;

  static bool prepare() {
    make_dir("C:\\APP");
    write_file("C:\\APP\\keep.txt", "newer copy");
    return true;
  }
  // The newer file is kept and nothing after it is extracted.
  void expect_nothing_replaced() const {
    EXPECT_EQ(read_file("C:\\APP\\keep.txt"), "newer copy");
    EXPECT_FALSE(crt::exists("C:\\APP\\z.txt"));
  }
};

TEST_F(Worker, CancelInTheOverwriteQuestionIsTheUsersAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  newer_file_run run;
  EXPECT_EXIT(
      {
        std::thread([] { press_soon(os2test::wait_for_window("#3", "Cancel", 10000)); }).detach();
        box_answerer boxes({{std::string("delete the files"), std::string("No")}});
        run_install();
        std::_Exit(99);
      },
      ::testing::ExitedWithCode(1), "User break.*\\|User aborted installation!\\|OK.*delete the files");
  run.expect_nothing_replaced();
}

TEST_F(Worker, ALogThatCannotBeOpenedEndsTheRunBeforeAnything) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  shared_machine machine;
  crt::rmdir("C:\\OS2\\INSTALL");
  ASSERT_FALSE(crt::exists("C:\\OS2\\INSTALL"));
  installer_file file(header_fields{}, {scripts(), pack("Base", {{"a.txt", "a"}})});
  selected[0] = 1;
  install_page page;
  EXPECT_EXIT(
      {
        box_answerer boxes;
        run_install();
        std::_Exit(99);
      },
      ::testing::ExitedWithCode(1), "open failed! Installation aborted!");
  EXPECT_FALSE(crt::exists("C:\\APP"));
}

// The boot drive fills up while the run goes (a file size limit stands in
// for it): the first line that cannot be written stops the run with its
// message, the file whose line was lost does not stay, nothing after it is
// extracted, and the removal question follows.
TEST_F(Worker, ALogWriteThatFailsStopsTheRunBeforeMoreFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  shared_machine machine;
  const std::string earlier = "[Other]\r\n" + std::string(3990, '.') + "\r\n";
  write_file(install_log_path, earlier);
  installer_file file(header_fields{}, {scripts(), pack("Base", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}})});
  selected[0] = 1;
  install_page page;
  // Room for the section header and the directory's line, not for a file line.
  const rlim_t limit = earlier.size() + 31 + 17 + 10;
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r;
        r.rlim_cur = r.rlim_max = limit;
        setrlimit(RLIMIT_FSIZE, &r);
        box_answerer boxes({{std::string("delete the files"), std::string("No")}});
        run_install();
        std::_Exit(99);
      },
      ::testing::ExitedWithCode(1),
      "Writing to the log file \"C:\\\\OS2\\\\INSTALL\\\\QKINST.LOG\" failed! Installation aborted!.*"
      "delete the files");
  EXPECT_TRUE(crt::exists("C:\\APP"));
  for (const char* gone : {"C:\\APP\\a.txt", "C:\\APP\\b.txt", "C:\\APP\\c.txt"})
    EXPECT_FALSE(crt::exists(gone)) << gone;
  EXPECT_EQ(read_file(install_log_path).substr(0, earlier.size() + 48),
            earlier + "[App]\r\n<Version>,1.0\r\n<Start>\r\n<NewDir>,C:\\APP\r\n");
}

// An installation directory that cannot be made (a file holds its name) or
// entered fails the run: nothing is extracted into another folder.
TEST_F(Worker, AnInstallationDirectoryThatCannotBeMadeFailsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  shared_machine machine;
  write_file("C:\\APP", "a file where the directory belongs");
  installer_file file(header_fields{}, {scripts(), pack("Base", {{"a.txt", "a"}})});
  selected[0] = 1;
  install_page page;
  EXPECT_EXIT(
      {
        box_answerer boxes({{std::string("delete the files"), std::string("No")}});
        DosSetCurrentDir("C:\\OS2");
        run_install();
        std::_Exit(99);
      },
      ::testing::ExitedWithCode(1),
      "The installation directory \"C:\\\\APP\" cannot be created or entered! Installation aborted!.*"
      "delete the files");
  EXPECT_EQ(read_file("C:\\APP"), "a file where the directory belongs");
  EXPECT_FALSE(crt::exists("C:\\OS2\\a.txt"));
  EXPECT_FALSE(crt::exists("C:\\a.txt"));
  const std::string log = read_file(install_log_path);
  EXPECT_EQ(log.find("<FileInst>"), std::string::npos) << log;
}

// Ctrl+C while the run waits in the overwrite question: the runtime calls
// the handler on a thread without a message queue, yet the "User break"
// report reaches the user, from the worker, and the run stops.
TEST_F(Worker, UserBreakDuringTheRunIsShownToTheUser) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  newer_file_run run;
  EXPECT_EXIT(
      {
        std::thread([] {
          HWND yes = os2test::wait_for_window("#3", "Yes", 10000);
          ::kill(::getpid(), SIGINT);
          for (int i = 0; i < 5000 && ace_error != ace_error_break; ++i) DosSleep(2);
          press_soon(yes);
        }).detach();
        box_answerer boxes({{std::string("delete the files"), std::string("No")}});
        run_install();
        std::_Exit(99);
      },
      ::testing::ExitedWithCode(1), "box My Title\\|\nUser break\n\\|OK.*delete the files");
  run.expect_nothing_replaced();
}

}  // namespace
