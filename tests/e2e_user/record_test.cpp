// Record mode: a person works the live window under Xvfb (xdotool), the
// run writes a steps file, and that file replayed headless ends the same:
// the same files and log on the machine, the same user-visible events.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "live.h"

namespace {

namespace fs = std::filesystem;

using live::lines_of;
using live::read_file;

using live::eventually;
using live::on_path;
using live::spawn;
using live::xvfb;

// A window of a `tree` dump by class and text: its rectangle on the
// desktop (positions in the dump are in the parent).
bool find_in_tree(const std::string& tree, const std::string& cls, const std::string& text, long* left, long* bottom,
                  long* width, long* height) {
  std::vector<std::pair<long, long>> origin;  // by depth
  for (const std::string& line : lines_of(tree)) {
    size_t depth = line.find_first_not_of(' ') / 2;
    size_t q1 = line.find('"'), q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 == q1) continue;
    std::istringstream head(line.substr(0, q1)), tail(line.substr(q2 + 1));
    std::string handle, c, id, place, size;
    head >> handle >> c >> id;
    tail >> place >> size;
    long x = std::stol(place), y = std::stol(place.substr(place.find(',') + 1));
    long w = std::stol(size), h = std::stol(size.substr(size.find('x') + 1));
    origin.resize(depth + 1);
    long ox = depth ? origin[depth - 1].first : 0, oy = depth ? origin[depth - 1].second : 0;
    origin[depth] = {ox + x, oy + y};
    if (c == cls && line.substr(q1 + 1, q2 - q1 - 1) == text) {
      *left = ox + x, *bottom = oy + y, *width = w, *height = h;
      return true;
    }
  }
  return false;
}

// A recorded file without its machine lines ("free L KB"), which carry the
// host's free space; the drives they name, in order.
std::string steps_of(const std::string& recorded, std::string* drives = nullptr) {
  std::string out;
  for (const std::string& line : lines_of(recorded)) {
    if (line.rfind("free ", 0) == 0) {
      if (drives) *drives += line.substr(5, 1);
      continue;
    }
    out += line + "\n";
  }
  return out;
}

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("e2e-record-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    for (const char* m : {"live", "replay"}) fs::create_directories(dir_ / m / "C" / "OS2" / "INSTALL");
    fs::create_directories(dir_ / "shots");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Presses at the centre of the window of a tree dump, or at (dx, dy)
  // from its top-left corner, in the live window (PM y up, X y down).
  void press(const xvfb& x, const std::string& id, const std::string& tree_name, const std::string& cls,
             const std::string& text, long dx = -1, long dy = -1, int clicks = 1) {
    const fs::path tree = dir_ / "shots" / (tree_name + ".txt");
    const std::string written = "ok: tree \"" + tree_name + "\"";
    ASSERT_TRUE(eventually([&] { return read_file(dir_ / "live.txt").find(written) != std::string::npos; })) << tree;
    long l = 0, b = 0, w = 0, h = 0;
    ASSERT_TRUE(find_in_tree(read_file(tree), cls, text, &l, &b, &w, &h)) << text << "\n" << read_file(tree);
    long px = dx < 0 ? l + w / 2 : l + dx, py = dy < 0 ? b + h / 2 : b + h - 1 - dy;
    std::string move = "mousemove --window " + id + " " + std::to_string(px) + " " + std::to_string(767 - py);
    if (clicks > 0) move += " click --repeat " + std::to_string(clicks) + " --delay 80 1";  // else only there
    ASSERT_EQ(x.xdotool(move), 0);
  }

  // Events a user sees, without the steps' own lines.
  std::vector<std::string> events(const fs::path& transcript) {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(read_file(transcript))) {
      if (l.rfind("step ", 0) == 0 || l.rfind("display closed", 0) == 0) continue;
      out.push_back(l);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(Record, InstallerRecordedLiveReplaysHeadlessToTheSameEnd) {
#if !defined(INSTALL_BINARY) || !defined(MKINSTALLER)
  GTEST_SKIP() << "the installer is not built";
#else
  if (const std::string why = live::cannot_drive_live(); !why.empty()) GTEST_SKIP() << why;
  const std::string setup = (dir_ / "setup").string();
  ASSERT_EQ(std::system((std::string("'") + MKINSTALLER + "' build --stub '" + INSTALL_BINARY + "' '" + DATA_DIR +
                         "/e2e.toml' -o '" + setup + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  xvfb x;
  ASSERT_GT(x.pid, 0);
  // The steps only look: a tree of each page for the person's aim.
  std::ofstream(dir_ / "look.txt") << "timeout 60\nwait \"Welcome\"\ntree \"welcome\"\nwait \"Package Selection\"\n"
                                      "tree \"packages\"\nwait \"make icons\"\ntree \"icons\"\n"
                                      "wait \"Installation complete\"\ntree \"finished\"\n";
  const std::string env = "DISPLAY=" + x.display + " OS2_DISPLAY=x11 OS2_MACHINE='" + (dir_ / "live").string() +
                          "' OS2_USER='" + (dir_ / "look.txt").string() + "' OS2_TRANSCRIPT='" +
                          (dir_ / "live.txt").string() + "' OS2_SCREENSHOTS='" + (dir_ / "shots").string() +
                          "' OS2_RECORD='" + (dir_ / "recorded.txt").string() + "'";
  pid_t program =
      spawn({"sh", "-c", "exec env " + env + " '" + setup + "' >/dev/null 2>'" + (dir_ / "stderr.txt").string() + "'"});
  ASSERT_GT(program, 0);
  const std::string id = x.window();
  ASSERT_FALSE(id.empty()) << read_file(dir_ / "stderr.txt") << read_file(dir_ / "live.txt");
  press(x, id, "welcome", "#3", "Next");
  press(x, id, "packages", "#7", "", 20, 6);  // the first item, Base
  ASSERT_TRUE(eventually([&] { return read_file(dir_ / "recorded.txt").find("select") != std::string::npos; }));
  press(x, id, "packages", "#3", "Ok");
  press(x, id, "icons", "#3", "Yes");
  press(x, id, "finished", "#3", "Done");
  int status = 0;
  ASSERT_TRUE(eventually([&] { return waitpid(program, &status, WNOHANG) == program; }));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string drives;
  EXPECT_EQ(steps_of(read_file(dir_ / "recorded.txt"), &drives),
            "# Recorded at the live display (OS2_RECORD); replay with OS2_USER.\n"
            "wait \"Welcome\"\nclick \"Next\"\nwait \"Package Selection\"\nselect \"Base\"\nclick \"Ok\"\n"
            "answer \"Do you wish to make icons on your desktop?\" \"Yes\"\nwait \"Finished\"\nclick \"Done\"\n");
  EXPECT_EQ(drives, "C");  // the machine's one drive

  // Replayed headless: the same end.
  std::string replay = "cd '" + dir_.string() + "' && env OS2_DISPLAY=headless OS2_MACHINE='" +
                       (dir_ / "replay").string() + "' OS2_USER='" + (dir_ / "recorded.txt").string() +
                       "' OS2_TRANSCRIPT='" + (dir_ / "replay.txt").string() + "' OS2_SCREENSHOTS='" +
                       (dir_ / "shots").string() + "' timeout 100 '" + setup + "' </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(replay.c_str()) >> 8, 0);
  EXPECT_EQ(events(dir_ / "replay.txt"), events(dir_ / "live.txt"));
  for (const char* f : {"E2E/README.TXT", "OS2/INSTALL/QKINST.LOG"}) {
    EXPECT_TRUE(fs::exists(dir_ / "live" / "C" / f)) << f;
    EXPECT_EQ(read_file(dir_ / "replay" / "C" / f), read_file(dir_ / "live" / "C" / f)) << f;
  }
  EXPECT_FALSE(fs::exists(dir_ / "replay" / "C" / "E2E" / "EXTRA.TXT"));
#endif
}

}  // namespace

namespace {

// Typing into a field, a check box, list items on and off, a container
// record and a key: the replay ends with what the person chose.
TEST_F(Record, FieldTextChecksAndKeysReplayToTheSameChoice) {
  if (const std::string why = live::cannot_drive_live(); !why.empty()) GTEST_SKIP() << why;
  xvfb x;
  ASSERT_GT(x.pid, 0);
  std::ofstream(dir_ / "look.txt") << "timeout 60\nwait \"Demo\"\ntree \"demo\"\n";
  const std::string env = "DISPLAY=" + x.display + " OS2_DISPLAY=x11 OS2_MACHINE='" + (dir_ / "live").string() +
                          "' OS2_USER='" + (dir_ / "look.txt").string() + "' OS2_TRANSCRIPT='" +
                          (dir_ / "live.txt").string() + "' OS2_SCREENSHOTS='" + (dir_ / "shots").string() +
                          "' OS2_RECORD='" + (dir_ / "recorded.txt").string() + "' DEMO_OUT='" +
                          (dir_ / "live" / "demo.out").string() + "'";
  pid_t program = spawn(
      {"sh", "-c", "exec env " + env + " '" + DEMO_BINARY + "' >/dev/null 2>'" + (dir_ / "stderr.txt").string() + "'"});
  ASSERT_GT(program, 0);
  const std::string id = x.window();
  ASSERT_FALSE(id.empty()) << read_file(dir_ / "stderr.txt") << read_file(dir_ / "live.txt");
  press(x, id, "demo", "#6", "Somebody");
  ASSERT_EQ(x.xdotool("key End type --delay 20 ' Ann'"), 0);
  press(x, id, "demo", "#3", "Agree");
  press(x, id, "demo", "#7", "", 20, 6);       // Red, beside Green
  press(x, id, "demo", "#7", "", 20, 23);      // Green off
  press(x, id, "demo", "#37", "", 60, 33, 2);  // TOOLS, the first record
  ASSERT_TRUE(eventually([&] { return read_file(dir_ / "recorded.txt").find("open") != std::string::npos; }));
  ASSERT_EQ(x.xdotool("key Tab"), 0);
  ASSERT_TRUE(eventually([&] { return read_file(dir_ / "recorded.txt").find("key Tab") != std::string::npos; }));
  press(x, id, "demo", "#3", "Finish");
  int status = 0;
  ASSERT_TRUE(eventually([&] { return waitpid(program, &status, WNOHANG) == program; }));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(read_file(dir_ / "live" / "demo.out"), "name=Somebody Ann\nagree=1\nopened=TOOLS\nselected=Red \n");
  EXPECT_EQ(steps_of(read_file(dir_ / "recorded.txt")),
            "# Recorded at the live display (OS2_RECORD); replay with OS2_USER.\n"
            "wait \"Demo\"\nfocus \"Name\"\ntype \"Somebody Ann\"\ncheck \"Agree\"\nselect \"Red\"\n"
            "deselect \"Green\"\nopen \"TOOLS\"\nkey Tab\nclick \"Finish\"\n");

  std::string replay = "cd '" + dir_.string() + "' && env OS2_DISPLAY=headless OS2_MACHINE='" +
                       (dir_ / "replay").string() + "' OS2_USER='" + (dir_ / "recorded.txt").string() +
                       "' OS2_TRANSCRIPT='" + (dir_ / "replay.txt").string() + "' OS2_SCREENSHOTS='" +
                       (dir_ / "shots").string() + "' DEMO_OUT='" + (dir_ / "replay" / "demo.out").string() +
                       "' timeout 100 '" + DEMO_BINARY + "' </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(replay.c_str()) >> 8, 7);
  EXPECT_EQ(read_file(dir_ / "replay" / "demo.out"), read_file(dir_ / "live" / "demo.out"));
  EXPECT_EQ(events(dir_ / "replay.txt"), events(dir_ / "live.txt"));
}

// Input as PM takes it at the live window: the wheel scrolls the list under
// the pointer (a click then lands on a later item), the system menu's Close
// and Alt+F4 close the frame, which ends the program's message loop (the
// demo program then ends with zt_main's result, 1).
TEST_F(Record, WheelSystemMenuAndAltF4AtTheLiveWindow) {
  if (const std::string why = live::cannot_drive_live(); !why.empty()) GTEST_SKIP() << why;
  xvfb x;
  ASSERT_GT(x.pid, 0);
  std::ofstream(dir_ / "look.txt") << "timeout 60\nwait \"Demo\"\ntree \"demo\"\n";
  auto start = [&](const std::string& run) {
    fs::remove(dir_ / "live.txt");
    const std::string env = "DISPLAY=" + x.display + " OS2_DISPLAY=x11 OS2_MACHINE='" + (dir_ / "live").string() +
                            "' OS2_USER='" + (dir_ / "look.txt").string() + "' OS2_TRANSCRIPT='" +
                            (dir_ / "live.txt").string() + "' OS2_SCREENSHOTS='" + (dir_ / "shots").string() +
                            "' DEMO_OUT='" + (dir_ / "live" / (run + ".out")).string() + "'";
    return spawn({"sh", "-c",
                  "exec env " + env + " '" + DEMO_BINARY + "' >/dev/null 2>'" + (dir_ / "stderr.txt").string() + "'"});
  };
  auto exit_code = [&](pid_t program) {
    int status = 0;
    if (!eventually([&] { return waitpid(program, &status, WNOHANG) == program; })) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  };

  // The wheel: one notch down over the colours, three items on; the first
  // row then shows Cyan, which a click adds to Green.
  pid_t program = start("wheel");
  ASSERT_GT(program, 0);
  std::string id = x.window();
  ASSERT_FALSE(id.empty()) << read_file(dir_ / "stderr.txt") << read_file(dir_ / "live.txt");
  press(x, id, "demo", "#7", "", 40, 20, 0);  // the pointer over the list, no click
  ASSERT_EQ(x.xdotool("click 5"), 0);
  press(x, id, "demo", "#7", "", 20, 6);
  press(x, id, "demo", "#3", "Finish");
  EXPECT_EQ(exit_code(program), 7);
  EXPECT_EQ(read_file(dir_ / "live" / "wheel.out").substr(read_file(dir_ / "live" / "wheel.out").find("selected=")),
            "selected=Green Cyan \n");

  // The system menu: a click opens its pull-down, whose first item is Close.
  program = start("menu");
  ASSERT_GT(program, 0);
  id = x.window();
  ASSERT_FALSE(id.empty());
  press(x, id, "demo", "#4", "");
  long l = 0, b = 0, w = 0, h = 0;
  ASSERT_TRUE(find_in_tree(read_file(dir_ / "shots" / "demo.txt"), "#4", "", &l, &b, &w, &h));
  // Close: the pull-down's first row, hanging below the button.
  ASSERT_EQ(x.xdotool("sleep 0.3 mousemove --window " + id + " " + std::to_string(l + 10) + " " +
                      std::to_string(767 - (b - 10)) + " click 1"),
            0);
  EXPECT_EQ(exit_code(program), 1) << read_file(dir_ / "live.txt");

  // Alt+F4 at the frame.
  program = start("keys");
  ASSERT_GT(program, 0);
  id = x.window();
  ASSERT_FALSE(id.empty());
  press(x, id, "demo", "#37", "", 60, 60, 0);  // keys go to the window under the pointer
  ASSERT_EQ(x.xdotool("key alt+F4"), 0);
  EXPECT_EQ(exit_code(program), 1) << read_file(dir_ / "live.txt");
}

}  // namespace
