// Single-member runs of archive 0, the temporary directory, the change of
// the current directory and the progress slider.

#include "tests/runs/install_fixture.h"

namespace {

using namespace fixture;

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_install_state();
    saved_tmp_ = env("TMP");
    saved_temp_ = env("TEMP");
  }
  void TearDown() override {
    restore("TMP", saved_tmp_);
    restore("TEMP", saved_temp_);
    installer_ask_hook = nullptr;
    reset_install_state();
  }
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(1, '=') + v : "";
  }
  static void restore(const char* name, const std::string& saved) {
    if (saved.empty()) {
      unsetenv(name);
    } else {
      setenv(name, saved.c_str() + 1, 1);
    }
  }
  static void set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  std::string saved_tmp_, saved_temp_;
};

std::string current_dir() {
  char cwd[CCHMAXPATH];
  return crt::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "<none>";
}

TEST_F(Runs, TemporaryDirectoryFromTheEnvironment) {
  struct temp_case {
    const char* tmp;
    const char* temp;
    char boot;
    const char* expected;
  };
  const temp_case cases[] = {
      {"C:\\TEMP\\", "D:\\OTHER", 'C', "C:\\TEMP"},  // TMP first, its backslash dropped
      {nullptr, "d:\\tmp", 'C', "D:\\TMP"},          // then TEMP, in capitals
      {nullptr, nullptr, 'E', "E:\\"},               // else the boot drive's root keeps its "\"
      {"D:\\", nullptr, 'C', "D:\\"},
  };
  for (const temp_case& c : cases) {
    os2test::machine machine(drives("CDE", c.boot));
    ASSERT_EQ(crt::mkdir("C:\\TEMP"), 0);
    ASSERT_EQ(crt::mkdir("D:\\TMP"), 0);
    installer_apply_boot_drive(static_cast<ULONG>(c.boot - 64));
    set("TMP", c.tmp);
    set("TEMP", c.temp);
    EXPECT_EQ(installer_set_temp_dir(), NO_ERROR) << c.expected;
    EXPECT_STREQ(temp_dir, c.expected);
    EXPECT_EQ(current_dir(), c.expected);
  }
}

TEST_F(Runs, ChangeDirMovesTheDriveAndItsDirectory) {
  os2test::machine machine(drives("CD"));
  ASSERT_EQ(crt::mkdir("D:\\WORK"), 0);
  EXPECT_EQ(installer_change_dir("D:\\WORK"), NO_ERROR);
  EXPECT_EQ(crt::getdrive(), 4);
  EXPECT_EQ(current_dir(), "D:\\WORK");
  EXPECT_NE(installer_change_dir("D:\\MISSING"), NO_ERROR);
  EXPECT_EQ(crt::getdrive(), 4);
  EXPECT_EQ(current_dir(), "D:\\WORK");  // a directory that does not exist is not entered
  EXPECT_EQ(installer_change_dir("C:\\"), NO_ERROR);
  EXPECT_EQ(crt::getdrive(), 3);
}

TEST_F(Runs, ReadMemberAppendsBehindTheGivenText) {
  os2test::machine machine;
  set("TMP", nullptr);
  set("TEMP", nullptr);
  const std::string page(5000, 'p');
  installer_file file(header_fields{}, {pack("scripts", {{"first.cmd", "first"}, {"PAGES\\Page1.cmd", page}}, true)});

  std::string prelude(1000, 'r');
  char* given = static_cast<char*>(std::malloc(prelude.size() + 1));
  std::memcpy(given, prelude.c_str(), prelude.size() + 1);
  char* text = installer_read_member("pages\\page1.CMD", given, 1000);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), prelude + page);  // one text, NUL-terminated
  std::free(text);                               // the given text was released by the run (ASan checks)
  EXPECT_EQ(single_member_run.load(), 0);
  EXPECT_EQ(to_memory.load(), 0);
  EXPECT_STREQ(temp_dir, "C:\\");  // the directory changes, nothing is written
  EXPECT_FALSE(crt::exists("C:\\PAGES"));

  EXPECT_EQ(installer_read_member("missing.cmd", nullptr, 0), nullptr);
  char* kept = static_cast<char*>(std::malloc(2));
  std::memcpy(kept, "k", 2);
  EXPECT_EQ(installer_read_member("missing.cmd", kept, 1), kept);
  std::free(kept);
}

int questions = 0;
int count_question(const char*) {
  ++questions;
  return ask_no;
}

TEST_F(Runs, GrabMemberReplacesAnOlderCopyWithoutAQuestion) {
  os2test::machine machine;
  ASSERT_EQ(crt::mkdir("C:\\TEMP"), 0);
  set("TMP", "C:\\TEMP");
  write_file("C:\\TEMP\\tool.exe", "a newer copy");  // dated now, later than the entry
  installer_file file(header_fields{}, {pack("scripts", {{"page1.cmd", "x"}, {"tool.exe", "packed tool"}})});
  questions = 0;
  installer_ask_hook = count_question;
  install_status = install_running;  // a grab during an install run counts no progress and logs nothing
  files_total = 4;
  files_done = 1;
  progress_position = 7;
  ASSERT_EQ(install_log_open(), 0);

  EXPECT_EQ(installer_grab_member("TOOL.EXE"), 0);

  install_log_close();
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(read_file("C:\\TEMP\\tool.exe"), "packed tool");
  EXPECT_FALSE(crt::exists("C:\\TEMP\\page1.cmd"));
  EXPECT_EQ(current_dir(), "C:\\TEMP");
  EXPECT_EQ(progress_position.load(), 7);
  EXPECT_EQ(read_file(install_log_path), "");
  EXPECT_EQ(single_member_run.load(), 0);
}

TEST_F(Runs, ProgressMovesTheSliderByTheShareDone) {
  os2test::machine machine;
  install_page page;
  const int32_t range = static_cast<int32_t>(zt_slider_query_range(page.slider));
  ASSERT_GT(range, 0);
  auto arm = [&] {
    MRESULT reply =
        WinSendMsg(page.slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), 0);
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(reply) & 0xFFFF);
  };
  struct progress_case {
    int32_t done, total, single;
    int32_t expected;  // -1: the slider stays where it was
  };
  const progress_case cases[] = {
      {3, 10, 0, static_cast<int32_t>(0.3 * range)},
      {0, 10, 0, 0},
      {10, 10, 0, range},
      {5, 10, 1, -1},  // a single-member run shows no progress
      {5, 0, 0, -1},   // no total to divide by
      {-4, 10, 0, 0},  // a rollback over several packages counts below zero
  };
  for (const progress_case& c : cases) {
    zt_slider_set_pos(page.slider, 1);
    files_done = c.done;
    files_total = c.total;
    single_member_run = c.single;
    installer_progress();
    EXPECT_EQ(arm(), c.expected == -1 ? 1 : c.expected) << c.done << "/" << c.total;
  }
  EXPECT_EQ(installer_progress_position(3, 10, 200), 60);
}

// A step that leaves the arm where it is sends nothing to the slider: an
// arm moved behind the installer's back stays put until the share moves.
TEST_F(Runs, ProgressSendsNothingWhileTheArmStays) {
  os2test::machine machine;
  install_page page;
  auto arm = [&] {
    MRESULT reply =
        WinSendMsg(page.slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), 0);
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(reply) & 0xFFFF);
  };
  const int32_t range = static_cast<int32_t>(zt_slider_query_range(page.slider));
  ASSERT_GT(range, 1);
  single_member_run = 0;
  files_total = range * 10;  // ten files to a pixel
  files_done = 20;
  installer_progress();
  ASSERT_EQ(arm(), 2);
  zt_slider_set_pos(page.slider, 7);
  files_done = 25;  // still pixel 2: no send
  installer_progress();
  EXPECT_EQ(arm(), 7);
  EXPECT_EQ(progress_position.load(), 2);
  files_done = 35;  // pixel 3
  installer_progress();
  EXPECT_EQ(arm(), 3);
}

}  // namespace
