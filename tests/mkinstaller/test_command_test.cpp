// mkinstaller test: the starter's steps files run by the real installer on
// fresh machines, passing and failing, at once; the JUnit file and the
// report; screenshots against references; the CI example of mkinstaller new.

#include "tests/mkinstaller/harness.h"

#include "display.h"

namespace {

using namespace mktest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class MkinstallerTest : public Mkinstaller {
 protected:
  void SetUp() override {
    Mkinstaller::SetUp();
    ASSERT_EQ(mk("new starter").exit_code, 0);
    run_result b = mk("build starter/installer.toml -o starter-install --werror");
    ASSERT_EQ(b.exit_code, 0) << b.err;
  }
  std::string results(const std::string& file) const { return read_file(dir_ / "test-results" / file); }
};

// The starter's user passes, a misspelt button fails with the texts on
// screen, a run that ends with another exit code than its steps file
// expects fails; the set-up script holds each machine until the other one
// is being made too, so the runs must overlap.
TEST_F(MkinstallerTest, RunsStepsFilesOnFreshMachinesAtOnce) {
  std::string steps = read_file(dir_ / "starter" / "user.steps");
  write_file(dir_ / "bad.steps", "wait \"Welcome to Starter Setup\"\nclick \"Nxt\"\n");
  write_file(dir_ / "cancel.steps", "# expect exit 1\nwait \"Welcome to Starter Setup\"\nclick \"Cancel\"\n");
  fs::create_directories(dir_ / "started");
  write_file(dir_ / "setup.sh",
             "touch '" + (dir_ / "started").string() +
                 "'/$$\n"
                 "n=0\n"
                 "while [ $(ls '" +
                 (dir_ / "started").string() +
                 "' | wc -l) -lt 2 ]; do\n"
                 "  n=$((n + 1)); [ $n -lt 1200 ] || { echo 'alone: no other machine made meanwhile'; exit 3; }\n"
                 "  sleep 0.1\n"
                 "done\n"
                 "exec sh '" +
                 (dir_ / "starter" / "make-machine.sh").string() + "' \"$1\"\n");

  run_result r = mk("test starter-install starter/user.steps bad.steps cancel.steps -j 2 --setup setup.sh");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "passed  starter/user.steps (")) << r.out;
  EXPECT_TRUE(contains(r.out, "FAILED  bad.steps: step 2 failed: click \"Nxt\": no push button \"Nxt\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "on screen: \"Next\", \"Cancel\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "FAILED  cancel.steps: exit code 0, expected 1")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 passed, 2 failed")) << r.out;

  const std::string junit = results("junit.xml");
  EXPECT_TRUE(contains(junit, "<testsuites name=\"mkinstaller test\" tests=\"3\" failures=\"2\"")) << junit;
  EXPECT_TRUE(contains(junit, "<testsuite name=\"starter-install\" tests=\"3\" failures=\"2\"")) << junit;
  EXPECT_TRUE(contains(junit, "<testcase name=\"bad.steps\" classname=\"starter-install\"")) << junit;
  EXPECT_TRUE(contains(junit, "<failure message=\"step 2 failed: click &quot;Nxt&quot;")) << junit;
  EXPECT_TRUE(contains(junit, "exit 0\n</system-out>")) << junit;
  EXPECT_EQ(junit.find("alone"), std::string::npos) << "the runs did not overlap";

  const std::string html = results("report.html");
  EXPECT_TRUE(contains(html, "3 runs: 1 passed, 2 failed")) << html.substr(0, 2000);
  EXPECT_TRUE(contains(html, "D:\\STARTER\\DLL\\STARTER.DLL")) << "the installed tree";
  EXPECT_TRUE(contains(html, "<span class=\"add\">+ SET STARTER_HOME=D:\\STARTER</span>")) << "CONFIG.SYS's diff";
  EXPECT_TRUE(contains(html, "id: &lt;STARTER_FOLDER&gt;")) << "the desktop objects, escaped";
  EXPECT_TRUE(contains(html, "<img src=\"data:image/png;base64,iVBORw0KGgo")) << "failed-step-2.png inlined";
  EXPECT_FALSE(contains(html, "src=\"http")) << "nothing from outside";
}

// A template machine is copied for every run: two runs of one steps file
// both install on a machine of their own, and the template stays as it was.
// A set-up that overstays --timeout is stopped and fails its run.
TEST_F(MkinstallerTest, CopiesTheTemplateMachineForEveryRun) {
  ASSERT_EQ(run("/bin/sh", "starter/make-machine.sh template").exit_code, 0);
  write_file(dir_ / "template" / "D" / "OLD.TXT", "there before");
  run_result r = mk("test starter-install starter/user.steps starter/user.steps --machine template -j 2");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "2 passed, 0 failed")) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "template" / "D" / "STARTER"));
  const std::string html = results("report.html");
  EXPECT_TRUE(contains(html, "D:\\STARTER\\STARTER.EXE"));
  EXPECT_FALSE(contains(html, "D:\\OLD.TXT")) << "the template's own files are not installed ones";

  write_file(dir_ / "slow.sh", "exec sleep 60\n");
  run_result slow = mk("test starter-install starter/user.steps --setup slow.sh --timeout 1");
  EXPECT_EQ(slow.exit_code, 1);
  EXPECT_TRUE(contains(slow.out, "slow.sh was stopped after 1 s")) << slow.out;
}

// A text of a stranger's installer is escaped, and bytes that are no UTF-8
// are made valid, in both files.
TEST_F(MkinstallerTest, EscapesWhatTheInstallerShows) {
  write_file(dir_ / "odd.steps", "wait \"<b>\xE4 & \x01\"\n");
  run_result r = mk("test starter-install odd.steps");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  for (const char* file : {"junit.xml", "report.html"}) {
    const std::string text = results(file);
    EXPECT_TRUE(contains(text, "&lt;b&gt;\xC3\xA4 &amp; \xEF\xBF\xBD")) << file;
    EXPECT_FALSE(contains(text, "<b>")) << file;
    EXPECT_FALSE(contains(text, "\x01")) << file;
  }
}

// References: missing at first, written by --update-references, matched
// then; a changed look fails with the share of pixels and a difference
// picture, in red where the screen differs; a wide tolerance lets it pass.
TEST_F(MkinstallerTest, ComparesScreensWithReferences) {
  write_file(dir_ / "look" / "look.steps",
             "wait \"Welcome to Starter Setup\"\nexpect-screenshot \"welcome\"\nclick \"Next\"\n"
             "wait \"I accept\"\nexpect-screenshot \"licence\"\nclick \"Cancel\"\n");
  const fs::path refs = dir_ / "look" / "references";

  run_result first = mk("test starter-install look");
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_TRUE(contains(first.out, "expect-screenshot \"welcome\": no reference \"" + (refs / "welcome.png").string()))
      << first.out;

  ASSERT_EQ(mk("test starter-install look --update-references").exit_code, 0);
  ASSERT_TRUE(fs::is_regular_file(refs / "welcome.png"));
  ASSERT_TRUE(fs::is_regular_file(refs / "licence.png"));
  run_result same = mk("test starter-install look");
  EXPECT_EQ(same.exit_code, 0) << same.out;

  fs::copy_file(refs / "licence.png", refs / "welcome.png", fs::copy_options::overwrite_existing);
  run_result changed = mk("test starter-install look");
  EXPECT_EQ(changed.exit_code, 1);
  EXPECT_TRUE(contains(changed.out, "expect-screenshot \"welcome\": the screen does not match \"" +
                                        (refs / "welcome.png").string() + "\": "))
      << changed.out;
  EXPECT_TRUE(contains(changed.out, " of 786432 pixels (")) << changed.out;
  EXPECT_TRUE(contains(changed.out, "over the 0.001% allowed (the difference: welcome.diff.png)")) << changed.out;
  display::picture diff, screen;
  ASSERT_TRUE(display::read_png((dir_ / "test-results/runs/1-look/screenshots/welcome.diff.png").string(), &diff));
  ASSERT_TRUE(display::read_png((dir_ / "test-results/runs/1-look/screenshots/welcome.png").string(), &screen));
  long red = 0;
  for (uint32_t p : diff.pixels) red += p == 0xFFFF0000u;
  EXPECT_GT(red, 100);
  EXPECT_LT(red, long(diff.pixels.size()) / 10) << "only the page's contents differ";
  const std::string html = results("report.html");
  EXPECT_TRUE(contains(html, "welcome: the difference (red)"));
  EXPECT_TRUE(contains(html, "welcome: the reference"));

  // The environment reaches the installer: another screen size is refused.
  run_result small = run(MKINSTALLER_BINARY, "test starter-install look", "OS2_SCREEN=800x600");
  EXPECT_EQ(small.exit_code, 1);
  EXPECT_TRUE(
      contains(small.out, "the screen is 800x600, the reference \"" + (refs / "welcome.png").string() + "\" 1024x768"))
      << small.out;

  EXPECT_EQ(mk("test starter-install look --tolerance 255").exit_code, 0);
  EXPECT_EQ(mk("test starter-install look --tolerance 48,50").exit_code, 0) << "less than half the screen changed";
  run_result bad = mk("test starter-install look --tolerance 48,abc");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(contains(bad.err, "--tolerance '48,abc': CHANNEL,PERCENT")) << bad.err;
}

TEST_F(MkinstallerTest, RefusesWhatItCannotRun) {
  write_file(dir_ / "empty" / "notes.txt", "no steps here");
  write_file(dir_ / "expect.steps", "# expect exit one\nclick \"Next\"\n");
  write_file(dir_ / "taken" / "runs" / "keep.txt", "not mkinstaller's");
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"test starter/user.steps", "usage: mkinstaller test"},
      {"test starter/user.steps starter-install", "starter/user.steps is no installer"},
      {"test starter-install missing.steps", "missing.steps: no such steps file or folder"},
      {"test starter-install empty", "holds no .steps file"},
      {"test starter-install starter/user.steps -j 0", "-j '0'"},
      {"test starter-install starter/user.steps --machine nowhere", "--machine nowhere: no such folder"},
      {"test starter-install expect.steps", "expect.steps: '# expect exit one': the expected exit code is a number"},
      {"test starter-install starter/user.steps --out taken", "taken/runs exists and was not made by mkinstaller test"},
  };
  for (const auto& c : cases) {
    run_result r = mk(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args;
    EXPECT_TRUE(contains(r.err, c.error)) << c.args << ": " << r.err;
  }
  EXPECT_TRUE(fs::is_regular_file(dir_ / "taken" / "runs" / "keep.txt"));

  // An installer that cannot be started fails its runs, and says why.
  fs::permissions(dir_ / "starter-install", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  run_result r = mk("test starter-install starter/user.steps");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.out, "starter-install cannot be started: Permission denied")) << r.out;
}

// The CI example that mkinstaller new writes builds the starter and passes.
TEST_F(MkinstallerTest, NewStarterCiExamplePasses) {
  run_result r = run("/bin/sh", "starter/ci-test.sh", "MKINSTALLER='" + std::string(MKINSTALLER_BINARY) + "'");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "passed  user.steps")) << r.out;
  EXPECT_TRUE(contains(read_file(dir_ / "starter/test-results/junit.xml"), "tests=\"1\" failures=\"0\""));
}

}  // namespace
