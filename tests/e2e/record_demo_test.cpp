// The demo installer recorded at a live window under Xvfb, driven through
// every page by mouse (xdotool, aimed by the window tree that OS2_TREE
// keeps), then the recorded steps file replayed headless on a fresh
// machine: the same files, CONFIG.SYS, desktop objects and install log,
// and the same user-visible events.

#include "tests/e2e/demo.h"
#include "tests/e2e_user/live.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sstream>

namespace e2e {
namespace {

// A window of a tree dump by class and text: its rectangle on the desktop
// (positions in the dump are in the parent); the first visible one, with
// any text for "*".
bool find_window(const std::string& tree, const std::string& cls, const std::string& text, long* left, long* bottom,
                 long* width, long* height) {
  std::vector<std::pair<long, long>> origin;  // by depth
  for (const std::string& line : lines_of(tree)) {
    const size_t depth = line.find_first_not_of(' ') / 2;
    const size_t q1 = line.find('"'), q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 == q1) continue;
    std::istringstream head(line.substr(0, q1)), tail(line.substr(q2 + 1));
    std::string handle, c, id, place, size, shown;
    head >> handle >> c >> id;
    tail >> place >> size >> shown;
    const long x = std::stol(place), y = std::stol(place.substr(place.find(',') + 1));
    const long w = std::stol(size), h = std::stol(size.substr(size.find('x') + 1));
    origin.resize(depth + 1);
    const long ox = depth ? origin[depth - 1].first : 0, oy = depth ? origin[depth - 1].second : 0;
    origin[depth] = {ox + x, oy + y};
    if (c == cls && shown == "visible" && (text == "*" || line.substr(q1 + 1, q2 - q1 - 1) == text)) {
      *left = ox + x, *bottom = oy + y, *width = w, *height = h;
      return true;
    }
  }
  return false;
}

// Files and folders of a machine, each with its bytes.
std::map<std::string, std::string> machine_files(const fs::path& drives) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(drives))
    out[fs::relative(e.path(), drives).generic_string()] = e.is_directory() ? "<dir>" : read_file(e.path());
  return out;
}

// Events a user sees, without the steps' own lines. Windows destroyed
// together (a dialog and the page under it) are seen in one pass of the
// transcript's watcher, in no fixed order: such a run is sorted.
std::vector<std::string> events(const std::string& transcript) {
  std::vector<std::string> out;
  auto destroyed = [](const std::string& l) { return l.rfind("window ", 0) == 0 && l.find("\" destroyed") != l.npos; };
  size_t run = 0;
  for (const std::string& l : lines_of(transcript)) {
    if (l.rfind("step ", 0) == 0 || l.rfind("display closed", 0) == 0) continue;
    if (!destroyed(l)) run = out.size() + 1;
    out.push_back(l);
    if (destroyed(l)) std::sort(out.begin() + static_cast<long>(std::min(run, out.size())), out.end());
  }
  return out;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitized = true;
#else
constexpr bool thread_sanitized = false;
#endif

class LiveDemo : public ::testing::Test {
 protected:
  // Waits until the live tree shows `shown` and has stood still a moment,
  // then presses at the window (class, text): at its centre, or at (dx, dy)
  // from its top-left corner; PM's y runs up, X's down.
  void press(const std::string& shown, const std::string& cls, const std::string& text, long dx = -1, long dy = -1,
             int clicks = 1) {
    if (HasFatalFailure()) return;  // a press that failed ends the run: the rest would only wait
    std::string tree;
    ASSERT_TRUE(live::eventually(
        [&] {
          tree = read_file(tree_file);
          return tree.find(shown) != std::string::npos;
        },
        60000))
        << shown << "\n"
        << tree;
    ASSERT_TRUE(live::eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::string again = read_file(tree_file);
      const bool still = again == tree;
      tree = again;
      return still;
    }));
    long l = 0, b = 0, w = 0, h = 0;
    ASSERT_TRUE(find_window(tree, cls, text, &l, &b, &w, &h)) << cls << " " << text << "\n" << tree;
    const long px = dx < 0 ? l + w / 2 : l + dx, py = dy < 0 ? b + h / 2 : b + h - 1 - dy;
    ASSERT_EQ(x->xdotool("mousemove --window " + id + " " + std::to_string(px) + " " + std::to_string(767 - py) +
                         " click --repeat " + std::to_string(clicks) + " --delay 80 1"),
              0);
  }

  // Starts the installer at the live window on m, recording, with the
  // window tree kept in m's folder.
  pid_t start_live(const machine& m, const fs::path& installer) {
    tree_file = m.root / "tree.txt";
    std::map<std::string, std::string> env = m.env;
    env["DISPLAY"] = x->display;
    env["OS2_DISPLAY"] = "x11";
    env["OS2_TREE"] = tree_file.string();
    env["OS2_RECORD"] = (m.root / "recorded.steps").string();
    env["OS2_FREE_KB_C"] = "1572864";  // the recording's free space: written into its steps
    env["OS2_FREE_KB_D"] = "2097152";
    std::string command = "cd '" + m.root.string() + "' && exec env";
    for (const auto& [k, v] : env) command += " " + k + "='" + v + "'";
    fs::copy_file(installer, m.root / "install");
    const pid_t program = live::spawn({"sh", "-c", command + " ./install >/dev/null 2>stderr.txt"});
    id = x->window();
    return id.empty() ? -1 : program;
  }

  // The live run ends with 0; its steps file replayed headless on a fresh
  // machine gives the same machine and the same events.
  void expect_same_replay(pid_t program, const machine& recorded, machine& replayed, const demo_build& b) {
    int status = 0;
    ASSERT_TRUE(live::eventually([&] { return waitpid(program, &status, WNOHANG) == program; }, 60000));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(recorded.root / "transcript.txt");
    const std::string steps = read_file(recorded.root / "recorded.steps");
    EXPECT_NE(steps.find("\nfree D 2097152\n"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("focus #"), std::string::npos) << steps;
    // No free space given to the replay: the steps file carries it.
    const outcome r = replayed.install(b, steps);
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(events(r.transcript), events(read_file(recorded.root / "transcript.txt")));
    EXPECT_EQ(machine_files(replayed.drives), machine_files(recorded.drives));
    EXPECT_GT(read_file(replayed.drives / "C/OS2/DESKTOP.OBJ").size(), 0u);
  }

  live::xvfb* x = nullptr;
  std::string id;
  fs::path tree_file;
};

TEST_F(LiveDemo, RecordedByMouseReplaysHeadlessToTheSameMachine) {
  if (thread_sanitized) GTEST_SKIP() << "driven live through xdotool, whose timing ThreadSanitizer's slowdown defeats";
  if (!live::on_path("Xvfb") || !live::on_path("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  const demo_build& demo = small_demo();
  machine recorded("live-demo"), replayed("live-demo-replayed");
  live::xvfb server;
  ASSERT_GT(server.pid, 0);
  x = &server;
  const pid_t program = start_live(recorded, demo.installer);
  ASSERT_GT(program, 0) << read_file(recorded.root / "stderr.txt");

  press("Welcome to Skyline Editor/2 Setup.", "#3", "Next");
  press("I accept the terms of the licence agreement", "#3", "I accept the terms of the licence agreement");
  press("I accept the terms of the licence agreement", "#3", "Next");
  press("comes in four packages", "#3", "Next");
  press("\"Package Selection\"", "#7", "", 20, 6);   // Skyline Editor
  press("\"Package Selection\"", "#7", "", 20, 23);  // Documentation
  press("\"Package Selection\"", "#3", "Ok");
  // The destination: the drive list's button drops its list, whose second
  // line is D:; then the first folder of D:\, APPS.
  press("Choose the drive and the directory", "#2", "*", 430, 10);
  press("Choose the drive and the directory", "#2.list", "", 40, 23);
  press("\"Drive D: 2048 megabytes free.\"", "#37", "", 60, 31, 2);
  press("\"D:\\APPS\\SKYLINE\"", "#3", "Install");
  press("make icons on your desktop", "#3", "Yes");
  press("add the required entries", "#3", "Yes");
  press("has been installed in D:\\APPS\\SKYLINE.", "#3", "Read Me");
  press("What is new in 2.4", "#3", "Ok");
  press("has been installed in D:\\APPS\\SKYLINE.", "#3", "Finish");

  // The drive is recorded as the item of its list that a replay can find.
  EXPECT_NE(read_file(recorded.root / "recorded.steps").find("\nselect \"Drive D: 2048 megabytes free.\"\n"),
            std::string::npos);
  expect_same_replay(program, recorded, replayed, demo);
  EXPECT_TRUE(fs::exists(replayed.drives / "D/APPS/SKYLINE"));
}

// The starter of `mkinstaller new`: its pages by mouse, the installation
// folder typed into its field.
TEST_F(LiveDemo, StarterRecordedLiveReplaysHeadlessToTheSameMachine) {
  if (thread_sanitized) GTEST_SKIP() << "driven live through xdotool, whose timing ThreadSanitizer's slowdown defeats";
  if (!live::on_path("Xvfb") || !live::on_path("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  const fs::path folder = work / "live-starter";
  fs::remove_all(folder);
  fs::create_directories(work);
  ASSERT_EQ(run(mkinstaller, {"new", folder.string()}, work, {}, 60).code, 0);
  demo_build starter{folder, folder / "starter-install"};
  ASSERT_EQ(run(mkinstaller,
                {"build", (folder / "installer.toml").string(), "-o", starter.installer.string(), "--stub", stub}, work,
                {}, 100)
                .code,
            0);
  machine recorded("live-starter"), replayed("live-starter-replayed");
  live::xvfb server;
  ASSERT_GT(server.pid, 0);
  x = &server;
  const pid_t program = start_live(recorded, starter.installer);
  ASSERT_GT(program, 0) << read_file(recorded.root / "stderr.txt");

  press("Welcome to Starter Setup", "#3", "Next");
  press("I accept the licence agreement", "#3", "I accept the licence agreement");
  press("I accept the licence agreement", "#3", "Next");
  press("Starter comes in three packages", "#3", "Next");
  press("\"Package Selection\"", "#7", "", 20, 6);
  press("\"Package Selection\"", "#7", "", 20, 23);
  press("\"Package Selection\"", "#7", "", 20, 40);
  press("\"Package Selection\"", "#3", "Ok");
  press("Install to:", "#6", "*");
  ASSERT_EQ(x->xdotool("key Home shift+End type --delay 20 'D:\\STARTER'"), 0);
  press("\"D:\\STARTER\"", "#3", "Install");
  press("make icons on your desktop", "#3", "Yes");
  press("add the required entries", "#3", "Yes");
  press("has been installed in D:\\STARTER.", "#3", "Finish");

  expect_same_replay(program, recorded, replayed, starter);
  EXPECT_TRUE(fs::exists(replayed.drives / "D/STARTER/README.TXT"));
}

}  // namespace
}  // namespace e2e
