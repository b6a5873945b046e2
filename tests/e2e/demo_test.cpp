// The demo installer end to end: packed by mkinstaller, run by the real stub
// on emulated machines, driven by the simulated user's steps files.

#include "tests/e2e/demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>

namespace e2e {
namespace {

// Every file of the staged packages `names` against the installed tree.
void expect_installed(const demo_build& b, const machine& m, const std::vector<std::string>& names, bool present) {
  // The ASSERT checks below leave only this helper at the first mismatch; the calling test goes on
  // with its remaining checks.
  for (const std::string& package : names) {
    const fs::path from = b.src / "files" / package;
    // Counts the files compared, so that an empty staged folder cannot pass by having nothing to
    // compare.
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(from)) {
      if (!e.is_regular_file()) continue;
      ++files;
      // Packages are unpacked into one folder without their own names: files/docs/DOC/GUIDE.TXT of
      // the staged tree is looked for at D/APPS/SKYLINE/DOC/GUIDE.TXT.
      const fs::path installed = m.drives / "D/APPS/SKYLINE" / fs::relative(e.path(), from);
      if (present) {
        ASSERT_TRUE(fs::exists(installed)) << installed;
        ASSERT_EQ(read_file(installed), read_file(e.path())) << installed;
      } else {
        ASSERT_FALSE(fs::exists(installed)) << installed;
      }
    }
    EXPECT_GT(files, 0u);
  }
}

// rfind with position 0 can match only at the start of a line, so a tag that appears later in a
// line is not counted.
size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Compares whole lines, so "restart" is not satisfied by a longer line that merely contains the
// word.
bool has_line(const std::string& text, const std::string& line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The last lines of a good log, in the order they must be written: objects first, then CONFIG.SYS.
// The LIBPATH change takes three lines: the added path, the old line taken out and the new line
// put in. The parentheses mark two adjacent literals as one entry.
const char* const good_section_tail[] = {
    "<WPSFolderAdd>,Skyline Editor/2,,<WP_DESKTOP>,<SKYLINE_FOLDER>,",
    ("<WPSProgramAdd>,Skyline Editor,D:\\APPS\\SKYLINE\\SKYEDIT.EXE,,<SKYLINE_FOLDER>,<SKYLINE_EDITOR>,"
     "STARTUPDIR=D:\\APPS\\SKYLINE"),
    "<WPSShadowAdd>,Read Me,D:\\APPS\\SKYLINE\\README.TXT,<SKYLINE_FOLDER>,<SKYLINE_README>",
    "<WPSShadowAdd>,User Guide,D:\\APPS\\SKYLINE\\DOC\\GUIDE.TXT,<SKYLINE_FOLDER>,<SKYLINE_GUIDE>",
    "<CFAddLine>,C:\\CONFIG.SYS,DEVICE=D:\\APPS\\SKYLINE\\SKYTIMER.SYS",
    "<CFAddLine>,C:\\CONFIG.SYS,RUN=D:\\APPS\\SKYLINE\\SKYSRV.EXE",
    "<CFAddLine>,C:\\CONFIG.SYS,SET SKYLINE_HOME=D:\\APPS\\SKYLINE",
    "<CFAddLine>,C:\\CONFIG.SYS,SET SKYLINE_HELP=D:\\APPS\\SKYLINE\\HELP",
    "<CFPath>,C:\\CONFIG.SYS,LIBPATH,D:\\APPS\\SKYLINE\\DLL",
    "<CFRemLine>,C:\\CONFIG.SYS,LIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;C:\\OS2\\APPS\\DLL;",
    "<CFAddLine>,C:\\CONFIG.SYS,LIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;C:\\OS2\\APPS\\DLL;D:\\APPS\\SKYLINE\\DLL;",
};

// The log of one good installation of the editor and the documentation.
void expect_good_log(const std::vector<std::string>& log, size_t files) {
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "[Skyline Editor]");
  EXPECT_EQ(log[1], "<Version>,2.4");
  EXPECT_EQ(log[2], "<Start>");
  EXPECT_EQ(log[3], "<NewDir>,D:\\APPS\\SKYLINE");
  EXPECT_EQ(log[4], "<InstallPath>,D:\\APPS\\SKYLINE");
  // The count runs over the whole log, so this helper fits a machine with one installation; a
  // second section would add its own file lines.
  EXPECT_EQ(count_prefix(log, "<FileInst>,D:\\APPS\\SKYLINE\\"), files);
  // Each file's size and CRC on the line after it.
  for (size_t i = 0; i + 1 < log.size(); ++i)
    if (log[i].rfind("<FileInst>,", 0) == 0) {
      EXPECT_EQ(log[i + 1].rfind("<FileCheck>,", 0), 0u) << log[i];
    }
  // Also catches a file line at the very end of the log, which the loop above does not reach
  // because it needs a following line.
  EXPECT_EQ(count_prefix(log, "<FileCheck>,"), files);
  const size_t tail = std::size(good_section_tail);
  ASSERT_GE(log.size(), tail);
  // Aligns the table with the end of the log: with 11 entries and a log of 40 lines, entry 0 is
  // compared with log[29] and entry 10 with log[39].
  for (size_t i = 0; i < tail; ++i) EXPECT_EQ(log[log.size() - tail + i], good_section_tail[i]) << i;
}

// Takes the expected number from the staged tree, so the tests need no fixed file counts for the
// small or the full demo.
size_t staged_files(const demo_build& b, const std::vector<std::string>& packages) {
  size_t n = 0;
  for (const std::string& p : packages)
    for (auto& e : fs::recursive_directory_iterator(b.src / "files" / p)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

TEST(Demo, GoodPathInstallsTwoPackagesWithObjectsAndConfigSys) {
  machine m("good");
  // The full demo is packed on first use and then shared by the process, so tests must not change
  // its staged tree.
  outcome r = m.install(full_demo(), steps_text("user.steps"));
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.code, 0) << r.transcript;

  expect_installed(full_demo(), m, {"editor", "docs"}, true);
  // Holds only while the packages that were not chosen share no relative path with the chosen
  // ones; a common file name would be found here as installed.
  expect_installed(full_demo(), m, {"samples", "nls"}, false);
  const auto log = m.log();
  expect_good_log(log, staged_files(full_demo(), {"editor", "docs"}));
  // One <FileInst> line for every file of the two packages, by its full path.
  std::vector<std::string> logged, expected_files;
  // 11 is the length of "<FileInst>,", which leaves the full OS/2 path.
  for (const std::string& line : log)
    if (line.rfind("<FileInst>,", 0) == 0) logged.push_back(line.substr(11));
  for (const char* package : {"editor", "docs"}) {
    const fs::path from = full_demo().src / "files" / package;
    for (auto& e : fs::recursive_directory_iterator(from)) {
      if (!e.is_regular_file()) continue;
      std::string name = "D:\\APPS\\SKYLINE\\" + fs::relative(e.path(), from).string();
      // The host's relative path has forward slashes, while the log has backslashes.
      std::replace(name.begin(), name.end(), '/', '\\');
      expected_files.push_back(name);
    }
  }
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  // Comparing vectors rather than sets also makes a file logged twice fail.
  std::sort(logged.begin(), logged.end());
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(logged, expected_files);

  // CONFIG.SYS: the previous file kept as CONFIG.NST, the new one with the
  // changed LIBPATH and four lines added, every line ending in CR LF.
  const std::string original = read_file(example / "machine/C/CONFIG.SYS");
  EXPECT_EQ(read_file(m.drives / "C/CONFIG.NST"), original);
  std::string expected = original;
  const std::string libpath = "LIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;C:\\OS2\\APPS\\DLL;";
  // Builds the expected file from the example's own text, changing the LIBPATH line in place. The
  // line must stay in the example exactly as written here: if find returned npos, replace would
  // throw.
  expected.replace(expected.find(libpath), libpath.size(), libpath + "D:\\APPS\\SKYLINE\\DLL;");
  expected +=
      "DEVICE=D:\\APPS\\SKYLINE\\SKYTIMER.SYS\r\nRUN=D:\\APPS\\SKYLINE\\SKYSRV.EXE\r\n"
      "SET SKYLINE_HOME=D:\\APPS\\SKYLINE\r\nSET SKYLINE_HELP=D:\\APPS\\SKYLINE\\HELP\r\n";
  EXPECT_EQ(read_file(m.drives / "C/CONFIG.SYS"), expected);

  // Desktop: the folder and, inside it, the program and two shadows; no
  // samples folder (package 3 was not chosen).
  const std::string objects = read_file(m.drives / "C/OS2/DESKTOP.OBJ");
  for (const char* line : {"  title: Skyline Editor/2", "  setup: ;OBJECTID=<SKYLINE_FOLDER>",
                           "  setup: EXENAME=D:\\APPS\\SKYLINE\\SKYEDIT.EXE;OBJECTID=<SKYLINE_EDITOR>;"
                           "STARTUPDIR=D:\\APPS\\SKYLINE",
                           "  setup: SHADOWID=D:\\APPS\\SKYLINE\\README.TXT;OBJECTID=<SKYLINE_README>;",
                           "  setup: SHADOWID=D:\\APPS\\SKYLINE\\DOC\\GUIDE.TXT;OBJECTID=<SKYLINE_GUIDE>;"})
    EXPECT_TRUE(has_line(objects, line)) << line << "\n" << objects;
  // Complements the lines looked for above, which would pass even with extra objects in the file.
  EXPECT_EQ(objects.find("Skyline Samples"), std::string::npos);

  // The transcript: both questions asked and answered, every step done.
  for (const char* line :
       {"message \"Skyline Editor/2 Setup\" \"Do you wish to make icons on your desktop?\" buttons Yes/No",
        "message \"Skyline Editor/2 Setup\" \"Do you wish to add the required entries to your system?\" buttons "
        "Yes/No",
        "window \"README.TXT\" shown", "exit 0"})
    EXPECT_TRUE(has_line(r.transcript, line)) << line;
  EXPECT_EQ(r.transcript.find("failed"), std::string::npos) << r.transcript;
  // The readme copy of the closing page: no TMP or TEMP, so the boot root.
  EXPECT_EQ(read_file(m.drives / "C/README.TXT"), read_file(example / "pages/README.TXT"));
}

// A file where the documentation's folder belongs makes package 2 fail.
machine blocked_machine(const std::string& name) {
  // The file has to be there before the installer runs. The editor package can still be copied,
  // and the failure comes when DOC is needed as a folder.
  machine m(name);
  write_file(m.drives / "D/APPS/SKYLINE/DOC", "in the way\r\n");
  return m;
}

TEST(Demo, FailedInstallationRemovesItsFilesOnYes) {
  machine m = blocked_machine("failed-yes");
  outcome r = m.install(small_demo(), steps_text("failed.steps"));
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.code, 1) << r.transcript;
  std::vector<std::string> left;
  // Only regular files are collected, so folders that stay behind empty do not fail the test. The
  // blocking file was there before the installation and must survive the removal.
  for (auto& e : fs::recursive_directory_iterator(m.drives / "D/APPS/SKYLINE"))
    if (e.is_regular_file()) left.push_back(fs::relative(e.path(), m.drives).string());
  EXPECT_EQ(left, std::vector<std::string>{"D/APPS/SKYLINE/DOC"});
  const auto log = m.log();
  ASSERT_GE(log.size(), 2u);
  // The lines of the copied files stay in the log after the files are gone; the removal is
  // recorded by two closing lines instead of by erasing the section.
  EXPECT_GT(count_prefix(log, "<FileInst>"), 0u);
  EXPECT_EQ(log[log.size() - 2], "<Removed>");
  EXPECT_EQ(log.back(), "<End>");
  // The failure comes before any system change, so CONFIG.SYS must be byte for byte the example's.
  EXPECT_EQ(read_file(m.drives / "C/CONFIG.SYS"), read_file(example / "machine/C/CONFIG.SYS"));
  EXPECT_TRUE(has_line(r.transcript, "pressed \"Yes\" in \"Skyline Editor/2 Setup\"")) << r.transcript;
}

TEST(Demo, FailedInstallationKeepsItsFilesOnNo) {
  machine m = blocked_machine("failed-no");
  std::string steps = steps_text("failed.steps");
  // Turns the last answer of the steps file from Yes to No. The search text includes its quotes,
  // hence 5 characters, and rfind leaves earlier answers alone.
  steps.replace(steps.rfind("\"Yes\""), 5, "\"No\"");
  outcome r = m.install(small_demo(), steps);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.code, 1) << r.transcript;
  // The editor was copied completely before the second package failed, so with No all of it must
  // remain.
  expect_installed(small_demo(), m, {"editor"}, true);
  const auto log = m.log();
  EXPECT_EQ(count_prefix(log, "<Removed>"), 0u);
  EXPECT_EQ(count_prefix(log, "<End>"), 0u);
}

// A second installation over the first, with SKYEDIT.INI and WHATSNEW.TXT
// changed since (newer than the package's copies).
struct overwrite_case {
  const char* name;
  const char* answers;  // steps for the questions
  // Expected exit code of the second run; 0 also decides whether the rest of the normal steps is
  // appended.
  int code;
  // True when the file must equal the package's copy afterwards, false when the user's changed
  // text must still be there.
  bool ini_replaced, whatsnew_replaced;
  // False also where the file is replaced without a question, as after All, or where the run ends
  // before its turn, as after Cancel.
  bool whatsnew_asked;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const overwrite_case& c, std::ostream* os) { *os << c.name; }

class Overwrite : public ::testing::TestWithParam<overwrite_case> {};

TEST_P(Overwrite, SecondInstallationAsksBeforeReplacingNewerFiles) {
  const overwrite_case& c = GetParam();
  machine m(std::string("overwrite-") + c.name);
  // The second run needs this same machine with a finished installation on it, so a failure here
  // ends the test.
  ASSERT_EQ(m.install(small_demo(), steps_text("user.steps")).code, 0);
  const fs::path ini = m.drives / "D/APPS/SKYLINE/SKYEDIT.INI", whatsnew = m.drives / "D/APPS/SKYLINE/WHATSNEW.TXT";
  write_file(ini, "[Editor]\r\nUnits=Inches\r\n");
  write_file(whatsnew, "my own notes\r\n");
  // A year ahead is newer than the staged copies whatever the clock resolution. The times are set
  // after the writes, since writing a file would set its time back to now.
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(24 * 365);
  fs::last_write_time(ini, later);
  fs::last_write_time(whatsnew, later);

  const std::string tail = std::string(c.answers);
  const bool good = c.code == 0;
  // The steps are the normal ones up to the Install click, then the case's answers. A run that
  // should succeed goes on from the icons question; after Cancel that question does not come, so
  // its steps are left out.
  std::string steps = steps_until("click \"Install\"", "timeout 60\n" + tail);
  if (good) steps += steps_text("user.steps").substr(steps_text("user.steps").find("answer \"make icons"));
  outcome r = m.install(small_demo(), steps);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.code, c.code) << r.transcript;
  const fs::path src = small_demo().src / "files/editor";
  // Both files were given texts of their own above, so equality with the staged copy means that
  // the second run replaced them.
  EXPECT_EQ(read_file(ini) == read_file(src / "SKYEDIT.INI"), c.ini_replaced);
  EXPECT_EQ(read_file(whatsnew) == read_file(src / "WHATSNEW.TXT"), c.whatsnew_replaced);
  // The question is the installer's own window: a step that answered it
  // shows it came; with All a question would have stopped the user's steps.
  EXPECT_EQ(r.transcript.find("ok: answer \"WHATSNEW.TXT\"") != std::string::npos, c.whatsnew_asked) << r.transcript;
}

// With All, the one answer must cover WHATSNEW.TXT too: it is replaced although not asked about.
// Cancel answers a second question with No, so the run ends with 1 and both changed files stay.
// The case names become part of the test names, so they must be unique and without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Answers, Overwrite,
    ::testing::Values(
        overwrite_case{"yes", "answer \"SKYEDIT.INI\" \"Yes\"\nanswer \"WHATSNEW.TXT\" \"Yes\"\n", 0, true, true, true},
        overwrite_case{"no", "answer \"SKYEDIT.INI\" \"No\"\nanswer \"WHATSNEW.TXT\" \"No\"\n", 0, false, false, true},
        overwrite_case{"all", "answer \"SKYEDIT.INI\" \"All\"\n", 0, true, true, false},
        overwrite_case{
            "cancel",
            "answer \"SKYEDIT.INI\" \"Cancel\"\nanswer \"delete the files that were already copied\" \"No\"\n", 1,
            false, false, false}),
    [](const ::testing::TestParamInfo<overwrite_case>& p) { return std::string(p.param.name); });

TEST(Demo, PresetsNoAskNothing) {
  // Each line given here replaces the whole manifest line with the same key. The key ends at the
  // first space, so the padding before the equals sign does not matter.
  static demo_build presets = stage("presets", true,
                                    "icons_preset     = 'no'\nconfig_preset    = 'no'\n"
                                    "overwrite_preset = 'no'");
  machine m("presets");
  // The first run uses the ordinary installer, which asks; only the second uses the presets.
  ASSERT_EQ(m.install(small_demo(), steps_text("user.steps")).code, 0);
  const fs::path ini = m.drives / "D/APPS/SKYLINE/SKYEDIT.INI";
  write_file(ini, "changed\r\n");
  fs::last_write_time(ini, fs::file_time_type::clock::now() + std::chrono::hours(24 * 365));

  // Has no answer steps: between the Install click and the closing page the user does nothing, so
  // a question would stop the run.
  std::string steps =
      steps_until("click \"Install\"", "timeout 60\nwait \"has been installed in\"\nclick \"Finish\"\n");
  outcome r = m.install(presets, steps);
  EXPECT_EQ(r.code, 0) << r.transcript;
  for (const char* question : {"make icons", "required entries", "has a newer modification time"})
    EXPECT_EQ(r.transcript.find(question, r.transcript.find("step 1 ok")), std::string::npos) << question;
  // 'no' for overwrite_preset switches the question off, not the overwriting: the newer
  // SKYEDIT.INI is replaced.
  EXPECT_EQ(read_file(ini), read_file(small_demo().src / "files/editor/SKYEDIT.INI"));
  // Objects and CONFIG.SYS entries made without asking: the second section
  // holds them again.
  const auto log = m.log();
  // The log keeps the first section and gets a second, so the folder line appears once for each
  // run.
  EXPECT_EQ(count_prefix(log, "<WPSFolderAdd>"), 2u);
  EXPECT_EQ(count_prefix(log, "<CFRemLine>,C:\\CONFIG.SYS,LIBPATH="), 1u);  // already listed the second time
}

TEST(Demo, RestartEndsTheSessionWithACompleteLog) {
  machine m("restart");
  // Keeps the normal steps through the wait for the closing page, then ends with Restart in place
  // of Finish.
  const std::string steps = steps_until("wait \"has been installed in", "click \"Restart\"\n");
  outcome r = m.install(small_demo(), steps);
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.code, 0) << r.transcript;
  EXPECT_TRUE(has_line(r.transcript, "restart")) << r.transcript;
  // Requires the objects and CONFIG.SYS lines at the end of the log, so a restart that cut off its
  // last lines would fail here.
  expect_good_log(m.log(), staged_files(small_demo(), {"editor", "docs"}));
}

TEST(Demo, ReadmeCopyGoesToTmpThenTempThenTheBootRoot) {
  struct tmp_case {
    std::map<std::string, std::string> env;
    const char* folder;  // host folder under the machine
  };
  // In the first case both variables are set, so TMP must win, and its trailing backslash must do
  // no harm. The second has only TEMP, in lower case, and must still reach D/TMP. The third has
  // neither.
  const tmp_case cases[] = {
      {{{"TMP", "C:\\TEMP\\"}, {"TEMP", "D:\\TMP"}}, "C/TEMP"},
      {{{"TEMP", "d:\\tmp"}}, "D/TMP"},
      {{}, "C"},
  };
  const std::string steps = steps_until("wait \"has been installed in", "click \"Finish\"\n");
  for (const tmp_case& c : cases) {
    machine m("tmp");
    // Both folders exist in every case, so only the variables can decide where the copy goes.
    fs::create_directories(m.drives / "C/TEMP");
    fs::create_directories(m.drives / "D/TMP");
    for (const auto& [k, v] : c.env) m.env[k] = v;
    outcome r = m.install(small_demo(), steps);
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(read_file(m.drives / c.folder / "README.TXT"), read_file(example / "pages/README.TXT")) << c.folder;
  }
}

// ---------------------------------------------------------------------------
// Damaged installers: truncated and with flipped bytes, run unattended.

struct damage_result {
  std::string what;
  outcome result;
  // A value no check accepts: a result that was never filled in fails the test for a code of at
  // least 0.
  int verify_code = -1000;  // /VERIFY on the same installer
  // Cleared when the run leaves an entry beside the expected ones in the run folder or beside the
  // drives C and D.
  bool outside_untouched = true;
  bool config_valid = true;
};

TEST(Damage, TruncatedAndFlippedInstallersEndWithTheirCodes) {
  const demo_build& b = small_demo();
  const std::string image = read_file(b.installer);
  // Everything from this offset on is payload. Damage is confined to it, so the program itself
  // stays whole and has to deal with bad data.
  const size_t stub_size = static_cast<size_t>(fs::file_size(stub));
  ASSERT_GT(image.size(), stub_size);

  // Archive boundaries: each archive's marker, as mkinstaller lists them.
  std::vector<size_t> cuts;
  fs::path listing = work / "small-list.txt";
  {
    outcome l =
        run("/bin/sh", {"-c", "'" + mkinstaller + "' list '" + b.installer.string() + "' > '" + listing.string() + "'"},
            work, {}, 30);
    ASSERT_EQ(l.code, 0);
  }
  for (const std::string& line : lines_of(read_file(listing))) {
    const size_t at = line.find("at offset ");
    if (line.rfind("archive ", 0) == 0 && at != std::string::npos) {
      const size_t offset = std::stoul(line.substr(at + 10));
      // For an archive at offset 50000 the lengths kept are 49960, 49999, 50000, 50001 and 50060:
      // inside the data before it, exactly at the boundary, and just into the archive. The sum is
      // done in signed numbers because some distances are negative.
      for (long d : {-40L, -1L, 0L, 1L, 60L}) cuts.push_back(static_cast<size_t>(static_cast<long>(offset) + d));
    }
  }
  cuts.push_back(stub_size + 10);
  // Random damage in proportion to the cores (the runs mostly wait), the
  // same seed on every machine. Under a sanitizer every run costs many times
  // the CPU, so a sanitized build adds only a few random cases to the
  // boundaries.
#ifdef E2E_SANITIZED
  const int random_runs = 10;
#else
  // 4 cores give 20, raised to 50; 16 give 80; 64 give 320, cut to 200. Half of the runs become
  // truncations and half flipped bytes. An unknown core count is reported as 0 and also gives 50.
  const int random_runs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) * 5, 50, 200);
#endif
  // All cases are drawn in this thread before the workers start, so thread timing cannot change
  // which damage is tested.
  std::mt19937 rng(1102);
  const size_t payload = image.size() - stub_size;
  // The remainder is below the payload size, so at least the last byte is cut off.
  for (int i = 0; i < random_runs / 2; ++i) cuts.push_back(stub_size + rng() % payload);

  // Each damage as its description and its changes, applied when it runs.
  struct damage {
    std::string what;
    size_t cut = 0;                                       // length kept
    std::vector<std::pair<size_t, unsigned char>> flips;  // offset, xor mask
  };
  std::vector<damage> damages;
  for (size_t cut : cuts) damages.push_back({"truncated at " + std::to_string(cut), cut, {}});
  for (int i = 0; i < random_runs / 2; ++i) {
    damage d{"flipped", image.size(), {}};
    for (int k = 0; k < 3; ++k) {
      // The mask lies between 1 and 255. A mask of 0 would leave the byte as it was.
      d.flips.emplace_back(stub_size + rng() % payload, static_cast<unsigned char>(1 + rng() % 255));
      d.what += " " + std::to_string(d.flips.back().first);
    }
    damages.push_back(d);
  }

  // Short timeouts: a damaged page that leaves the user nothing to do ends
  // the run with 125 quickly.
  std::string steps = steps_text("user.steps");
  // Searching on from at + 1 skips the text just written; starting at the same place would find it
  // again and never end.
  for (size_t at = steps.find("timeout "); at != std::string::npos; at = steps.find("timeout ", at + 1))
    steps.replace(at, steps.find('\n', at) - at, "timeout 3");

  // Sized before the threads start and not resized afterwards. Each worker writes only to the
  // element whose index it took, so no lock is needed.
  std::vector<damage_result> results(damages.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // The atomic increment hands each index to one worker. A worker ends when its number is past
    // the last damage.
    for (size_t i; (i = next++) < damages.size();) {
      const damage& d = damages[i];
      machine m("damage");
      write_file(m.root / "user.steps", steps);
      m.env["OS2_USER"] = (m.root / "user.steps").string();
      // A private copy, since the workers share the image. Truncations have no flips, and flipped
      // cases keep the full length, so the same two steps serve both.
      std::string bytes = image.substr(0, d.cut);
      for (const auto& [at, mask] : d.flips) bytes[at] = static_cast<char>(bytes[at] ^ mask);
      write_file(m.root / "install", bytes);
      fs::permissions(m.root / "install", fs::perms::owner_all);
      results[i].what = d.what;
      results[i].result = run((m.root / "install").string(), {}, m.root, m.env, 90);
      // The check runs without the steps file and without a transcript, so it has to finish with
      // no simulated user.
      std::map<std::string, std::string> quiet = m.env;
      quiet.erase("OS2_USER");
      quiet.erase("OS2_TRANSCRIPT");
      results[i].verify_code = run((m.root / "install").string(), {"/VERIFY"}, m.root, quiet, 90).code;
      // The names allowed are those the test made itself and the transcript; any other entry was
      // written by the installer outside its machine.
      for (auto& e : fs::directory_iterator(m.root)) {
        const std::string n = e.path().filename().string();
        if (n != "machine" && n != "shots" && n != "install" && n != "user.steps" && n != "transcript.txt")
          results[i].outside_untouched = false;
      }
      for (auto& e : fs::directory_iterator(m.drives)) {
        const std::string n = e.path().filename().string();
        if (n != "C" && n != "D") results[i].outside_untouched = false;
      }
      // The contents may differ from the example, because some damaged installers still complete.
      // What must hold is that the file ends in CR LF and still has its PROTSHELL line, so it was
      // not left half written.
      const std::string config = read_file(m.drives / "C/CONFIG.SYS");
      results[i].config_valid = config.size() >= 2 && config.compare(config.size() - 2, 2, "\r\n") == 0 &&
                                has_line(config, "PROTSHELL=C:\\OS2\\PMSHELL.EXE");
      std::error_code ec;
      fs::remove_all(m.root, ec);  // a few hundred runs: keep the disk free
    }
  };
  std::vector<std::thread> threads;
  // At least 8 workers even on a small machine, since a run spends most of its time waiting: 2
  // cores give 8, 32 give 32.
  for (unsigned t = 0; t < std::max(8u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(worker);
  // The results may be read only after all workers have ended; the checks are then made in this
  // thread alone.
  for (std::thread& t : threads) t.join();

  std::map<int, int> table;
  for (const damage_result& d : results) {
    // Killed runs are counted under -1000, which cannot be mistaken for an exit code or a signal.
    ++table[d.result.killed ? -1000 : d.result.code];
    EXPECT_FALSE(d.result.killed) << d.what << " hung";
    EXPECT_TRUE(d.result.code >= 0) << d.what << " ended by signal " << -d.result.code;
    EXPECT_NE(d.result.code, 66) << d.what << ": a sanitizer report";
    const int c = d.result.code;
    // 255 is how an exit with -1 arrives, because only the low 8 bits of the code are passed on;
    // the table below prints it as -1 again.
    EXPECT_TRUE(c == 0 || c == 1 || c == 2 || c == 3 || c == 255 || c == 125) << d.what << ": exit " << c;
    EXPECT_TRUE(d.outside_untouched) << d.what;
    EXPECT_TRUE(d.config_valid) << d.what;
    // Every damage the install itself fails on, /VERIFY finds; 125 is the
    // simulated user stopping, a failure only when the installer said so.
    const std::string& t = d.result.transcript;
    // An exit with 1 counts as a failure at once. An exit with 125 counts only if the transcript
    // has one of the two messages; otherwise the steps merely no longer fitted the pages.
    const bool install_failed =
        (c != 0 && c != 125) || (c == 125 && (t.find("Installer may be corrupt") != std::string::npos ||
                                              t.find("CRC error") != std::string::npos));
    // Checked in one direction only: /VERIFY may also report damage that the installation did not
    // run into, for example in a package that was not chosen.
    if (install_failed) {
      EXPECT_NE(d.verify_code, 0) << d.what << ": the install ends with " << c;
    }
    EXPECT_TRUE(d.verify_code >= 0 && d.verify_code != 66) << d.what << ": /VERIFY ends with " << d.verify_code;
  }
  std::printf("damaged installers: %zu runs\n  exit code   runs\n", results.size());
  // The map is sorted by key, so killed runs come first and the row shown as -1 comes after 125.
  for (const auto& [code, n] : table)
    std::printf("  %9s   %4d\n", code == -1000 ? "killed" : std::to_string(code == 255 ? -1 : code).c_str(), n);
}

}  // namespace
}  // namespace e2e
