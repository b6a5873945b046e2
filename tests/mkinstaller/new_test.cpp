// mkinstaller new: the starter installer builds without a warning and its
// own steps file installs it on the machine its own script makes, all with
// the real binaries; an occupied folder is never written into.

#include "tests/mkinstaller/harness.h"

namespace {

using namespace mktest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Mkinstaller, NewStarterBuildsAndPassesItsOwnStepsFile) {
  run_result n = mk("new starter");
  ASSERT_EQ(n.exit_code, 0) << n.err;
  const fs::path starter = dir_ / "starter";

  run_result b = run(MKINSTALLER_BINARY, "build starter/installer.toml -o starter/starter-install --werror --stub '" +
                                             std::string(INSTALL_BINARY) + "'");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(b.err, "");  // not one warning

  ASSERT_EQ(run("/bin/sh", "starter/make-machine.sh starter/machine").exit_code, 0);
  const fs::path machine = starter / "machine";
  ASSERT_TRUE(fs::is_directory(machine / "C" / "OS2" / "INSTALL"));
  ASSERT_TRUE(fs::is_directory(machine / "D"));

  run_result r =
      run((starter / "starter-install").string(), "",
          "OS2_MACHINE='" + machine.string() + "' OS2_DISPLAY=headless OS2_USER='" + (starter / "user.steps").string() +
              "' OS2_TRANSCRIPT='" + (dir_ / "transcript.txt").string() + "' OS2_SCREENSHOTS='" + dir_.string() + "'");
  ASSERT_EQ(r.exit_code, 0) << transcript();
  // The closing page was reached; its Finish ends the process (the click's
  // own line may not make it into the transcript before the exit).
  EXPECT_TRUE(contains(transcript(), "ok: wait \"has been installed in D:\\STARTER.\"")) << transcript();

  // Every package's files, in the directory the user typed.
  for (const char* file : {"STARTER.EXE", "STARTSRV.EXE", "README.TXT", "DLL/STARTER.DLL", "HELP/TIPS.TXT",
                           "HELP/STARTER.INF", "SAMPLES/HELLO.TXT", "SAMPLES/WORLD.TXT"})
    EXPECT_TRUE(fs::is_regular_file(machine / "D" / "STARTER" / file)) << file;

  const std::string log = read_file(machine / "C" / "OS2" / "INSTALL" / "QKINST.LOG");
  for (const char* line :
       {"[Starter]\r\n<Version>,1.0\r\n<Start>\r\n<NewDir>,D:\\STARTER\r\n",
        "<FileInst>,D:\\STARTER\\HELP\\TIPS.TXT\r\n", "<WPSFolderAdd>,Starter,,<WP_DESKTOP>,<STARTER_FOLDER>,\r\n",
        "<WPSShadowAdd>,Starter Tips,D:\\STARTER\\HELP\\TIPS.TXT,<STARTER_FOLDER>,<STARTER_TIPS>\r\n",
        "<CFAddLine>,C:\\CONFIG.SYS,LIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;D:\\STARTER\\DLL;\r\n"})
    EXPECT_TRUE(contains(log, line)) << line << "\n" << log;

  const std::string config = read_file(machine / "C" / "CONFIG.SYS");
  for (const char* line :
       {"\r\nLIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;D:\\STARTER\\DLL;\r\n", "\r\nSET STARTER_HOME=D:\\STARTER\r\n",
        "\r\nRUN=D:\\STARTER\\STARTSRV.EXE\r\n", "\r\nSET STARTER_SAMPLES=D:\\STARTER\\SAMPLES\r\n"})
    EXPECT_TRUE(contains(config, line)) << line << "\n" << config;
  EXPECT_TRUE(fs::is_regular_file(machine / "C" / "CONFIG.NST"));

  const std::string objects = read_file(machine / "C" / "OS2" / "DESKTOP.OBJ");
  for (const char* id : {"id: <STARTER_FOLDER>", "id: <STARTER_PROGRAM>", "id: <STARTER_TIPS>"})
    EXPECT_TRUE(contains(objects, id)) << id << "\n" << objects;
}

// A shown page focuses its last button: the starter's rows end with the
// forward button, so Enter goes on instead of pressing Cancel.
TEST_F(Mkinstaller, NewStarterGoesOnWithEnter) {
  ASSERT_EQ(mk("new starter").exit_code, 0);
  ASSERT_EQ(run(MKINSTALLER_BINARY,
                "build starter/installer.toml -o starter/starter-install --stub '" + std::string(INSTALL_BINARY) + "'")
                .exit_code,
            0);
  ASSERT_EQ(run("/bin/sh", "starter/make-machine.sh machine").exit_code, 0);
  write_file(dir_ / "enter.steps",
             "wait \"Welcome to Starter Setup\"\nkey Enter\nwait \"I accept the licence agreement\"\nkey Enter\n"
             "answer \"Please accept the licence agreement\" \"OK\"\nclick \"Cancel\"\n");
  run_result r = run((dir_ / "starter" / "starter-install").string(), "",
                     "OS2_MACHINE='" + (dir_ / "machine").string() + "' OS2_DISPLAY=headless OS2_USER='" +
                         (dir_ / "enter.steps").string() + "' OS2_TRANSCRIPT='" + (dir_ / "transcript.txt").string() +
                         "' OS2_SCREENSHOTS='" + dir_.string() + "'");
  EXPECT_EQ(r.exit_code, 0) << transcript();
  EXPECT_TRUE(contains(transcript(), "step 5 ok: answer")) << transcript();
}

TEST_F(Mkinstaller, NewWritesOnlyIntoANewOrEmptyFolder) {
  write_file(dir_ / "taken" / "mine.txt", "keep me");
  run_result taken = mk("new taken");
  EXPECT_EQ(taken.exit_code, 2);
  EXPECT_TRUE(contains(taken.err, "'taken' is not empty")) << taken.err;
  EXPECT_EQ(read_file(dir_ / "taken" / "mine.txt"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "taken" / "installer.toml"));

  write_file(dir_ / "plain.txt", "a file");
  EXPECT_EQ(mk("new plain.txt").exit_code, 2);
  EXPECT_EQ(read_file(dir_ / "plain.txt"), "a file");

  fs::create_directories(dir_ / "empty");
  EXPECT_EQ(mk("new empty").exit_code, 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "empty" / "installer.toml"));

  // Its machine script likewise leaves a folder alone that is no machine.
  run_result m = run("/bin/sh", "empty/make-machine.sh taken");
  EXPECT_EQ(m.exit_code, 2);
  EXPECT_EQ(read_file(dir_ / "taken" / "mine.txt"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "taken" / "C"));
}

}  // namespace
