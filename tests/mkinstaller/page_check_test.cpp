// mkinstaller build reads every .cmd member of archive 0 with the REXX
// interpreter (without running it) and reports its errors with the member
// and the page's own line; it warns of a CONFIG.SYS path entry for a
// variable set with "SET ". --werror makes each an error.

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
  write_file(dir_ / "pages" / "paren.cmd", "/* fine */\r\nx = ((1)\r\n");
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
