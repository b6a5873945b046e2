// The installer's switches end to end: the demo installer packed by the real
// mkinstaller and run by the real stub with /R, /N, /U, /LIST and /VERIFY on
// emulated machines, compared with what the interactive flow does.

#include "tests/e2e/demo.h"
#include "tests/support/nonregular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace e2e {
namespace {

const std::string demo_rsp = read_file(example / "demo.rsp");

bool has_line(const std::string& text, const std::string& line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct cli_outcome {
  int code = -1000;
  bool killed = false;
  std::string out, err;
};

// Runs the machine's copy of the installer with args (no simulated user
// unless steps are given); stdout and stderr are kept.
cli_outcome run_cli(machine& m, const demo_build& b, const std::vector<std::string>& args,
                    const std::string& steps = "", const std::string& shell_prefix = "") {
  {
    std::lock_guard<std::mutex> hold(fork_lock());
    // Beside it, then over it: the run before may leave the old file mapped a
    // little past its end, and a file mapped as a program cannot be written.
    fs::copy_file(b.installer, m.root / "install.new", fs::copy_options::overwrite_existing);
    fs::rename(m.root / "install.new", m.root / "install");
  }
  std::map<std::string, std::string> env = m.env;
  env.erase("OS2_USER");
  if (!steps.empty()) {
    write_file(m.root / "user.steps", steps);
    env["OS2_USER"] = (m.root / "user.steps").string();
  }
  std::string command = shell_prefix + "exec ./install";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >out.txt 2>err.txt";
  outcome r = run("/bin/sh", {"-c", command}, m.root, env, 120);
  return {r.code, r.killed, read_file(m.root / "out.txt"), read_file(m.root / "err.txt")};
}

// Every file (its bytes) and directory of the machine; with times, the
// last-write time of the files on D: as well.
using tree = std::map<std::string, std::string>;
tree snapshot(const machine& m, bool times = false) {
  tree t;
  for (auto& e : fs::recursive_directory_iterator(m.drives)) {
    const std::string name = fs::relative(e.path(), m.drives).generic_string();
    if (e.is_directory()) {
      t[name] = "<dir>";
    } else {
      t[name] = read_file(e.path());
      if (times && name.rfind("D/", 0) == 0)
        t[name] += "@" + std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
    }
  }
  return t;
}

// The lines of the last section of the install log.
std::vector<std::string> last_section(const machine& m) {
  const std::vector<std::string> log = m.log();
  size_t start = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (!log[i].empty() && log[i][0] == '[') start = i;
  return std::vector<std::string>(log.begin() + static_cast<long>(start), log.end());
}

// The indented lines under a heading of the report, up to a blank line.
std::vector<std::string> report_block(const std::string& out, const std::string& heading) {
  std::vector<std::string> block;
  const std::vector<std::string> lines = lines_of(out);
  auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(heading, 0) == 0; });
  if (at == lines.end()) return block;
  for (++at; at != lines.end() && !at->empty(); ++at) block.push_back(at->substr(at->rfind("  ", 0) == 0 ? 2 : 0));
  return block;
}

// The unified diff in text applied to lines; a context or removed line
// that does not match leaves a marker line, so the comparison fails.
std::vector<std::string> patched(const std::vector<std::string>& lines, const std::string& text) {
  std::vector<std::string> out;
  size_t next = 0;  // index of the next old line not yet copied
  bool in_hunk = false;
  for (const std::string& l : lines_of(text)) {
    if (l.rfind("@@ -", 0) == 0) {
      const size_t start = std::stoul(l.substr(4));
      const size_t first = start == 0 ? 0 : start - 1;
      while (next < first && next < lines.size()) out.push_back(lines[next++]);
      in_hunk = true;
      continue;
    }
    if (!in_hunk || l.empty() || (l[0] != ' ' && l[0] != '-' && l[0] != '+')) {
      in_hunk = false;
      continue;
    }
    const std::string body = l.substr(1);
    if (l[0] == '+') {
      out.push_back(body);
    } else if (next < lines.size() && lines[next] == body) {
      if (l[0] == ' ') out.push_back(body);
      ++next;
    } else {
      out.push_back("<mismatch: " + l + ">");
    }
  }
  while (next < lines.size()) out.push_back(lines[next++]);
  return out;
}

std::string rsp_with(const std::string& key, const std::string& line) {
  std::string r = demo_rsp;
  const size_t at = r.find("\n" + key + " ");
  r.replace(at + 1, r.find('\n', at + 1) - at - 1, line);
  return r;
}

// ---------------------------------------------------------------------------
// Unattended install

TEST(Unattended, MatchesTheInteractiveInstallByteForByte) {
  machine interactive("interactive"), unattended("unattended");
  const outcome i = interactive.install(small_demo(), steps_text("user.steps"));
  ASSERT_EQ(i.code, 0) << i.transcript;

  write_file(unattended.root / "demo.rsp", demo_rsp);
  const cli_outcome u = run_cli(unattended, small_demo(), {"/R:demo.rsp", "/LOG:install.log"});
  ASSERT_FALSE(u.killed);
  EXPECT_EQ(u.code, 0) << u.err;

  // Files with their time stamps, directories, the log section, CONFIG.SYS
  // and its backup, the desktop's objects. The closing page's copy of the
  // readme in the boot root is the one difference: no page runs unattended.
  tree a = snapshot(interactive, true), b = snapshot(unattended, true);
  EXPECT_EQ(a.erase("C/README.TXT"), 1u);
  EXPECT_EQ(a, b);
  EXPECT_GT(b.count("C/OS2/DESKTOP.OBJ"), 0u);
  EXPECT_GT(b.count("D/APPS/SKYLINE/DOC/GUIDE.TXT"), 0u);

  // No display, no session: the transcript file is never opened. The
  // questions' answers go to the log file and the standard error.
  EXPECT_FALSE(fs::exists(unattended.root / "transcript.txt"));
  const std::string log = read_file(unattended.root / "install.log");
  // Each question in the form of the boxes' lines, "caption: text", with its answer.
  for (const char* line : {"Skyline Editor/2 Setup: Do you wish to make icons on your desktop? Yes",
                           "Skyline Editor/2 Setup: Do you wish to add the required entries to your system? Yes"}) {
    EXPECT_TRUE(has_line(log, line)) << log;
    EXPECT_TRUE(has_line(u.err, line)) << u.err;
  }
}

// A file where the documentation's folder belongs: the install fails, its
// messages reach the log file, and the response's answer removes the files.
TEST(Unattended, FailedInstallReportsAndRemovesItsFiles) {
  machine m("unattended-failed");
  write_file(m.drives / "D/APPS/SKYLINE/DOC", "in the way\r\n");
  write_file(m.root / "demo.rsp", demo_rsp);
  const cli_outcome r = run_cli(m, small_demo(), {"-r:demo.rsp", "-l1:install.log"});
  EXPECT_EQ(r.code, 1) << r.err;
  std::vector<std::string> left;
  for (auto& e : fs::recursive_directory_iterator(m.drives / "D/APPS/SKYLINE"))
    if (e.is_regular_file()) left.push_back(fs::relative(e.path(), m.drives).generic_string());
  EXPECT_EQ(left, std::vector<std::string>{"D/APPS/SKYLINE/DOC"});
  const auto section = last_section(m);
  ASSERT_GE(section.size(), 2u);
  EXPECT_EQ(section[section.size() - 2], "<Removed>");
  EXPECT_EQ(section.back(), "<End>");
  const std::string log = read_file(m.root / "install.log");
  EXPECT_NE(log.find("Error unpacking files, Installer may be corrupt!"), std::string::npos) << log;
  EXPECT_NE(log.find("Skyline Editor/2 Setup: Do you wish to delete the files that were already copied? Yes"),
            std::string::npos)
      << log;
  EXPECT_EQ(read_file(m.drives / "C/CONFIG.SYS"), read_file(example / "machine/C/CONFIG.SYS"));
}

// Killed after each change of a file in turn, an unattended install leaves
// no installed file that its log section does not list: the rollback and
// /U find every file there is.
TEST(Unattended, KilledAtAnyFileChangeLeavesNoFileOutOfItsLog) {
  bool finished = false;
  for (int step = 1; step <= 400 && !finished; ++step) {
    machine m("unattended-killed-" + std::to_string(step));
    write_file(m.root / "demo.rsp", demo_rsp);
    m.env["OS2_TEST_KILL_AFTER_FILE_OPS"] = std::to_string(step);
    const cli_outcome r = run_cli(m, small_demo(), {"/R:demo.rsp"});
    ASSERT_FALSE(r.killed) << "the run hung at step " << step;
    finished = r.code == 0;
    std::vector<std::string> listed;
    for (const std::string& line : m.log()) {
      constexpr char tag[] = "<FileInst>,D:\\";
      if (line.rfind(tag, 0) != 0) continue;
      std::string host = "D/" + line.substr(sizeof tag - 1);
      std::replace(host.begin(), host.end(), '\\', '/');
      std::transform(host.begin(), host.end(), host.begin(), ::toupper);
      listed.push_back(host);
    }
    const fs::path dir = m.drives / "D/APPS/SKYLINE";
    if (!fs::exists(dir)) continue;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::string name = fs::relative(e.path(), m.drives).generic_string();
      std::transform(name.begin(), name.end(), name.begin(), ::toupper);
      EXPECT_TRUE(std::find(listed.begin(), listed.end(), name) != listed.end())
          << name << " is not in the log after a kill at step " << step;
    }
    if (!testing::Test::HasFailure()) fs::remove_all(m.root);
  }
  EXPECT_TRUE(finished);
}

// CONFIG.SYS is read but cannot be written again (a limit on the size of
// the files the process writes stands in for a full disk): the install goes
// on and ends well, CONFIG.SYS keeps its contents, and the failure is said
// on stderr and in the /LOG file, not in the shared install log.
TEST(Unattended, ConfigSysThatCannotBeWrittenIsReported) {
  machine m("unattended-config-unwritable");
  std::string config = read_file(example / "machine/C/CONFIG.SYS");
  while (config.size() < 300 * 1024) config += "REM " + std::string(200, '-') + "\r\n";
  write_file(m.drives / "C/CONFIG.SYS", config);
  write_file(m.root / "demo.rsp", demo_rsp);
  // 400 blocks of 512 bytes: the installed files fit, the new CONFIG.SYS does not.
  const cli_outcome r =
      run_cli(m, small_demo(), {"/R:demo.rsp", "/LOG:install.log"}, "", "trap '' XFSZ; ulimit -f 400; ");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string said = "C:\\CONFIG.SYS could not be written; it keeps its previous contents.";
  EXPECT_TRUE(has_line(r.err, said)) << r.err;
  EXPECT_TRUE(has_line(read_file(m.root / "install.log"), said));
  EXPECT_EQ(read_file(m.drives / "C/CONFIG.SYS"), config);
  for (const std::string& line : m.log()) EXPECT_EQ(line.find("could not be written"), std::string::npos) << line;
  EXPECT_TRUE(fs::exists(m.drives / "D/APPS/SKYLINE"));
}

// ---------------------------------------------------------------------------
// The report of what an install would change

struct report_case {
  const char* name;
  bool installed_before;  // a first install, then SKYEDIT.INI made newer
  const char* overwrite;  // the response's Overwrite line
  const char* expected;   // a report line that must be there
  int install_code = 0;   // of the install that follows the report
};

void PrintTo(const report_case& c, std::ostream* os) { *os << c.name; }

class Report : public ::testing::TestWithParam<report_case> {};

TEST_P(Report, PredictsTheInstallExactlyAndChangesNothing) {
  const report_case& c = GetParam();
  machine m(std::string("report-") + c.name);
  const fs::path ini = m.drives / "D/APPS/SKYLINE/SKYEDIT.INI";
  const std::string rsp = rsp_with("Overwrite", c.overwrite);
  write_file(m.root / "demo.rsp", rsp);
  if (c.installed_before) {
    ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
    write_file(ini, "[Editor]\r\nUnits=Inches\r\n");
    fs::last_write_time(ini, fs::file_time_type::clock::now() + std::chrono::hours(24 * 365));
  }
  const tree before = snapshot(m, true);
  const std::string config_before = read_file(m.drives / "C/CONFIG.SYS");
  const cli_outcome report = run_cli(m, small_demo(), {"/N", "/R:demo.rsp"});
  ASSERT_EQ(report.code, 0) << report.err;
  EXPECT_EQ(snapshot(m, true), before) << "the report changed the machine";
  EXPECT_NE(report.out.find(c.expected), std::string::npos) << report.out;

  const cli_outcome install = run_cli(m, small_demo(), {"/R:demo.rsp"});
  ASSERT_EQ(install.code, c.install_code) << install.err;
  EXPECT_EQ(report_block(report.out, "Install log lines"), last_section(m));

  // The unified diff, applied to CONFIG.SYS as it was, gives the file the
  // install wrote.
  EXPECT_EQ(patched(lines_of(config_before), report.out), lines_of(read_file(m.drives / "C/CONFIG.SYS"))) << report.out;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Report,
    ::testing::Values(report_case{"fresh", false, "Overwrite = yes",
                                  "create WPFolder \"Skyline Editor/2\" in <WP_DESKTOP>"},
                      report_case{"over-first-keeping-newer", true, "Overwrite = no",
                                  "D:\\APPS\\SKYLINE\\SKYEDIT.INI  (a newer file is there: kept)"},
                      report_case{"over-first-replacing-newer", true, "Overwrite = all",
                                  "D:\\APPS\\SKYLINE\\SKYEDIT.INI  (replaces a newer file)"},
                      // Cancel fails the install; the response removes what it copied.
                      report_case{"over-first-cancelling", true, "Overwrite = cancel",
                                  "The install would fail: no desktop objects, no CONFIG.SYS changes.", 1}),
    [](const ::testing::TestParamInfo<report_case>& p) {
      std::string n = p.param.name;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

// An install path with "." and ".." parts: the report names the folders and
// files as the install writes them (folded), and predicts its log exactly.
TEST(Report, FoldsPathsAsTheInstallWritesThem) {
  machine m("report-folded");
  write_file(m.root / "demo.rsp", rsp_with("Path", "Path = D:\\..\\..\\APPS\\.\\NEW\\..\\SKYLINE"));
  const cli_outcome report = run_cli(m, small_demo(), {"/N", "/R:demo.rsp"});
  ASSERT_EQ(report.code, 0) << report.err;
  EXPECT_NE(report.out.find("what an install in D:\\APPS\\SKYLINE would change"), std::string::npos) << report.out;
  EXPECT_EQ(report_block(report.out, "Directories to create"),
            (std::vector<std::string>{"D:\\APPS\\NEW", "D:\\APPS\\SKYLINE"}));
  EXPECT_NE(report.out.find("  D:\\APPS\\SKYLINE\\SKYEDIT.INI"), std::string::npos) << report.out;
  const std::vector<std::string> files = report_block(report.out, "Package 1, ");
  EXPECT_FALSE(files.empty()) << report.out;
  for (const std::string& line : files) EXPECT_EQ(line.find("\\."), std::string::npos) << line;
  const cli_outcome install = run_cli(m, small_demo(), {"/R:demo.rsp"});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_TRUE(fs::exists(m.drives / "D/APPS/SKYLINE/SKYEDIT.INI"));
  EXPECT_EQ(report_block(report.out, "Install log lines"), last_section(m));
}

// ---------------------------------------------------------------------------
// Files of the machine that are not regular files

// The kinds of special file this process can make; a device needs root with
// CAP_MKNOD and is left out, with a note, elsewhere.
struct special_kind {
  const char* name;
  bool (*make)(const fs::path&);
};
const special_kind special_kinds[] = {
    {"FIFO", [](const fs::path& p) { return testsupport::make_fifo(p); }},
    {"directory", [](const fs::path& p) { return fs::create_directory(p); }},
    {"socket", [](const fs::path& p) { return testsupport::make_socket(p); }},
    {"character device", [](const fs::path& p) { return testsupport::make_zero_device(p); }},
};

// Every entry of the machine with its type, and the bytes of the regular
// files (a special file is never opened here).
tree listing(const machine& m) {
  tree t;
  for (auto& e : fs::recursive_directory_iterator(m.drives)) {
    const std::string name = fs::relative(e.path(), m.drives).generic_string();
    const fs::file_status st = e.symlink_status();
    t[name] = fs::is_regular_file(st) ? read_file(e.path()) : "<type " + std::to_string(int(st.type())) + ">";
  }
  return t;
}

struct run_mode {
  const char* name;
  std::vector<std::string> args;  // none: the windowed run with the user's steps
  bool installed_before;          // /U: the demo installed first
  bool boxes = false;             // its messages are message boxes (/U without /R)
};
const run_mode run_modes[] = {
    {"windowed", {}, false},
    {"/R", {"/R:demo.rsp"}, false},
    {"/N", {"/N", "/R:demo.rsp"}, false},
    {"/U", {"/U", "/R:demo.rsp"}, true},
    {"/U windowed", {"/U"}, true, true},
    {"/LIST", {"/LIST"}, false},
    {"/VERIFY", {"/VERIFY"}, false},
};

cli_outcome run_mode_on(machine& m, const run_mode& mode) {
  return mode.args.empty() ? run_cli(m, small_demo(), {}, steps_text("user.steps"))
                           : run_cli(m, small_demo(), mode.args);
}

// CONFIG.SYS of every special kind, in every run mode: no run hangs or
// reads without end. A windowed install goes on as with a CONFIG.SYS that
// cannot be opened (nothing is edited); a run without pages that reads it
// ends naming it, with exit code 1, before it changes anything; /LIST and
// /VERIFY never read it. The special file is left as it is.
TEST(SpecialFiles, ConfigSysOfEveryKindInEveryRunMode) {
  for (const special_kind& kind : special_kinds) {
    for (const run_mode& mode : run_modes) {
      SCOPED_TRACE(std::string(kind.name) + " " + mode.name);
      machine m("special-config");
      write_file(m.root / "demo.rsp", demo_rsp);
      if (mode.installed_before) {
        ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
      }
      fs::remove(m.drives / "C/CONFIG.SYS");
      if (!kind.make(m.drives / "C/CONFIG.SYS")) {
        std::printf("skipped the %s: this process cannot make one\n", kind.name);
        break;
      }
      const tree before = listing(m);
      const cli_outcome r = run_mode_on(m, mode);
      ASSERT_FALSE(r.killed) << "the run hung";
      const bool reads = mode.name != std::string("/LIST") && mode.name != std::string("/VERIFY");
      const tree after = listing(m);
      EXPECT_EQ(after.at("C/CONFIG.SYS"), before.at("C/CONFIG.SYS"));
      EXPECT_EQ(after.count("C/CONFIG.NST"), before.count("C/CONFIG.NST"));
      if (mode.args.empty()) {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(after.count("D/APPS/SKYLINE/SKYEDIT.INI"), 1u);
      } else if (reads) {
        EXPECT_EQ(r.code, 1) << r.err;
        const std::string said = "C:\\CONFIG.SYS is not a regular file that can be read; nothing has been changed.";
        if (mode.boxes) {
          const std::string t = read_file(m.root / "transcript.txt");
          EXPECT_NE(t.find("message \"Skyline Editor/2 Setup\" \"" + said + "\" buttons OK"), std::string::npos) << t;
        } else {
          EXPECT_TRUE(has_line(r.err, "Skyline Editor/2 Setup: " + said)) << r.err;
        }
        EXPECT_EQ(after, before);
      } else {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(after, before);
      }
    }
  }
}

// The install log and the desktop file as FIFOs (and as a device reading
// zeros), and an installed file replaced by a FIFO: nothing hangs or reads
// without end, and each stays. Without a log the
// install stops as the installer does when it cannot open its log (exit 1);
// a run without pages names it first. Without a desktop the objects are
// not made and the platform says why.
TEST(SpecialFiles, LogDesktopAndInstalledFileAsFifosAndDevices) {
  struct fifo_case {
    const char* file;  // below the machine folder
    const char* mode;
    int code;
    const char* said;     // a line of the standard error
    bool device = false;  // /dev/zero's numbers instead of a FIFO
  };
  const fifo_case cases[] = {
      {"C/OS2/INSTALL/QKINST.LOG", "windowed", 1, ""},
      {"C/OS2/INSTALL/QKINST.LOG", "/R", 1,
       "Skyline Editor/2 Setup: C:\\OS2\\INSTALL\\QKINST.LOG is not a regular file that can be read; nothing has "
       "been changed."},
      {"C/OS2/INSTALL/QKINST.LOG", "/N", 1,
       "Skyline Editor/2 Setup: C:\\OS2\\INSTALL\\QKINST.LOG is not a regular file that can be read; nothing has "
       "been changed."},
      {"C/OS2/INSTALL/QKINST.LOG", "/U", 1,
       "Skyline Editor/2 Setup: C:\\OS2\\INSTALL\\QKINST.LOG is not a regular file that can be read; nothing has "
       "been changed."},
      {"C/OS2/DESKTOP.OBJ", "windowed", 0,
       "desktop: C:\\OS2\\DESKTOP.OBJ is not a regular file of at most 64 MB; no object is made, changed or "
       "destroyed"},
      {"C/OS2/DESKTOP.OBJ", "/R", 0,
       "desktop: C:\\OS2\\DESKTOP.OBJ is not a regular file of at most 64 MB; no object is made, changed or "
       "destroyed"},
      {"C/OS2/DESKTOP.OBJ", "/N", 0, ""},
      {"C/OS2/DESKTOP.OBJ", "/U", -1, ""},
      {"D/APPS/SKYLINE/SKYEDIT.INI", "/R", 1,
       "Skyline Editor/2 Setup: Could not delete file or directory: \"SKYEDIT.INI\" Access denied."},
      {"D/APPS/SKYLINE/SKYEDIT.INI", "/U", -1, ""},
      {"C/OS2/INSTALL/QKINST.LOG", "windowed", 1, "", true},
      {"C/OS2/INSTALL/QKINST.LOG", "/U", 1,
       "Skyline Editor/2 Setup: C:\\OS2\\INSTALL\\QKINST.LOG is not a regular file that can be read; nothing has "
       "been changed.",
       true},
      {"C/OS2/DESKTOP.OBJ", "/R", 0,
       "desktop: C:\\OS2\\DESKTOP.OBJ is not a regular file of at most 64 MB; no object is made, changed or "
       "destroyed",
       true},
  };
  for (const fifo_case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.mode + (c.device ? " device" : ""));
    const run_mode& mode = *std::find_if(std::begin(run_modes), std::end(run_modes),
                                         [&](const run_mode& r) { return r.name == std::string(c.mode); });
    machine m("special-fifo");
    write_file(m.root / "demo.rsp", demo_rsp);
    const bool installed = mode.installed_before || std::string(c.file).rfind("D/", 0) == 0;
    if (installed) {
      ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
    }
    fs::remove(m.drives / c.file);
    const fs::path special = m.drives / c.file;
    if (c.device && !testsupport::make_zero_device(special)) {
      std::printf("skipped the device: this process cannot make one\n");
      continue;
    }
    if (!c.device) {
      ASSERT_TRUE(testsupport::make_fifo(special));
    }
    const cli_outcome r = run_mode_on(m, mode);
    ASSERT_FALSE(r.killed) << "the run hung";
    if (c.code >= 0) {
      EXPECT_EQ(r.code, c.code) << r.err;
    }
    if (*c.said) {
      EXPECT_TRUE(has_line(r.err, c.said)) << r.err;
    }
    EXPECT_EQ(fs::symlink_status(special).type(), c.device ? fs::file_type::character : fs::file_type::fifo);
  }
}

// ---------------------------------------------------------------------------
// Uninstall

// A desktop object and a log section of another product, there before.
void prepare_other_product(machine& m) {
  write_file(m.drives / "C/OS2/DESKTOP.OBJ",
             "; Workplace Shell objects of this machine, in creation order.\n"
             "object 131328\n  class: WPFolder\n  title: Games\n  location: <WP_DESKTOP>\n  id: <MY_GAMES>\n"
             "  setup: OBJECTID=<MY_GAMES>\n  key: OBJECTID=<MY_GAMES>\n\n");
  write_file(m.drives / "C/OS2/INSTALL/QKINST.LOG",
             "[Other Tool]\r\n<Version>,1.0\r\n<Start>\r\n<NewDir>,D:\\APPS\\OTHER\r\n"
             "<FileInst>,D:\\APPS\\OTHER\\OTHER.EXE\r\n<CFAddLine>,C:\\CONFIG.SYS,RUN=D:\\APPS\\OTHER\\OTHER.EXE\r\n");
  write_file(m.drives / "D/APPS/OTHER/OTHER.EXE", "other\r\n");
}

TEST(Uninstall, ReturnsTheMachineToItsStateBeforeTheInstallKeepingAChangedFile) {
  machine m("uninstall");
  prepare_other_product(m);
  write_file(m.root / "demo.rsp", demo_rsp);
  tree before = snapshot(m);
  const std::string log_before = read_file(m.drives / "C/OS2/INSTALL/QKINST.LOG");

  ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
  const std::string log_installed = read_file(m.drives / "C/OS2/INSTALL/QKINST.LOG");
  const fs::path ini = m.drives / "D/APPS/SKYLINE/SKYEDIT.INI";
  write_file(ini, "[Editor]\r\nUnits=Inches\r\n");

  const cli_outcome r = run_cli(m, small_demo(), {"/u", "/R:demo.rsp"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("kept: D:\\APPS\\SKYLINE\\SKYEDIT.INI"), std::string::npos) << r.out;

  // Everything as it was, but the changed file (and its folder) and the
  // appended log; CONFIG.NST is the backup of the uninstall's write.
  tree after = snapshot(m);
  EXPECT_EQ(after["D/APPS/SKYLINE/SKYEDIT.INI"], "[Editor]\r\nUnits=Inches\r\n");
  EXPECT_EQ(after["D/APPS/SKYLINE"], "<dir>");
  for (const char* name : {"D/APPS/SKYLINE/SKYEDIT.INI", "D/APPS/SKYLINE", "C/CONFIG.NST"}) after.erase(name);
  after.erase("C/OS2/INSTALL/QKINST.LOG");
  before.erase("C/OS2/INSTALL/QKINST.LOG");
  EXPECT_EQ(after, before);

  // The log: every earlier byte kept, one closing section appended.
  const std::string log = read_file(m.drives / "C/OS2/INSTALL/QKINST.LOG");
  ASSERT_EQ(log.compare(0, log_installed.size(), log_installed), 0);
  EXPECT_EQ(log_installed.compare(0, log_before.size(), log_before), 0);
  const size_t section_line = lines_of(log_before).size() + 1;
  EXPECT_EQ(log.substr(log_installed.size()), "[Skyline Editor]\r\n<Version>,2.4\r\n<Uninstalled>," +
                                                  std::to_string(section_line) +
                                                  "\r\n<FileKept>,D:\\APPS\\SKYLINE\\SKYEDIT.INI\r\n<End>\r\n");

  // A second /U finds nothing and changes nothing.
  const tree settled = snapshot(m);
  const cli_outcome again = run_cli(m, small_demo(), {"/U", "/R:demo.rsp"});
  EXPECT_EQ(again.code, 6) << again.err;
  EXPECT_NE(again.err.find("No installation of Skyline Editor was found"), std::string::npos) << again.err;
  EXPECT_EQ(snapshot(m), settled);
}

TEST(Uninstall, TwoInstallsComeOffNewestFirst) {
  machine m("uninstall-two");
  write_file(m.root / "first.rsp", demo_rsp);
  write_file(m.root / "second.rsp", rsp_with("Path", "Path = D:\\APPS\\SKY2"));
  write_file(m.root / "yes.rsp", "ConfirmUninstall = yes\n");
  ASSERT_EQ(run_cli(m, small_demo(), {"/R:first.rsp"}).code, 0);
  ASSERT_EQ(run_cli(m, small_demo(), {"/R:second.rsp"}).code, 0);

  EXPECT_EQ(run_cli(m, small_demo(), {"/U", "/R:yes.rsp"}).code, 0);
  EXPECT_FALSE(fs::exists(m.drives / "D/APPS/SKY2"));
  EXPECT_TRUE(fs::exists(m.drives / "D/APPS/SKYLINE/SKYEDIT.EXE"));
  EXPECT_EQ(run_cli(m, small_demo(), {"/U", "/R:yes.rsp"}).code, 0);
  EXPECT_FALSE(fs::exists(m.drives / "D/APPS/SKYLINE"));
  EXPECT_EQ(read_file(m.drives / "C/CONFIG.SYS"), read_file(example / "machine/C/CONFIG.SYS"));
  EXPECT_EQ(run_cli(m, small_demo(), {"/U", "/R:yes.rsp"}).code, 6);
}

TEST(Uninstall, AsksInAMessageBoxWithoutAResponseFile) {
  struct answer_case {
    const char* answer;
    int code;
    bool removed;
  };
  for (const answer_case& c : {answer_case{"Yes", 0, true}, answer_case{"No", 7, false}}) {
    machine m(std::string("uninstall-ask-") + c.answer);
    write_file(m.root / "demo.rsp", demo_rsp);
    ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
    const tree installed = snapshot(m);
    const cli_outcome r =
        run_cli(m, small_demo(), {"/U"},
                std::string("answer \"Do you wish to remove Skyline Editor 2.4\" \"") + c.answer + "\"\n");
    EXPECT_EQ(r.code, c.code) << read_file(m.root / "transcript.txt");
    EXPECT_EQ(fs::exists(m.drives / "D/APPS/SKYLINE"), !c.removed) << c.answer;
    if (!c.removed) {
      EXPECT_EQ(snapshot(m), installed);
      // A response file that does not confirm removes nothing either.
      write_file(m.root / "unsure.rsp", "Objects = yes\n");
      const cli_outcome unsure = run_cli(m, small_demo(), {"/U", "/R:unsure.rsp"});
      EXPECT_EQ(unsure.code, 7);
      EXPECT_NE(unsure.err.find("ConfirmUninstall = yes"), std::string::npos) << unsure.err;
      EXPECT_EQ(snapshot(m), installed);
    }
  }
}

// A section another program wrote into the log under this application's
// name: /U removes nothing it cannot show to be this installation's own.
TEST(Uninstall, ACraftedSectionCannotSteerIt) {
  machine m("uninstall-crafted");
  const std::string readme = read_file(small_demo().src / "files/editor/README.TXT");
  write_file(m.drives / "D/OTHERAPP/README.TXT", readme);
  write_file(m.drives / "D/USERDATA/README.TXT", readme);
  fs::create_directories(m.drives / "D/EMPTY");
  std::string config = read_file(m.drives / "C/CONFIG.SYS");
  config += "RUN=C:\\USER\\TOOL.EXE\r\n";
  write_file(m.drives / "C/CONFIG.SYS", config);
  const std::string user_path_line =
      "SET PATH=C:\\OS2;C:\\OS2\\SYSTEM;C:\\OS2\\MDOS\\WINOS2;C:\\OS2\\INSTALL;C:\\;"
      "C:\\OS2\\MDOS;C:\\OS2\\APPS;";
  ASSERT_NE(config.find(user_path_line + "\r\n"), std::string::npos);
  const std::string libpath_line = "LIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;C:\\OS2\\APPS\\DLL;";
  ASSERT_NE(config.find(libpath_line + "\r\n"), std::string::npos);
  const std::string crafted =
      "[Skyline Editor]\r\n<Version>,2.4\r\n<Start>\r\n<NewDir>,D:\\EMPTY\r\n"
      "<FileInst>,D:\\OTHERAPP\\README.TXT\r\n<FileInst>,D:\\USERDATA\\README.TXT\r\n"
      "<CFRemLine>,C:\\CONFIG.SYS,RUN=C:\\EVIL\\BACKDOOR.EXE\r\n<CFAddLine>,C:\\CONFIG.SYS," +
      user_path_line +
      "\r\n<CFAddLine>,C:\\CONFIG.SYS,RUN=C:\\USER\\TOOL.EXE\r\n"
      // A statement this installer edits, but not into that shape.
      "<CFRemLine>,C:\\CONFIG.SYS,LIBPATH=C:\\EVIL;\r\n<CFAddLine>,C:\\CONFIG.SYS," +
      libpath_line +
      "\r\n"
      // One that names an installation path, with a way out of it and a
      // recorded check that the file there has.
      "[Skyline Editor]\r\n<Version>,2.4\r\n<Start>\r\n<InstallPath>,D:\\APPS\\SKYLINE\r\n"
      "<FileInst>,D:\\APPS\\SKYLINE\\..\\..\\USERDATA\\README.TXT\r\n<FileCheck>," +
      std::to_string(readme.size()) + ",00000000\r\n<CFPath>,C:\\CONFIG.SYS,PATH,C:\\OS2\r\n";
  write_file(m.drives / "C/OS2/INSTALL/QKINST.LOG", crafted);
  write_file(m.root / "yes.rsp", "ConfirmUninstall = yes\n");
  tree before = snapshot(m);

  // The newest section first, then the older one (another installation path).
  const std::vector<std::vector<std::string>> kept_by_run = {
      {"kept: D:\\APPS\\SKYLINE\\..\\..\\USERDATA\\README.TXT (outside the installation path)",
       "kept: C:\\CONFIG.SYS entry C:\\OS2 of PATH (not an entry this installer writes)"},
      {"kept: D:\\USERDATA\\README.TXT (not a file of this installer)",
       "kept: D:\\OTHERAPP\\README.TXT (not a file of this installer)",
       "kept: D:\\EMPTY (not the installation path or one of its parents)",
       "kept: C:\\CONFIG.SYS line " + user_path_line + " (not a line this installer writes)",
       "kept: C:\\CONFIG.SYS line RUN=C:\\USER\\TOOL.EXE (not a line this installer writes)",
       "kept: C:\\CONFIG.SYS line " + libpath_line + " (not a line this installer writes)"}};
  for (const std::vector<std::string>& expected : kept_by_run) {
    const cli_outcome r = run_cli(m, small_demo(), {"/U", "/R:yes.rsp"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& kept : expected) EXPECT_TRUE(has_line(r.out, kept)) << kept << "\n" << r.out;
    EXPECT_EQ(r.out.find("removed:"), std::string::npos) << r.out;
  }
  // Every file, folder and line where it was; only the log grew.
  tree after = snapshot(m);
  after.erase("C/OS2/INSTALL/QKINST.LOG");
  before.erase("C/OS2/INSTALL/QKINST.LOG");
  EXPECT_EQ(after, before);
  EXPECT_EQ(run_cli(m, small_demo(), {"/U", "/R:yes.rsp"}).code, 6);
}

// A log that is there but cannot be read whole (a folder in its place, one
// over 64 MB) ends /U with a message naming it, before anything changes.
TEST(Uninstall, ALogThatCannotBeReadIsAnError) {
  machine m("uninstall-unreadable-log");
  write_file(m.root / "demo.rsp", demo_rsp);
  ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
  const fs::path log = m.drives / "C/OS2/INSTALL/QKINST.LOG";
  const std::string installed_log = read_file(log);
  for (const char* kind : {"folder", "large"}) {
    fs::remove_all(log);
    if (std::string(kind) == "folder") {
      fs::create_directories(log);
    } else {
      write_file(log, installed_log);
      fs::resize_file(log, (std::uintmax_t{64} << 20) + 1);  // sparse: zeros after the section
    }
    const tree before = snapshot(m);
    // A folder is refused as every file of the machine that is not regular;
    // a log too large to read whole by the uninstall's own reading.
    const std::string says = std::string(kind) == "folder"
                                 ? "C:\\OS2\\INSTALL\\QKINST.LOG is not a regular file that can be read"
                                 : "The install log \"C:\\OS2\\INSTALL\\QKINST.LOG\" cannot be read";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/U", "/R:demo.rsp"}, {"/N", "/U"}}) {
      const cli_outcome r = run_cli(m, small_demo(), args);
      EXPECT_EQ(r.code, 1) << kind << r.err;
      EXPECT_NE(r.err.find(says), std::string::npos) << kind << r.err;
    }
    EXPECT_EQ(snapshot(m), before) << kind;
  }
}

// The installer with archive n's marker damaged.
fs::path with_damaged_marker(const demo_build& b, int n, const fs::path& out) {
  const std::string listing_file = (out.parent_path() / (out.filename().string() + ".list")).string();
  outcome l =
      run("/bin/sh", {"-c", "'" + mkinstaller + "' list '" + b.installer.string() + "' > '" + listing_file + "'"}, work,
          {}, 30);
  EXPECT_EQ(l.code, 0);
  std::string image = read_file(b.installer);
  for (const std::string& line : lines_of(read_file(listing_file))) {
    const std::string head = "archive " + std::to_string(n) + ": files ";
    if (line.rfind(head, 0) != 0) continue;
    // "archive N: files F, length L, at offset O": the data follows "F-L~",
    // which follows the marker and the number.
    const unsigned long files = std::stoul(line.substr(head.size()));
    const unsigned long length = std::stoul(line.substr(line.find("length ") + 7));
    const size_t offset = std::stoul(line.substr(line.find("at offset ") + 10));
    const size_t prelude = std::to_string(files).size() + 1 + std::to_string(length).size() + 1;
    const size_t marker_end = offset - prelude - std::to_string(n).size();
    image[marker_end - 1] = static_cast<char>(image[marker_end - 1] ^ 0x20);
  }
  write_file(out, image);
  fs::permissions(out, fs::perms::owner_all);
  return out;
}

// Archive 2 damaged: the unattended install ends as the installer does
// (the message, exit code 2), and RemoveOnFailure decides about the files
// of package 1; what stays, /U removes from the recorded sizes and CRCs.
TEST(Uninstall, ADamagedArchiveInAnUnattendedInstall) {
  const demo_build damaged{small_demo().src, with_damaged_marker(small_demo(), 2, work / "damaged-2-install")};
  for (const char* remove : {"yes", "no"}) {
    machine m(std::string("damaged-") + remove);
    write_file(m.root / "demo.rsp", rsp_with("RemoveOnFailure", std::string("RemoveOnFailure = ") + remove));
    write_file(m.root / "yes.rsp", "ConfirmUninstall = yes\n");
    tree before = snapshot(m);
    before.erase("C/OS2/INSTALL/QKINST.LOG");
    const cli_outcome r = run_cli(m, damaged, {"/R:demo.rsp"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("Could not find ACE header in executable."), std::string::npos) << r.err;
    tree after = snapshot(m);
    after.erase("C/OS2/INSTALL/QKINST.LOG");
    if (std::string(remove) == "yes") {
      EXPECT_NE(r.err.find("Do you wish to delete the files that were already copied? Yes"), std::string::npos);
      for (auto it = after.begin(); it != after.end();)  // the rollback leaves the directories
        it = it->first.rfind("D/APPS/SKYLINE", 0) == 0 && it->second == "<dir>" ? after.erase(it) : std::next(it);
      EXPECT_EQ(after, before);
      EXPECT_EQ(last_section(m).back(), "<End>");
      EXPECT_EQ(run_cli(m, damaged, {"/U", "/R:yes.rsp"}).code, 6);
      continue;
    }
    EXPECT_TRUE(fs::exists(m.drives / "D/APPS/SKYLINE/SKYEDIT.EXE"));
    const cli_outcome u = run_cli(m, damaged, {"/U", "/R:yes.rsp"});
    EXPECT_EQ(u.code, 0) << u.err;
    after = snapshot(m);
    after.erase("C/OS2/INSTALL/QKINST.LOG");
    EXPECT_EQ(after, before) << u.out;
  }
}

// A section of an older install, without <InstallPath> and <FileCheck>
// lines: its installation path is the common root of its files, and each
// file is checked against the member of that relative path. With the
// documentation's archive damaged, its files cannot be checked: kept.
TEST(Uninstall, AnOlderSectionIsCheckedAgainstTheMembers) {
  const demo_build damaged{small_demo().src, with_damaged_marker(small_demo(), 2, work / "older-damaged-2-install")};
  machine m("uninstall-older-section");
  write_file(m.root / "demo.rsp", demo_rsp);
  ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
  std::string old_log;
  for (const std::string& line : m.log())
    if (line.rfind("<InstallPath>,", 0) != 0 && line.rfind("<FileCheck>,", 0) != 0) old_log += line + "\r\n";
  write_file(m.drives / "C/OS2/INSTALL/QKINST.LOG", old_log);

  const cli_outcome r = run_cli(m, damaged, {"/U", "/R:demo.rsp"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(m.drives / "D/APPS/SKYLINE/SKYEDIT.EXE")) << r.out;
  EXPECT_FALSE(fs::exists(m.drives / "D/APPS/SKYLINE/DLL")) << r.out;
  EXPECT_TRUE(fs::exists(m.drives / "D/APPS/SKYLINE/DOC/GUIDE.TXT"));
  EXPECT_TRUE(has_line(
      r.out, "kept: D:\\APPS\\SKYLINE\\DOC\\GUIDE.TXT (cannot be checked: Documentation (its archive is missing))"))
      << r.out;
  EXPECT_EQ(read_file(m.drives / "C/CONFIG.SYS"), read_file(example / "machine/C/CONFIG.SYS"));
}

// Two products in one folder: every file, the LIBPATH entry, the lines and
// the objects are the same. Whichever goes first keeps all the other uses;
// the last takes everything.
TEST(Uninstall, SharedFilesAndLibpathGoWithTheLastUser) {
  static const demo_build other = stage("other-product", true, "application = \"Skyline Viewer\"");
  for (bool editor_first : {true, false}) {
    machine m(editor_first ? "shared-editor-first" : "shared-viewer-first");
    write_file(m.root / "demo.rsp", demo_rsp);
    tree before = snapshot(m);
    ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
    ASSERT_EQ(run_cli(m, other, {"/R:demo.rsp"}).code, 0);
    const tree both = snapshot(m);
    const demo_build& first = editor_first ? small_demo() : other;
    const demo_build& last = editor_first ? other : small_demo();
    const cli_outcome r = run_cli(m, first, {"/U", "/R:demo.rsp"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string user = editor_first ? "Skyline Viewer 2.4" : "Skyline Editor 2.4";
    EXPECT_TRUE(has_line(r.out, "kept: D:\\APPS\\SKYLINE\\DLL\\SKYCORE.DLL (in use by " + user + ")")) << r.out;
    EXPECT_TRUE(
        has_line(r.out, "kept: C:\\CONFIG.SYS entry D:\\APPS\\SKYLINE\\DLL of LIBPATH (in use by " + user + ")"))
        << r.out;
    // The other product's files and entries all stay.
    const tree kept = snapshot(m);
    for (const auto& [name, bytes] : both) {
      if (name.rfind("D/", 0) != 0) continue;
      EXPECT_EQ(kept.count(name) ? kept.at(name) : "<gone>", bytes) << name;
    }
    const std::string config = read_file(m.drives / "C/CONFIG.SYS");
    EXPECT_NE(config.find(";D:\\APPS\\SKYLINE\\DLL;"), std::string::npos) << config;
    EXPECT_NE(config.find("RUN=D:\\APPS\\SKYLINE\\SKYSRV.EXE"), std::string::npos) << config;

    const cli_outcome r2 = run_cli(m, last, {"/U", "/R:demo.rsp"});
    ASSERT_EQ(r2.code, 0) << r2.err;
    tree after = snapshot(m);
    for (tree* t : {&before, &after}) {
      t->erase("C/OS2/INSTALL/QKINST.LOG");
      t->erase("C/CONFIG.NST");
    }
    EXPECT_EQ(after, before) << r2.out;
    EXPECT_EQ(run_cli(m, first, {"/U", "/R:demo.rsp"}).code, 6);
    EXPECT_EQ(run_cli(m, last, {"/U", "/R:demo.rsp"}).code, 6);
  }
}

// Version 2.5, without WHATSNEW.TXT, over 2.4; /N /U shows what /U does
// without doing it, and /U returns the machine to its state before 2.4.
TEST(Uninstall, UpgradeThenUninstallLeavesTheMachineAsBeforeTheFirstVersion) {
  static const demo_build v2 = stage("version-2", true, "version     = \"2.5\"", {"files/editor/WHATSNEW.TXT"});
  machine m("upgrade");
  write_file(m.root / "demo.rsp", demo_rsp);
  tree before = snapshot(m);
  ASSERT_EQ(run_cli(m, small_demo(), {"/R:demo.rsp"}).code, 0);
  ASSERT_EQ(run_cli(m, v2, {"/R:demo.rsp"}).code, 0);
  // The log holds both sections, each as its install wrote it; the second
  // is the last one of 2.5, where the rollback would look.
  const std::vector<std::string> log = m.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "[Skyline Editor]"), 2);
  EXPECT_EQ(last_section(m)[1], "<Version>,2.5");
  EXPECT_TRUE(fs::exists(m.drives / "D/APPS/SKYLINE/WHATSNEW.TXT"));

  const tree upgraded = snapshot(m);
  const cli_outcome dry = run_cli(m, v2, {"/N", "/U"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(snapshot(m), upgraded) << "the dry run changed the machine";
  EXPECT_TRUE(has_line(dry.out, "would remove: D:\\APPS\\SKYLINE\\WHATSNEW.TXT")) << dry.out;
  EXPECT_TRUE(has_line(dry.out, "would remove: D:\\APPS\\SKYLINE")) << dry.out;

  const cli_outcome r = run_cli(m, v2, {"/U", "/R:demo.rsp"});
  ASSERT_EQ(r.code, 0) << r.err;
  tree after = snapshot(m);
  for (tree* t : {&before, &after}) {
    t->erase("C/OS2/INSTALL/QKINST.LOG");
    t->erase("C/CONFIG.NST");
  }
  EXPECT_EQ(after, before) << r.out;
  // One closing section marks both.
  const std::vector<std::string> closing = last_section(m);
  EXPECT_EQ(std::count_if(closing.begin(), closing.end(),
                          [](const std::string& l) { return l.rfind("<Uninstalled>,", 0) == 0; }),
            2);
  EXPECT_EQ(run_cli(m, v2, {"/U", "/R:demo.rsp"}).code, 6);
  EXPECT_EQ(run_cli(m, small_demo(), {"/U", "/R:demo.rsp"}).code, 6);
  EXPECT_EQ(run_cli(m, v2, {"/N", "/U"}).code, 6);
}

// ---------------------------------------------------------------------------
// Refused runs: a clear message, the exit code, nothing changed

struct refused_case {
  std::vector<std::string> args;
  const char* rsp;  // written as demo.rsp unless nullptr
  int code;
  const char* message;
};

TEST(Refused, BadSwitchesAndResponseFilesChangeNothing) {
  const refused_case cases[] = {
      {{"/X"}, nullptr, 2, "unknown switch /X"},
      {{"/R"}, nullptr, 2, "switch /R needs a file"},
      {{"/LIST:now"}, nullptr, 2, "takes no value"},
      {{"/N", "/LIST"}, nullptr, 2, "only one of"},
      {{"/U", "/VERIFY"}, nullptr, 2, "only one of"},
      {{"/VERIFY", "/R:demo.rsp"}, "", 2, "/R goes with"},
      {{"/LOG:install.log"}, nullptr, 2, "/LOG needs a run"},
      {{"/R:a.rsp", "/R:b.rsp"}, nullptr, 2, "given twice"},
      {{"setup"}, nullptr, 2, "\"setup\" is not a switch"},
      {{"/R:none.rsp"}, nullptr, 4, "none.rsp: the response file cannot be read"},
      {{"/R:demo.rsp"}, "Path = D:\\APPS\\X\n", 4, "demo.rsp: no Packages line"},
      {{"/R:demo.rsp"}, "# answers\nPackages = 1\nColour = blue\n", 4, "demo.rsp:3: unknown key \"Colour\""},
      {{"/R:demo.rsp"}, "Packages = 1, Games\n", 4, "demo.rsp:1: unknown package \"Games\""},
      {{"/R:demo.rsp"}, "Packages = 5\n", 4, "demo.rsp:1: unknown package \"5\""},
      {{"/R:demo.rsp"}, "Packages = 1,\n", 4, "demo.rsp:1: unknown package \"\""},
      {{"/R:demo.rsp"}, "Packages = 1\nPackages = 2\n", 4, "demo.rsp:2: key Packages given twice"},
      {{"/R:demo.rsp"}, "Packages = 1\nPath = APPS\\X\n", 4, "demo.rsp:2: path \"APPS\\X\" is not a full path"},
      {{"/R:demo.rsp"}, "Packages = 1\nPath = D:\\A|B\n", 4, "demo.rsp:2: path \"D:\\A|B\" holds the character \"|\""},
      {{"/N", "/R:demo.rsp"}, "Overwrite = later\n", 4, "demo.rsp:1: Overwrite is yes, no, all or cancel"},
      {{"/U", "/R:demo.rsp"}, "Objects = maybe\n", 4, "demo.rsp:1: Objects is yes or no"},
      {{"/R:demo.rsp"}, "Packages\n", 4, "demo.rsp:1: expected KEY = VALUE"},
  };
  machine m("refused");
  write_file(m.root / "a.rsp", demo_rsp);
  write_file(m.root / "b.rsp", demo_rsp);
  const tree before = snapshot(m);
  for (const refused_case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    if (c.rsp) write_file(m.root / "demo.rsp", c.rsp);
    const cli_outcome r = run_cli(m, small_demo(), c.args);
    EXPECT_EQ(r.code, c.code) << what << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << r.err;
    if (c.code == 2) {
      EXPECT_NE(r.err.find("Usage: install"), std::string::npos) << what;
    }
    EXPECT_EQ(snapshot(m), before) << what;
    EXPECT_FALSE(fs::exists(m.root / "install.log")) << what;
  }
}

// ---------------------------------------------------------------------------
// Usage, list and verify

TEST(Inspect, UsageListAndVerifyOfASoundInstaller) {
  machine m("list_verify");
  const tree before = snapshot(m);
  const cli_outcome usage = run_cli(m, small_demo(), {"/?"});
  EXPECT_EQ(usage.code, 0);
  EXPECT_NE(usage.out.find("/R:FILE"), std::string::npos) << usage.out;

  const cli_outcome list = run_cli(m, small_demo(), {"-list"});
  EXPECT_EQ(list.code, 0) << list.err;
  const std::vector<std::string> lines = lines_of(list.out);
  for (const std::string& line :
       {std::string("application       Skyline Editor"), std::string("install path      C:\\SKYLINE"),
        "package 2: Documentation, " +
            std::to_string(std::count_if(fs::recursive_directory_iterator(small_demo().src / "files/docs"),
                                         fs::recursive_directory_iterator(),
                                         [](const fs::directory_entry& e) { return e.is_regular_file(); })) +
            " files"})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }))
        << line << "\n"
        << list.out;
  // Macros expanded with the install path.
  EXPECT_NE(list.out.find("1,Skyline Editor,C:\\SKYLINE\\SKYEDIT.EXE"), std::string::npos) << list.out;

  const cli_outcome verify = run_cli(m, small_demo(), {"/Verify"});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_NE(verify.out.find("sound: 5 archives"), std::string::npos) << verify.out;
  EXPECT_EQ(snapshot(m), before);
}

// The references in docs/ against the installer: every switch of the usage
// text has its row in switches.md, and every key response-file.md lists is
// one the installer takes.
TEST(Docs, SwitchesAndResponseKeysAreDocumented) {
  machine m("docs");
  const std::string switches = read_file(fs::path(SOURCE_DIR) / "docs/switches.md");
  for (const std::string& line : lines_of(run_cli(m, small_demo(), {"/?"}).out)) {
    if (line.rfind("  /", 0) != 0) continue;
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    EXPECT_NE(switches.find("| `" + name + "`"), std::string::npos) << name;
  }
  const std::map<std::string, std::string> values = {
      {"Packages", "1"},   {"Path", "D:\\APPS\\X"}, {"UserPath", "C:\\HOME"},  {"Objects", "no"},
      {"ConfigSys", "no"}, {"Overwrite", "all"},    {"RemoveOnFailure", "no"}, {"ConfirmUninstall", "no"}};
  size_t keys = 0;
  for (const std::string& line : lines_of(read_file(fs::path(SOURCE_DIR) / "docs/response-file.md"))) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string key = line.substr(3, line.find('`', 3) - 3);
    ++keys;
    ASSERT_TRUE(values.count(key)) << key << " is documented but not tested here";
    write_file(m.root / "key.rsp", key + " = " + values.at(key) + "\n");
    EXPECT_EQ(run_cli(m, small_demo(), {"/N", "/R:key.rsp"}).code, 0) << key;
  }
  EXPECT_EQ(keys, values.size());
}

}  // namespace
}  // namespace e2e
