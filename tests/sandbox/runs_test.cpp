// Every thread of a running installer is confined, in every run mode: the
// test build install_probe (probe.cpp) tries to get out from each thread
// when a page starts and when the process ends. The installer inherits a
// host file on descriptor 9, as from a shell's "9<file"; it may see the
// Landlock ABI of an older kernel, one that cannot confine threads started
// before.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "live.h"

namespace {

namespace fs = std::filesystem;
using live::lines_of;
using live::read_file;

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sandbox-runs-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "machine" / "C" / "OS2" / "INSTALL");
    fs::create_directories(dir_ / "shots");
    fs::create_directories(dir_ / "outside");
    std::ofstream(dir_ / "outside" / "secret.txt") << "host secret";
    setup_ = (dir_ / "setup").string();
    const std::string cmd = std::string("'") + MKINSTALLER + "' build --stub '" + PROBE_BINARY + "' '" + DATA_DIR +
                            "/e2e.toml' -o '" + setup_ + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the probed installer with the arguments and environment; its exit code.
  int run(const std::string& args, const std::string& env) {
    fs::remove(dir_ / "machine" / "probe.txt");
    const std::string cmd =
        "cd '" + dir_.string() + "' && env OS2_MACHINE='" + (dir_ / "machine").string() + "' OS2_TRANSCRIPT='" +
        (dir_ / "transcript.txt").string() + "' OS2_SCREENSHOTS='" + (dir_ / "shots").string() +
        "' OS2_PROBE_HOST_FILE='" + (dir_ / "outside" / "secret.txt").string() + "' OS2_PROBE_INHERITED_FD=9 " + env +
        " timeout 100 '" + setup_ + "' " + args + " 9<'" + (dir_ / "outside" / "secret.txt").string() +
        "' </dev/null >/dev/null 2>'" + (dir_ / "stderr.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Every thread that answered was refused every escape; the number that answered.
  int threads_refused() {
    const std::string probe = read_file(dir_ / "machine" / "probe.txt");
    int answered = 0;
    for (const std::string& line : lines_of(probe)) {
      EXPECT_NE(line.find(" seccomp=2"), std::string::npos) << "not filtered: " << line;
      if (line.find(" blocked") != std::string::npos) continue;  // a thread that takes no signal
      EXPECT_EQ(line.find("no_answer"), std::string::npos) << line;
      EXPECT_EQ(line.find("=0"), std::string::npos) << "escaped: " << line << "\n" << probe;
      ++answered;
    }
    return answered;
  }

  std::string stderr_text() { return read_file(dir_ / "stderr.txt"); }

  fs::path dir_;
  std::string setup_;
};

// The windowed run: the page thread, the display's, the transcript's and
// the simulated user's threads, on this kernel and on one of ABI 7.
TEST_F(Probe, EveryThreadOfAWindowedRunIsConfined) {
  const std::string steps = std::string(DATA_DIR) + "/steps.txt";
  for (const char* abi : {"", "7"}) {
    SCOPED_TRACE(std::string("Landlock ABI ") + (*abi ? abi : "of this kernel"));
    fs::remove_all(dir_ / "machine" / "C" / "E2E");
    const std::string env = "OS2_DISPLAY=headless OS2_USER='" + steps + "' OS2_PROBE_LANDLOCK_ABI=" + abi;
    EXPECT_EQ(run("", env), 0) << stderr_text();
    EXPECT_GE(threads_refused(), 3) << read_file(dir_ / "machine" / "probe.txt");
    EXPECT_EQ(stderr_text().find("not confined"), std::string::npos) << stderr_text();
  }
}

// The live display under Xvfb: its connection is made before the filter,
// and the window still shows and takes the steps.
TEST_F(Probe, EveryThreadOfALiveRunIsConfined) {
  if (!live::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  live::xvfb x;
  ASSERT_TRUE(x.running());
  const std::string env = "DISPLAY=" + x.display + " OS2_DISPLAY=x11 OS2_USER='" + std::string(DATA_DIR) +
                          "/steps.txt' OS2_PROBE_LANDLOCK_ABI=7";
  EXPECT_EQ(run("", env), 0) << stderr_text();
  EXPECT_GE(threads_refused(), 4) << read_file(dir_ / "machine" / "probe.txt");
  EXPECT_EQ(stderr_text().find("display:"), std::string::npos) << stderr_text();  // no fall-back to headless
  EXPECT_TRUE(fs::exists(dir_ / "shots" / "finished.png"));
}

// Runs without a window are confined once their named files are open: the
// log is still written, the response file read.
TEST_F(Probe, EveryRunWithoutAWindowIsConfined) {
  std::ofstream(dir_ / "answers.rsp") << "Packages = Base\nConfirmUninstall = yes\n";
  struct run_case {
    const char* args;
    int code;
  };
  const run_case cases[] = {
      {"/LIST", 0},
      {"/VERIFY", 0},
      {"/N /R:answers.rsp /LOG:run.log", 0},
      {"/R:answers.rsp /LOG:run.log", 0},
      {"/U /R:answers.rsp /LOG:run.log", 0},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args, "OS2_PROBE_LANDLOCK_ABI=7"), c.code) << stderr_text();
    EXPECT_GE(threads_refused(), 1) << read_file(dir_ / "machine" / "probe.txt");
  }
  EXPECT_NE(read_file(dir_ / "run.log").find("has been installed"), std::string::npos) << read_file(dir_ / "run.log");
  EXPECT_FALSE(fs::exists(dir_ / "machine" / "C" / "E2E" / "README.TXT"));  // removed again by /U
}

}  // namespace
