// Steps-file runs of real programs: the installer built from the pages in
// tests/data/e2e_user, and a small program with every kind of control.
// Each run is a separate process with its own machine, transcript and
// screenshot folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "display.h"
#include "live.h"

namespace {

namespace fs = std::filesystem;

using live::lines_of;
using live::read_file;

// The expected lines appear in the transcript in this order (other lines,
// such as windows shown, may come between them).
::testing::AssertionResult in_order(const std::vector<std::string>& transcript,
                                    const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    while (at < transcript.size() && transcript[at] != e) ++at;
    if (at == transcript.size()) {
      std::string all;
      for (const std::string& t : transcript) all += "  " + t + "\n";
      return ::testing::AssertionFailure() << "missing in order: " << e << "\ntranscript:\n" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("e2e-user-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "machine" / "C" / "OS2" / "INSTALL");
    fs::create_directories(dir_ / "shots");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string installer(const char* manifest = "e2e.toml") {
#if defined(INSTALL_BINARY) && defined(MKINSTALLER)
    const fs::path out = dir_ / "setup";
    std::string cmd = std::string("'") + MKINSTALLER + "' build --stub '" + INSTALL_BINARY + "' '" + DATA_DIR + "/" +
                      manifest + "' -o '" + out.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out.string();
#else
    return "";
#endif
  }

  // Runs the program headless with the steps; its exit code.
  int run(const std::string& program, const std::string& steps, const std::string& extra_env = "") {
    std::ofstream(dir_ / "steps.txt") << steps;
    std::string cmd = "cd '" + dir_.string() + "' && env OS2_MACHINE='" + (dir_ / "machine").string() +
                      "' OS2_DISPLAY=headless OS2_USER='" + (dir_ / "steps.txt").string() + "' OS2_TRANSCRIPT='" +
                      (dir_ / "transcript.txt").string() + "' OS2_SCREENSHOTS='" + (dir_ / "shots").string() + "' " +
                      extra_env + " timeout 100 '" + program + "' </dev/null >/dev/null 2>'" +
                      (dir_ / "stderr.txt").string() + "'";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> transcript() { return lines_of(read_file(dir_ / "transcript.txt")); }

  // A screenshot of the whole screen was written.
  bool screen_shot(const char* name) {
    display::picture p;
    return display::read_png((dir_ / "shots" / name).string(), &p) && p.width == 1024 && p.height == 768;
  }

  fs::path dir_;
};

#define NEED_INSTALLER(...)                         \
  const std::string setup = installer(__VA_ARGS__); \
  if (setup.empty()) GTEST_SKIP() << "the installer is not built"

// Pixels of a screenshot that are not the desktop's colour.
long not_desktop(const display::picture& p) {
  return std::count_if(p.pixels.begin(), p.pixels.end(), [](uint32_t px) { return (px & 0xFFFFFF) != 0x008080; });
}

TEST_F(Run, InstallerClickedThroughAnswersAndEnds) {
  NEED_INSTALLER();
  EXPECT_EQ(run(setup, read_file(std::string(DATA_DIR) + "/steps.txt")), 0);
  EXPECT_TRUE(in_order(transcript(), {
                                         "window \"Welcome\" shown",
                                         "step 1 ok: click \"Next\"",
                                         "window \"Package Selection\" shown",
                                         "step 2 ok: select \"Base\"",
                                         "step 3 ok: screenshot \"packages\"",
                                         "step 4 ok: click \"Ok\"",
                                         "message \"E2E Installer\" \"Do you wish to make icons on your desktop?\" "
                                         "buttons Yes/No",
                                         "step 5 ok: answer \"make icons\" \"Yes\"",
                                         "window \"Finished\" shown",
                                         "step 6 ok: wait \"Installation complete\"",
                                         "step 7 ok: screenshot \"finished\"",
                                         "step 8 ok: tree \"finished\"",
                                         "step 9 ok: click \"Done\"",
                                         "exit 0",
                                     }));
  EXPECT_TRUE(in_order(transcript(), {"message \"E2E Installer\" \"Do you wish to make icons on your desktop?\" "
                                      "buttons Yes/No",
                                      "pressed \"Yes\" in \"E2E Installer\""}));
  EXPECT_TRUE(screen_shot("packages.png"));
  EXPECT_TRUE(screen_shot("finished.png"));
  EXPECT_NE(read_file(dir_ / "shots" / "finished.txt").find("#3 2 \"Done\""), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "machine" / "C" / "E2E" / "README.TXT"));
  EXPECT_FALSE(fs::exists(dir_ / "machine" / "C" / "E2E" / "EXTRA.TXT"));  // Extras was not chosen
}

// A step whose target cannot appear (nothing is left running that could
// show it) fails at once, well inside its 30 s, with the texts of that
// kind on the screen, nearest first; the line also goes to stderr.
TEST_F(Run, StepThatCannotBeDoneFailsFastAndNamesWhatIsThere) {
  NEED_INSTALLER();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(setup, "click \"Next\"\nwait \"Package Selection\"\nclick \"ok\"\n"), 125);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  const std::string line =
      "step 3 failed: click \"ok\": no push button \"ok\", and nothing is left running that could show it; "
      "on screen: \"Ok\", \"Next\", \"Cancel\", \"Select All\", \"Select None\"";
  EXPECT_TRUE(
      in_order(transcript(), {"step 1 ok: click \"Next\"", "step 2 ok: wait \"Package Selection\"", line, "exit 125"}));
  EXPECT_TRUE(in_order(lines_of(read_file(dir_ / "stderr.txt")), {line}));
  EXPECT_TRUE(screen_shot("failed-step-3.png"));
}

// A question that no step answers fails the waiting step at once.
TEST_F(Run, UnansweredQuestionFailsTheWaitingStep) {
  NEED_INSTALLER();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(setup, "click \"Next\"\nselect \"Base\"\nclick \"Ok\"\nwait \"Installation complete\"\n"), 125);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  std::vector<std::string> t = transcript();
  auto failed = std::find_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("step 4 failed", 0) == 0; });
  ASSERT_NE(failed, t.end());
  EXPECT_TRUE(in_order(t, {"step 3 ok: click \"Ok\"", *failed, "exit 125"}));
  EXPECT_EQ(failed->rfind("step 4 failed: wait \"Installation complete\": no window shows \"Installation complete\" "
                          "while the question \"E2E Installer\" \"Do you wish to make icons on your desktop?\" "
                          "buttons Yes/No waits for an answer",
                          0),
            0u)
      << *failed;
}

TEST_F(Run, QuestionWithNoStepsLeftEndsTheUnattendedRun) {
  NEED_INSTALLER();
  EXPECT_EQ(run(setup, "click \"Next\"\nselect \"Base\"\nclick \"Ok\"\n"), 125);
  EXPECT_TRUE(in_order(transcript(), {"step 3 ok: click \"Ok\"",
                                      "unanswered question \"E2E Installer\" \"Do you wish to make icons on your "
                                      "desktop?\" buttons Yes/No: no steps left",
                                      "exit 125"}));
  EXPECT_TRUE(screen_shot("failed-step-4.png"));
  EXPECT_TRUE(fs::exists(dir_ / "machine" / "C" / "E2E" / "README.TXT"));
}

// The OK-only box "No packages selected" is pressed by the user at once;
// then the installer waits for a page nobody opens: idle, the run ends.
// The short timeout comes last, after the steps that need windows.
TEST_F(Run, InformationBoxIsPressedAndAnIdleRunEnds) {
  NEED_INSTALLER();
  EXPECT_EQ(run(setup, "click \"Next\"\nclick \"Ok\"\ntimeout 1\n"), 125);
  EXPECT_TRUE(in_order(transcript(), {"step 2 ok: click \"Ok\"", "step 3 ok: timeout 1",
                                      "idle for 1 s with no steps left", "exit 125"}));
  EXPECT_TRUE(in_order(
      transcript(),
      {"step 2 ok: click \"Ok\"", "message \"E2E Installer\" \"No packages selected for installation!\" buttons OK",
       "no step answers \"E2E Installer\": pressing \"OK\"", "pressed \"OK\" in \"E2E Installer\"",
       "idle for 1 s with no steps left", "exit 125"}));
  EXPECT_TRUE(screen_shot("failed-step-4.png"));
}

// OS2_TREE keeps a file holding the window tree of the screen as it is,
// as a tree step writes it, without a step asking for it.
TEST_F(Run, TreeFileIsKeptCurrent) {
  NEED_INSTALLER();
  const fs::path tree = dir_ / "live-tree.txt";
  EXPECT_EQ(run(setup, "click \"Next\"\nwait \"Package Selection\"\ntimeout 1\n", "OS2_TREE='" + tree.string() + "'"),
            125);
  const std::string text = read_file(tree);
  EXPECT_NE(text.find(" #1 "), std::string::npos) << text;
  EXPECT_NE(text.find("\"Package Selection\""), std::string::npos) << text;
}

// The last step answers the box: nobody presses it a second time.
TEST_F(Run, BoxAnsweredByTheLastStepIsPressedOnce) {
  NEED_INSTALLER();
  EXPECT_EQ(run(setup, "click \"Next\"\nclick \"Ok\"\ntimeout 1\nanswer \"No packages\" \"OK\"\n"), 125);
  std::vector<std::string> t = transcript();
  // The press and the step's line are written by different threads: either
  // may come first, both before the idle end.
  EXPECT_TRUE(
      in_order(t, {"step 3 ok: timeout 1", "pressed \"OK\" in \"E2E Installer\"", "idle for 1 s with no steps left"}));
  EXPECT_TRUE(in_order(
      t, {"step 3 ok: timeout 1", "step 4 ok: answer \"No packages\" \"OK\"", "idle for 1 s with no steps left"}));
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("pressed", 0) == 0; }), 1);
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("no step", 0) == 0; }), 0);
}

TEST_F(Run, MalformedStepsFileEndsBeforeTheProgramRuns) {
  NEED_INSTALLER();
  EXPECT_EQ(run(setup, "click \"Next\"\nclik \"Ok\"\n"), 125);
  std::vector<std::string> t = transcript();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front(), "steps file \"" + (dir_ / "steps.txt").string() + "\": line 2: unknown step \"clik\"");
  EXPECT_EQ(t.back(), "exit 125");
}

// The first step comes only once the program waits for input: a
// screenshot while page1 sits in a message box shows the box and the page.
TEST_F(Run, FirstScreenshotShowsTheBoxThatPage1Opened) {
  NEED_INSTALLER("box.toml");
  EXPECT_EQ(run(setup, "screenshot \"first\"\nanswer \"Read me\" \"OK\"\n"), 0);
  EXPECT_TRUE(
      in_order(transcript(), {"step 1 ok: screenshot \"first\"", "step 2 ok: answer \"Read me\" \"OK\"", "exit 0"}));
  display::picture p;
  ASSERT_TRUE(display::read_png((dir_ / "shots" / "first.png").string(), &p));
  // The welcome window (400 x 200) and the box over it are drawn.
  EXPECT_GT(not_desktop(p), 400 * 200);
}

// A step whose input ends the program keeps its line, before the exit's:
// many runs at once, so that the program often ends before the user's
// thread is scheduled again.
TEST_F(Run, StepThatEndsTheProgramKeepsItsLine) {
  constexpr int kRuns = 12;
  std::vector<std::thread> runs;
  std::vector<std::string> transcripts(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      const fs::path d = dir_ / ("run" + std::to_string(i));
      fs::create_directories(d / "machine" / "C");
      // Space on Finish, which has the focus when the window shows.
      std::ofstream(d / "steps.txt") << (i % 2 ? "click \"Finish\"\n" : "key Space\n");
      std::string cmd = "env OS2_MACHINE='" + (d / "machine").string() + "' OS2_DISPLAY=headless OS2_USER='" +
                        (d / "steps.txt").string() + "' OS2_TRANSCRIPT='" + (d / "t.txt").string() +
                        "' OS2_SCREENSHOTS='" + d.string() + "' timeout 100 '" + DEMO_BINARY +
                        "' </dev/null >/dev/null 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()) >> 8, 7);
      transcripts[i] = read_file(d / "t.txt");
    });
  }
  for (std::thread& t : runs) t.join();
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> t = lines_of(transcripts[i]);
    EXPECT_TRUE(in_order(t, {i % 2 ? "step 1 ok: click \"Finish\"" : "step 1 ok: key Space", "exit 7"}));
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& l) { return l.rfind("step ", 0) == 0; }), 1);
  }
}

// Every kind of step on a small program: the field named by its label
// gets the typed text in place of its old one.
TEST_F(Run, EveryKindOfStepOnAProgram) {
  const std::string out = (dir_ / "machine" / "demo.out").string();  // the sandbox lets it write there
  EXPECT_EQ(run(DEMO_BINARY,
                "focus \"Name\"\ntype \"Joe\"\ncheck \"Agree\"\nopen \"TOOLS\"\n"
                "deselect \"Green\"\nselect \"Blue\"\nkey Tab\nfocus #2\nuncheck \"Agree\"\ncheck \"Agree\"\n"
                "wait \"Finish\"\nclick \"Finish\"\n",
                "DEMO_OUT='" + out + "'"),
            7);
  EXPECT_EQ(read_file(out), "name=Joe\nagree=1\nopened=TOOLS\nselected=Blue \n");
  EXPECT_TRUE(in_order(transcript(), {"window \"Demo\" shown", "step 1 ok: focus \"Name\"", "step 2 ok: type \"Joe\"",
                                      "step 8 ok: focus #2", "step 12 ok: click \"Finish\"", "exit 7"}));
}

// A program on the platform's entry is confined by the kernel from its
// start: a host file outside the machine and the output folders is not
// written, unless the sandbox is switched off.
TEST_F(Run, AProgramCannotWriteOutsideTheMachineUnlessTheSandboxIsOff) {
  const std::string out = (dir_ / "outside.out").string();
  const std::string steps = "wait \"Finish\"\nclick \"Finish\"\n";
  EXPECT_EQ(run(DEMO_BINARY, steps, "DEMO_OUT='" + out + "'"), 7);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(run(DEMO_BINARY, steps, "OS2_SANDBOX=off DEMO_OUT='" + out + "'"), 7);
  EXPECT_TRUE(fs::exists(out));
}

// A disabled button takes neither the focus nor keys: Tab from Finish
// (focused when the window shows) goes past Skip to the name field, where
// Space and the typed text land.
TEST_F(Run, DisabledButtonGetsNoFocusAndNoKeys) {
  const std::string out = (dir_ / "machine" / "demo.out").string();  // the sandbox lets it write there
  EXPECT_EQ(run(DEMO_BINARY, "key Tab\nkey Space\ntype \"Al\"\nclick \"Finish\"\n", "DEMO_OUT='" + out + "'"), 7);
  EXPECT_NE(read_file(out).find(" Al"), std::string::npos) << read_file(out);
}

// Steps name buttons by the text they show: "~Next" is clicked by
// `click "Next"`, "Create ~icons" checked by `check "Create icons"`, and the
// transcript says so too.
TEST_F(Run, StepsNameButtonsByTheTextShownWithoutTheMnemonicMark) {
  EXPECT_EQ(run(GALLERY_BINARY, "check \"Create icons\"\nwait \"Next\"\nclick \"Next\"\n"), 12);
  EXPECT_TRUE(in_order(transcript(),
                       {"step 1 ok: check \"Create icons\"", "step 2 ok: wait \"Next\"", "step 3 ok: click \"Next\""}));
}

// --- The live display under Xvfb -------------------------------------------

using live::eventually;
using live::on_path;
using live::spawn;
using live::xvfb;

TEST_F(Run, LiveWindowTakesClicksAndEndsWhenClosed) {
  if (const std::string why = live::cannot_drive_live(); !why.empty()) GTEST_SKIP() << why;
  NEED_INSTALLER();
  xvfb x;
  ASSERT_TRUE(x.running());
  const std::string display = x.display;

  // The person clicks Next; the steps only look.
  std::ofstream(dir_ / "steps.txt") << "timeout 30\nwait \"Package Selection\"\nscreenshot \"live\"\n";
  const std::string env = "DISPLAY=" + display + " OS2_DISPLAY=x11 OS2_MACHINE='" + (dir_ / "machine").string() +
                          "' OS2_USER='" + (dir_ / "steps.txt").string() + "' OS2_TRANSCRIPT='" +
                          (dir_ / "transcript.txt").string() + "' OS2_SCREENSHOTS='" + (dir_ / "shots").string() + "'";
  const fs::path err = dir_ / "stderr.txt";
  pid_t program = spawn({"sh", "-c", "exec env " + env + " '" + setup + "' >/dev/null 2>'" + err.string() + "'"});
  ASSERT_GT(program, 0);
  ASSERT_TRUE(eventually([&] { return in_order(transcript(), {"window \"Welcome\" shown"}); }));

  const std::string id = x.window();
  ASSERT_FALSE(id.empty());
  // "Next": frame at 100,400, client 3,3 inside, button 8,8 in the client's
  // box, 80 x 30: its centre is at PM (151, 426), X (151, 768 - 1 - 426).
  ASSERT_EQ(x.xdotool("mousemove --window " + id + " 151 341 click 1"), 0);
  ASSERT_TRUE(eventually([&] { return in_order(transcript(), {"step 3 ok: screenshot \"live\""}); }));
  display::picture shot;
  ASSERT_TRUE(display::read_png((dir_ / "shots" / "live.png").string(), &shot));
  EXPECT_TRUE(in_order(transcript(), {"window \"Welcome\" shown", "window \"Package Selection\" shown"}));

  // Closing the live window ends the process like the end of the loop.
  ASSERT_EQ(x.xdotool("windowclose " + id), 0);
  int status = 0;
  ASSERT_TRUE(eventually([&] { return waitpid(program, &status, WNOHANG) == program; }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(err);
  EXPECT_TRUE(in_order(transcript(), {"display closed", "exit 0"}));
}

// Keys typed at the live window reach the focused field as characters.
TEST_F(Run, LiveWindowTakesKeys) {
  if (const std::string why = live::cannot_drive_live(); !why.empty()) GTEST_SKIP() << why;
  xvfb x;
  ASSERT_TRUE(x.running());
  std::ofstream(dir_ / "steps.txt") << "timeout 30\nfocus \"Name\"\nwait \"Jo Ann\"\nclick \"Finish\"\n";
  const std::string out = (dir_ / "machine" / "demo.out").string();  // the sandbox lets it write there
  const std::string env = "DISPLAY=" + x.display + " OS2_DISPLAY=x11 OS2_MACHINE='" + (dir_ / "machine").string() +
                          "' OS2_USER='" + (dir_ / "steps.txt").string() + "' OS2_TRANSCRIPT='" +
                          (dir_ / "transcript.txt").string() + "' DEMO_OUT='" + out + "'";
  const fs::path err = dir_ / "stderr.txt";
  pid_t program = spawn({"sh", "-c", "exec env " + env + " '" + DEMO_BINARY + "' >/dev/null 2>'" + err.string() + "'"});
  ASSERT_GT(program, 0);
  const std::string id = x.window();
  ASSERT_FALSE(id.empty()) << "no live window; the program said: " << read_file(err) << "\ntranscript:\n"
                           << read_file(dir_ / "transcript.txt");
  ASSERT_TRUE(eventually([&] { return in_order(transcript(), {"step 2 ok: focus \"Name\""}); }));
  // Keys go to the window under the pointer (no window manager).
  ASSERT_EQ(x.xdotool("mousemove --window " + id + " 5 5"), 0);
  ASSERT_EQ(x.xdotool("type --delay 20 'Jo Ann'"), 0);
  int status = 0;
  ASSERT_TRUE(eventually([&] { return waitpid(program, &status, WNOHANG) == program; }));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(read_file(out).substr(0, 12), "name=Jo Ann\n");
}

// The gallery at the live display: the steps put the focus somewhere and
// then only wait; xdotool presses the keys at the X window. A push button
// pressed ends the gallery with its code: Back 11, Next 12, Cancel 13, the
// one packed without room 14.
class LiveGallery : public Run {
 protected:
  int keys_from(const std::string& focus_step, const std::string& keys) {
    if (!live::cannot_drive_live().empty()) return -2;
    xvfb x;
    EXPECT_TRUE(x.running());
    std::ofstream(dir_ / "steps.txt") << "timeout 60\n" << focus_step << "\nwait \"never shown\"\n";
    const std::string env = "DISPLAY=" + x.display + " OS2_DISPLAY=x11 OS2_MACHINE='" + (dir_ / "machine").string() +
                            "' OS2_USER='" + (dir_ / "steps.txt").string() + "' OS2_TRANSCRIPT='" +
                            (dir_ / "transcript.txt").string() + "'";
    pid_t program = spawn({"sh", "-c", "exec env " + env + " '" + GALLERY_BINARY + "' >/dev/null 2>/dev/null"});
    EXPECT_GT(program, 0);
    const std::string id = x.window();
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(eventually([&] { return in_order(transcript(), {"step 2 ok: " + focus_step}); }));
    // Keys go to the window under the pointer (no window manager).
    EXPECT_EQ(x.xdotool("mousemove --window " + id + " 5 5"), 0);
    EXPECT_EQ(x.xdotool("key --delay 100 " + keys), 0);
    int status = 0;
    EXPECT_TRUE(eventually([&] { return waitpid(program, &status, WNOHANG) == program; }, 90000));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// From the list box Tab goes to Back and then past the button packed
// without room to Next, which Space presses.
TEST_F(LiveGallery, TabPassesTheButtonPackedWithoutRoom) {
  int code = keys_from("focus #9", "Tab Tab space");
  if (code == -2) GTEST_SKIP() << live::cannot_drive_live();
  EXPECT_EQ(code, 12);
}

// From "Copies" Tab reaches the list box and then the first push button.
TEST_F(LiveGallery, TabFromCopiesReachesThePushButtons) {
  int code = keys_from("focus \"Copies\"", "Tab space Tab space");
  if (code == -2) GTEST_SKIP() << live::cannot_drive_live();
  EXPECT_EQ(code, 11);
}

}  // namespace
