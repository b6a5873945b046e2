// The demo installer and the starter of `mkinstaller new` recorded at a live
// window under Xvfb, each driven through every page once by mouse and once
// by keyboard (xdotool, aimed by the window tree that OS2_TREE keeps), then
// the recorded steps file replayed headless on a fresh machine: the same
// files, CONFIG.SYS, desktop objects and install log, and the same
// user-visible events.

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

// The starter that `mkinstaller new` writes, built once per process.
const demo_build& starter() {
  static demo_build b = [] {
    const fs::path folder = work / "live-starter";
    fs::remove_all(folder);
    fs::create_directories(work);
    EXPECT_EQ(run(mkinstaller, {"new", folder.string()}, work, {}, 60).code, 0);
    demo_build s{folder, folder / "starter-install"};
    EXPECT_EQ(
        run(mkinstaller, {"build", (folder / "installer.toml").string(), "-o", s.installer.string(), "--stub", stub},
            work, {}, 100)
            .code,
        0);
    return s;
  }();
  return b;
}

// One thing the person does, once the live tree shows `shown` (and no
// longer `gone`) and has stood still: button 1 pressed `clicks` times at
// the window (cls, text), at its centre or at (dx, dy) from its top-left
// corner; or, with `keys`, an xdotool command at the window ("key Tab
// Return", "type 'D:\X'").
struct act {
  std::string shown, cls, text;
  long dx = -1, dy = -1;
  int clicks = 1;
  std::string keys, gone;
};

act press(const std::string& shown, const std::string& cls, const std::string& text, long dx = -1, long dy = -1,
          int clicks = 1) {
  return {shown, cls, text, dx, dy, clicks, "", ""};
}
act keys(const std::string& shown, const std::string& xdotool, const std::string& gone = "") {
  return {shown, "", "", -1, -1, 0, xdotool, gone};
}

// A run of the table: the installer, what the person does, lines the
// recorded file must hold and must not, and a file the replay installs.
struct live_run {
  const char* name;
  const demo_build& (*installer)();
  std::vector<act> acts;
  std::vector<std::string> recorded, not_recorded;
  const char* installed;
};

const char* const kDemoWelcome = "Welcome to Skyline Editor/2 Setup.";
const char* const kLicence = "I accept the terms of the licence agreement";
const char* const kReminder = "Please read the licence agreement and check";
const char* const kSelection = "\"Package Selection\"";
const char* const kDestination = "Choose the drive and the directory";
const char* const kIcons = "make icons on your desktop";
const char* const kConfig = "add the required entries";

// Key presses that controls act on are named by the control: no Enter or
// Space is left as a bare key, and no control is named by its window id.
const std::vector<std::string> kNamedKeys = {"key Enter", "key Space", "focus #"};

const live_run kRuns[] = {
    {"DemoByMouse",
     small_demo,
     {press(kDemoWelcome, "#3", "Next"), press(kLicence, "#3", kLicence), press(kLicence, "#3", "Next"),
      press("comes in four packages", "#3", "Next"), press(kSelection, "#7", "", 20, 6),  // Skyline Editor
      press(kSelection, "#7", "", 20, 23),                                                // Documentation
      press(kSelection, "#3", "Ok"),
      // The drive list's button drops its list, whose second line is D:;
      // then the first folder of D:\, APPS.
      press(kDestination, "#2", "*", 430, 10), press(kDestination, "#2.list", "", 40, 23),
      press("\"Drive D: 2048 megabytes free.\"", "#37", "", 60, 31, 2), press("\"D:\\APPS\\SKYLINE\"", "#3", "Install"),
      press(kIcons, "#3", "Yes"), press(kConfig, "#3", "Yes"),
      press("has been installed in D:\\APPS\\SKYLINE.", "#3", "Read Me"), press("What is new in 2.4", "#3", "Ok"),
      press("has been installed in D:\\APPS\\SKYLINE.", "#3", "Finish")},
     {"select \"Drive D: 2048 megabytes free.\"", "open \"APPS\""},
     {"focus #"},
     "D/APPS/SKYLINE"},
    // A shown page focuses Cancel, the last button of its row (reading
    // order), as a keyboard user sees by its focus frame: Tab goes on to
    // the first control of the page, and so round to Next.
    {"DemoByKeyboard",
     small_demo,
     {keys(kDemoWelcome, "key Tab Return"),
      // Cancel, the check box, Back, Next: Next before the box is checked
      // brings the reminder, which Enter closes.
      keys(kLicence, "key Tab Tab Tab Return"), keys(kReminder, "key Return"),
      keys(kLicence, "key Tab Tab space Tab Tab Return", kReminder),
      keys("comes in four packages", "key Tab Tab Return"),
      // The list has the focus: Space chooses the cursored package, Down
      // moves the cursor; Tab goes to Ok.
      keys(kSelection, "key space Down space Tab Return"),
      // Cancel, then the folders, the drive list (Down: D:), the path,
      // Back, Install, Cancel and the folders of D: again, where Enter
      // opens APPS; on to the path, which is typed over, and Install.
      keys(kDestination, "key Tab Tab Down Tab Tab Tab Tab Tab Return"),
      keys("\"D:\\APPS\\SKYLINE\"", "key Tab Tab Home shift+End type --delay 20 'D:\\APPS\\SKY2'"),
      keys("\"D:\\APPS\\SKY2\"", "key Tab Tab Return"),
      // The questions: Enter answers Yes; Tab moves between the buttons.
      keys(kIcons, "key Return"), keys(kConfig, "key Tab Tab Return", kIcons),
      // Finish has the focus; Tab goes to Read Me, whose viewer's Ok Enter
      // presses; then on to Finish.
      keys("has been installed in D:\\APPS\\SKY2.", "key Tab Return"), keys("What is new in 2.4", "key Return"),
      keys("has been installed in D:\\APPS\\SKY2.", "key Tab Tab Return", "What is new in 2.4")},
     {"select \"Drive D: 2048 megabytes free.\"", "open \"APPS\"",
      "check \"I accept the terms of the licence agreement\"", "select \"Skyline Editor\"", "select \"Documentation\"",
      "focus \"Install to\"", "type \"D:\\APPS\\SKY2\"",
      "answer \"Please read the licence agreement and check \" \"OK\"",
      "wait \"Do you wish to add the required entries to your system?\"", "click \"Read Me\"", "click \"Finish\""},
     kNamedKeys,
     "D/APPS/SKY2"},
    // The starter: its pages by mouse, the installation folder typed into
    // its field.
    {"StarterByMouse",
     starter,
     {press("Welcome to Starter Setup", "#3", "Next"),
      press("I accept the licence agreement", "#3", "I accept the licence agreement"),
      press("I accept the licence agreement", "#3", "Next"), press("Starter comes in three packages", "#3", "Next"),
      press(kSelection, "#7", "", 20, 6), press(kSelection, "#7", "", 20, 23), press(kSelection, "#7", "", 20, 40),
      press(kSelection, "#3", "Ok"), press("Install to:", "#6", "*"),
      keys("Install to:", "key Home shift+End type --delay 20 'D:\\STARTER'"),
      press("\"D:\\STARTER\"", "#3", "Install"), press(kIcons, "#3", "Yes"), press(kConfig, "#3", "Yes"),
      press("has been installed in D:\\STARTER.", "#3", "Finish")},
     {"type \"D:\\STARTER\""},
     {"focus #"},
     "D/STARTER/README.TXT"},
    // The starter's pages focus their forward button: Enter goes on.
    {"StarterByKeyboard",
     starter,
     {keys("Welcome to Starter Setup", "key Return"),
      // Next, then the check box, Cancel, Back and Next again.
      keys("I accept the licence agreement", "key Tab space Tab Tab Tab Return"),
      keys("Starter comes in three packages", "key Return"),
      keys(kSelection, "key space Down space Down space Tab Return"),
      // Install, then the folders, the drive list (Down: D:, which makes
      // the path D:\STARTER), the path, typed over.
      keys("Choose the drive and the directory",
           "key Tab Tab Down Tab Home shift+End type --delay 20 'D:\\TOOLS\\STARTER'"),
      keys("\"D:\\TOOLS\\STARTER\"", "key Tab Tab Tab Return"), keys(kIcons, "key Return"),
      keys(kConfig, "key Return", kIcons), keys("has been installed in D:\\TOOLS\\STARTER.", "key Return")},
     {"select \"Drive D: 2048 megabytes free.\"", "focus \"Install to\"", "type \"D:\\TOOLS\\STARTER\"",
      "check \"I accept the licence agreement\""},
     kNamedKeys,
     "D/TOOLS/STARTER/README.TXT"},
};

// A run is named by its name in test output.
void PrintTo(const live_run& r, std::ostream* os) { *os << r.name; }

class LiveRecord : public ::testing::TestWithParam<live_run> {
 protected:
  // Waits until the live tree shows what `a` waits for and has stood still
  // a moment, then does it; PM's y runs up, X's down.
  void perform(const act& a) {
    if (HasFatalFailure()) return;  // an act that failed ends the run: the rest would only wait
    std::string tree;
    ASSERT_TRUE(live::eventually(
        [&] {
          tree = read_file(tree_file);
          return tree.find(a.shown) != std::string::npos && (a.gone.empty() || tree.find(a.gone) == std::string::npos);
        },
        60000))
        << a.shown << "\n"
        << tree;
    ASSERT_TRUE(live::eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::string again = read_file(tree_file);
      const bool still = again == tree;
      tree = again;
      return still;
    }));
    if (!a.keys.empty()) {
      // Keys go to the X window under the pointer (no window manager): it
      // rests on the desktop, where it covers no control.
      ASSERT_EQ(x->xdotool("mousemove --window " + id + " 5 5 " + a.keys), 0) << a.keys;
      return;
    }
    long l = 0, b = 0, w = 0, h = 0;
    ASSERT_TRUE(find_window(tree, a.cls, a.text, &l, &b, &w, &h)) << a.cls << " " << a.text << "\n" << tree;
    const long px = a.dx < 0 ? l + w / 2 : l + a.dx, py = a.dy < 0 ? b + h / 2 : b + h - 1 - a.dy;
    ASSERT_EQ(x->xdotool("mousemove --window " + id + " " + std::to_string(px) + " " + std::to_string(767 - py) +
                         " click --repeat " + std::to_string(a.clicks) + " --delay 80 1"),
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

  live::xvfb* x = nullptr;
  std::string id;
  fs::path tree_file;
};

// The live run ends with 0; its steps file replayed headless on a fresh
// machine (no free space given: the steps file carries it) gives the same
// machine and the same events.
TEST_P(LiveRecord, ReplaysHeadlessToTheSameMachine) {
  if (const std::string why = live::cannot_drive_live(); !why.empty()) GTEST_SKIP() << why;
  const live_run& r = GetParam();
  const demo_build& built = r.installer();
  machine recorded(std::string("live-") + r.name), replayed(std::string("replayed-") + r.name);
  live::xvfb server;
  ASSERT_GT(server.pid, 0);
  x = &server;
  const pid_t program = start_live(recorded, built.installer);
  ASSERT_GT(program, 0) << read_file(recorded.root / "stderr.txt");
  for (const act& a : r.acts) perform(a);

  int status = 0;
  ASSERT_TRUE(live::eventually([&] { return waitpid(program, &status, WNOHANG) == program; }, 60000))
      << read_file(recorded.root / "recorded.steps");
  EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(recorded.root / "transcript.txt");
  const std::string steps = read_file(recorded.root / "recorded.steps");
  EXPECT_NE(steps.find("\nfree D 2097152\n"), std::string::npos) << steps;
  for (const std::string& line : r.recorded)
    EXPECT_NE(steps.find("\n" + line + "\n"), std::string::npos) << line << "\n" << steps;
  for (const std::string& part : r.not_recorded)
    EXPECT_EQ(steps.find(part), std::string::npos) << part << "\n" << steps;
  const outcome replay = replayed.install(built, steps);
  EXPECT_EQ(replay.code, 0) << replay.transcript;
  EXPECT_EQ(events(replay.transcript), events(read_file(recorded.root / "transcript.txt")));
  EXPECT_EQ(machine_files(replayed.drives), machine_files(recorded.drives));
  EXPECT_GT(read_file(replayed.drives / "C/OS2/DESKTOP.OBJ").size(), 0u);
  EXPECT_TRUE(fs::exists(replayed.drives / r.installed)) << r.installed;
}

INSTANTIATE_TEST_SUITE_P(Runs, LiveRecord, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<live_run>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
