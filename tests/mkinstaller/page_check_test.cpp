// mkinstaller build reads every .cmd member of archive 0 with the REXX
// interpreter (without running it) and reports its errors with the member
// and the page's own line: an error for a program the installer runs, a
// warning for any other .cmd member. It warns of a CONFIG.SYS path entry
// for a variable set with "SET ". --werror makes each warning an error.

#include "harness.h"

namespace mktest {
namespace {

const char* const manifest_head = "application = 'App'\nversion = '1.0'\ntitle = 'T'\npath = 'C:\\APP'\n";
const char* const archives =
    "[[archive]]\nname = 'scripts'\ndir = 'pages'\n[[archive]]\nname = 'Base'\ndir = 'files/base'\n";

TEST_F(Mkinstaller, PageScriptsAreReadButNotRun) {
  write_file(dir_ / "pages" / "page1.cmd", "say 'ran at build time'\r\ncall inst_exit\r\n");
  write_file(dir_ / "pages" / "loop.cmd", "say 1\r\ndo i = 1 to 2\r\n  say i\r\n");
  write_file(dir_ / "pages" / "SUB" / "hex.cmd", "x = 1\r\ny = 'ag'x\r\n");
  write_file(dir_ / "pages" / "paren.cmd", "say 'fine'\r\nx = ((1)\r\n");
  write_file(dir_ / "pages" / "plus.cmd", "say 1\r\nsay 2\r\nx = 1 +\r\nsay 3\r\n");
  write_file(dir_ / "pages" / "blank.cmd", "/* only a comment: no clause at all */\r\n");
  write_file(dir_ / "pages" / "notes.txt", "do without end is no REXX here\r\n");
  const run_result r = build(std::string(manifest_head) + archives);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("ran at build time"), std::string::npos) << r.out;
  for (const char* expected : {
           "warning: archive 0, loop.cmd line 3: REXX error 14, Incomplete DO/SELECT/IF",
           "warning: archive 0, SUB\\hex.cmd line 2: REXX error 15, Invalid hexadecimal or binary string; ",
           "warning: archive 0, paren.cmd line 2: REXX error 36, Unmatched \"(\" in expression",
           "warning: archive 0, plus.cmd line 3: REXX error 64, [Syntax error while parsing]; [Syntax error at line 3]",
       })
    EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
  EXPECT_EQ(r.err.find("page1.cmd line"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("notes.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("blank.cmd"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "out.exe"));

  const run_result strict = mk("build app.toml -o strict.exe --werror --stub '" + std::string(INSTALL_BINARY) + "'");
  EXPECT_EQ(strict.exit_code, 2);
  EXPECT_NE(strict.err.find("error: archive 0, loop.cmd line 3: REXX error 14"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(dir_ / "strict.exe"));
}

// A REXX program of archive 0 that does not parse fails the build (exit 2,
// no output): the first page, a button's page, the closing page, a shared
// routine, and any .cmd member that starts with "/*". A batch file shipped
// as data is only warned of.
TEST_F(Mkinstaller, ProgramsThatDoNotParseFailTheBuild) {
  const char* const broken = "say 1\r\ndo i = 1 to 2\r\n  say i\r\n";
  const struct {
    const char* what;
    const char* page1;
    const char* member;  // "" for none
    const char* expected;
  } cases[] = {
      {"first page", broken, "", "error: archive 0, page1.cmd line 3: REXX error 14, Incomplete DO/SELECT/IF"},
      {"button's page", "call inst_setbutton 5, 'next.cmd'\r\n", "next.cmd",
       "error: archive 0, next.cmd line 3: REXX error 14"},
      {"closing page", "call inst_start 'closing.cmd'\r\ncall inst_setwindow 1\r\n", "closing.cmd",
       "error: archive 0, closing.cmd line 3: REXX error 14"},
      {"shared routine", "x = helper(1)\r\n", "helper.cmd", "error: archive 0, helper.cmd line 3: REXX error 14"},
      {"REXX program", "call inst_exit\r\n", "other.cmd", "error: archive 0, other.cmd line 4: REXX error 14"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "pages");
    write_file(dir_ / "pages" / "page1.cmd", c.page1);
    if (*c.member != '\0')
      write_file(dir_ / "pages" / c.member,
                 std::string(std::string(c.member) == "other.cmd" ? "/* REXX */\r\n" : "") + broken);
    fs::remove(dir_ / "out.exe");
    const run_result r = build(std::string(manifest_head) + archives);
    EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << c.what;
  }

  fs::remove_all(dir_ / "pages");
  write_file(dir_ / "pages" / "page1.cmd", "call inst_exit\r\n");
  write_file(dir_ / "pages" / "setup.cmd", "@echo off\r\nif exist x goto end\r\n");
  const run_result batch = build(std::string(manifest_head) + archives);
  EXPECT_EQ(batch.exit_code, 0) << batch.err;
  EXPECT_NE(batch.err.find("warning: archive 0, setup.cmd line 3: REXX error 18, THEN expected; IF keyword on line 2"),
            std::string::npos)
      << batch.err;
}

// Starting the install with no install window named copies the files and
// then does nothing more: the build says so.
TEST_F(Mkinstaller, InstallWithoutWindowIsWarnedOf) {
  write_file(dir_ / "pages" / "page1.cmd",
             "w = zt_window_new(HWND_DESKTOP, 'Go', ZT_FCF_TITLEBAR)\r\ncall inst_start 'end.cmd'\r\n");
  write_file(dir_ / "pages" / "end.cmd", "call inst_exit\r\n");
  const run_result r = build(std::string(manifest_head) + archives);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: archive 0, page1.cmd line 2: inst_start starts the install, but no page calls "
                       "inst_setwindow"),
            std::string::npos)
      << r.err;

  write_file(dir_ / "pages" / "end.cmd", "call inst_setwindow 1\r\ncall inst_exit\r\n");
  const run_result named = build(std::string(manifest_head) + archives);
  EXPECT_EQ(named.err.find("inst_setwindow"), std::string::npos) << named.err;
}

// A mistyped installer function is named with the nearest real one; a name
// in a string or a comment, a known name and a shared routine of archive 0
// are not.
TEST_F(Mkinstaller, UnknownInstallerFunctionsAreNamed) {
  write_file(dir_ / "pages" / "page1.cmd",
             "m = zt_mle_new(1)\r\n"
             "call inst_mlevew 'README.TXT', m\r\n"
             "x = 'inst_quoted(' zt_box_new(1, 2) ZT_BOXNEW(1, 2)\r\n"
             "/* inst_commented() */\r\n"
             "call inst_shared\r\n"
             "call inst_exit\r\n");
  write_file(dir_ / "pages" / "inst_shared.cmd", "return\r\n");
  const run_result r = build(std::string(manifest_head) + archives);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("page1.cmd line 2: \"inst_mlevew\" is no function of the installer (did you mean "
                       "inst_mleview?)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("page1.cmd line 3: \"zt_boxnew\" is no function of the installer (did you mean zt_box_new?)"),
            std::string::npos)
      << r.err;
  for (const char* absent : {"inst_quoted", "inst_commented", "inst_shared", "zt_mle_new\"", "inst_exit\""})
    EXPECT_EQ(r.err.find(absent), std::string::npos) << absent << "\n" << r.err;
}

TEST_F(Mkinstaller, PathEntriesForSetVariablesAreWarnedOf) {
  const run_result r =
      build(std::string(manifest_head) +
            "config_paths = '1,LIBPATH,%INSTALLPATH%\\DLL,1,path,%INSTALLPATH%,1,SET HELP,X'\n" + archives);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("field 'config_paths' (9), entry 2 names \"path\": CONFIG.SYS sets PATH with \"SET PATH=\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("field 'config_paths' (9), entry 3 names \"SET HELP\": a path entry never matches"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("entry 1"), std::string::npos) << r.err;  // LIBPATH stands without SET
}

}  // namespace
}  // namespace mktest
