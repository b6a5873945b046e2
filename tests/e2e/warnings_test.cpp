// mkinstaller's packager warnings, through the real binary: each names the
// field or member and the entry; --werror turns them into exit code 2 with
// no output file.

#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// The process id keeps test processes that run at the same time out of each other's files. The
// tests write their inputs below this folder before they call stderr_of, which runs in it.
const fs::path work = fs::path(E2E_WORK_DIR) / std::to_string(::getpid()) / "warnings";

struct warning_case {
  const char* name;
  const char* manifest;               // archives follow: scripts from pages/, one package
  const char* page1;                  // text of pages/page1.cmd, or nullptr for none
  std::vector<std::string> expected;  // one substring per warning line, in order
};

// A case's manifest goes between these two texts. Its keys must come before the first [[archive]],
// since TOML would count later ones as keys of that table.
const char* const base_fields = "application = 'App'\nversion = '1.0'\ntitle = 'T'\npath = 'C:\\APP'\n";
const char* const archives = "[[archive]]\nname = 'scripts'\ndir = 'pages'\n[[archive]]\nname = 'Base'\ndir = 'base'\n";

// Builds through a shell so that the standard error can be sent to a file, which the next call
// overwrites. The exit code comes back in code. Paths stand in single quotes, so they must not
// hold one.
std::string stderr_of(const std::string& manifest, const std::string& output, bool werror, int& code) {
  const fs::path err = work / "stderr.txt";
  std::string cmd = "'" + std::string(MKINSTALLER_BINARY) + "' build '" + manifest + "' -o '" + output + "' --stub '" +
                    INSTALL_BINARY + "'" + (werror ? " --werror" : "") + " 2> '" + err.string() + "'";
  code = run("/bin/sh", {"-c", cmd}, work, {}, 60).code;
  return read_file(err);
}

TEST(Warnings, EachNamesItsFieldAndEntry) {
  // Entries are cut from a flat comma list: config_variables takes four items each, so
  // '1,A,B,1,1,C' is one whole entry and the short "1,C". Archive 0 holds the scripts, which
  // leaves Base as package 1, the only valid number. In the last case the commented call, the call
  // with a variable and done.cmd must draw no warning.
  const warning_case cases[] = {
      {"clean", "", "call inst_start 'done.cmd'\ncall inst_setbutton b, 'exit'\ncall inst_setwindow w\n", {}},
      {"package numbers",
       "folders = '1,F,,<WP_DESKTOP>,,,2,G,,<WP_DESKTOP>,,'\nconfig_lines = '1,RUN=X,0,DEVICE=Y,x,Z'\n",
       "return 0\n",
       {"field 'folders' (4), entry 2 \"2,G,,<WP_DESKTOP>,,\": package 2 does not exist (the packages are 1 to 1)",
        "field 'config_lines' (10), entry 2 \"0,DEVICE=Y\": package 0 does not exist",
        "field 'config_lines' (10), entry 3 \"x,Z\": its package number \"x\" is no number"}},
      {"short config entry",
       "config_variables = '1,A,B,1,1,C'\n",
       "return 0\n",
       {"field 'config_variables' (8), entry 2 \"1,C\": it has 2 of its 4 items, so the installer ignores it"}},
      {"no page1", "", nullptr, {"archive 0 (\"scripts\") holds no member \"page1.cmd\""}},
      {"missing members",
       "",
       "/* inst_start 'commented.cmd' */\ncall inst_start 'closing.cmd'\nx = inst_setbutton(b, \"next.cmd\")\n"
       "call inst_mleview 'LICENSE.TXT', m\ncall inst_start name\ncall inst_start 'done.cmd'\ncall inst_setwindow w\n",
       {"page1.cmd line 2: inst_start names the closing script \"closing.cmd\", which archive 0 does not hold",
        "page1.cmd line 3: inst_setbutton names the button's script \"next.cmd\"",
        "page1.cmd line 4: inst_mleview names the member to show \"LICENSE.TXT\""}},
  };
  for (const warning_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = work / "case";
    // Without this the "no page1" case would find the page of the case before it.
    fs::remove_all(dir);
    write_file(dir / "base/FILE.TXT", "data\r\n");
    // In capitals, while the pages name done.cmd: the clean case passes only if the lookup ignores
    // case.
    write_file(dir / "pages/DONE.CMD", "return 0\n");
    if (c.page1) write_file(dir / "pages/page1.cmd", c.page1);
    write_file(dir / "app.toml", std::string(base_fields) + c.manifest + archives);

    int code = 0;
    const std::string err = stderr_of((dir / "app.toml").string(), (dir / "out").string(), false, code);
    EXPECT_EQ(code, 0) << err;
    EXPECT_TRUE(fs::exists(dir / "out"));
    const auto lines = lines_of(err);
    // Must stop the test on a mismatch, because the loop below indexes expected by line.
    ASSERT_EQ(lines.size(), c.expected.size()) << err;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(": warning: "), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(c.expected[i]), std::string::npos) << lines[i] << "\nwanted: " << c.expected[i];
    }

    // A separate output name, so that the file from the first build cannot pass for this one's.
    const std::string strict = stderr_of((dir / "app.toml").string(), (dir / "strict").string(), true, code);
    EXPECT_EQ(code, c.expected.empty() ? 0 : 2) << strict;
    EXPECT_EQ(fs::exists(dir / "strict"), c.expected.empty());
    for (auto& e : fs::directory_iterator(dir))  // no staged file left behind
      EXPECT_NE(e.path().filename().string().rfind(".strict", 0), 0u) << e.path();
  }
}

TEST(Warnings, VerbatimHeaderWithUnnamedArchives) {
  const fs::path dir = work / "verbatim";
  fs::remove_all(dir);
  write_file(dir / "pages/page1.cmd", "return 0\n");
  // Fields count from 0 between the hyphens: the path is 3, ten empty ones follow, and 14 holds
  // the count 4. Archive n's name is field 15 + n, so scripts and Base fill 15 and 16, while 17
  // and 18 are absent.
  write_file(dir / "app.toml",
             "header = 'App-1.0-T-C:\\APP-----------4-scripts-Base~'\n"
             "[[archive]]\nname = 'scripts'\ndir = 'pages'\n[[archive]]\nname = 'Base'\ndir = 'pages'\n");
  int code = 0;
  const std::string err = stderr_of((dir / "app.toml").string(), (dir / "out").string(), false, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("field 'archive_count' (14) is 4, but archive 2 has no package name (field 17)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("archive 3 has no package name (field 18)"), std::string::npos) << err;
  EXPECT_NE(err.find("but the installer holds 2 archives"), std::string::npos) << err;
}

}  // namespace
}  // namespace e2e
