// mkinstaller test in one call for the demo's two steps files and the
// starter's, on machines a set-up script makes; the HTML report is then
// loaded by a real browser (Debian's chromium, headless), which must show
// its text and load every picture.
#include "tests/e2e/demo.h"

namespace {

using namespace e2e;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// chromium from CHROMIUM or on PATH; "" when there is none.
std::string find_chromium() {
  if (const char* named = std::getenv("CHROMIUM"); named && *named) return named;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path p = fs::path(dir) / name;
      if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
  }
  return "";
}

std::string in_sh_quotes(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command line with its standard output into out.
outcome shell(const std::string& line, const fs::path& cwd, const fs::path& out,
              const std::map<std::string, std::string>& env, int seconds) {
  return run("/bin/sh", {"-c", line + " >" + in_sh_quotes(out) + " 2>&1"}, cwd, env, seconds);
}

TEST(MkinstallerTestReport, DemoAndStarterInOneCallAndTheReportInABrowser) {
  const demo_build& demo = small_demo();
  const fs::path dir = work / "report";
  fs::create_directories(dir);
  ASSERT_EQ(run(mkinstaller, {"new", (dir / "starter").string()}, dir, {}, 60).code, 0);
  ASSERT_EQ(run(mkinstaller,
                {"build", (dir / "starter/installer.toml").string(), "-o", (dir / "starter-install").string(),
                 "--werror", "--stub", stub},
                dir, {}, 100)
                .code,
            0);
  // The demo's machine (as scripts/demo.sh makes it), with a file in the
  // way of the documentation for the failing user.
  write_file(dir / "demo-machine.sh",
             "set -eu\n"
             "mkdir -p \"$1/C/OS2/INSTALL\" \"$1/D/APPS\" \"$1/D/GAMES\"\n"
             "cp " +
                 in_sh_quotes(example / "machine/C/CONFIG.SYS") +
                 " \"$1/C/CONFIG.SYS\"\n"
                 "case \"$2\" in\n"
                 "  */failed.steps) mkdir -p \"$1/D/APPS/SKYLINE\"\n"
                 "    printf 'in the way\\r\\n' >\"$1/D/APPS/SKYLINE/DOC\" ;;\n"
                 "esac\n");
  const std::map<std::string, std::string> env = {{"OS2_FREE_KB_C", "1572864"}, {"OS2_FREE_KB_D", "2097152"}};
  outcome r = shell(in_sh_quotes(mkinstaller) + " test --setup demo-machine.sh --out results -j 3 " +
                        in_sh_quotes(demo.installer) + " " + in_sh_quotes(example / "user.steps") + " " +
                        in_sh_quotes(example / "failed.steps") + " starter-install starter/user.steps",
                    dir, dir / "test.txt", env, 500);
  const std::string printed = read_file(dir / "test.txt");
  ASSERT_EQ(r.code, 0) << printed;
  EXPECT_EQ(count_of(printed, "passed  "), 3u) << printed;
  EXPECT_TRUE(contains(printed, "3 passed, 0 failed")) << printed;

  const std::string junit = read_file(dir / "results/junit.xml");
  EXPECT_TRUE(contains(junit, "<testsuites name=\"mkinstaller test\" tests=\"3\" failures=\"0\"")) << junit;
  EXPECT_TRUE(contains(junit, "<testsuite name=\"" + demo.installer.filename().string() + "\" tests=\"2\"")) << junit;
  EXPECT_TRUE(contains(junit, "<testsuite name=\"starter-install\" tests=\"1\"")) << junit;
  EXPECT_EQ(count_of(junit, "<failure"), 0u) << junit;

  const std::string html = read_file(dir / "results/report.html");
  const size_t images = count_of(html, "<img ");
  EXPECT_GE(images, 9u) << "the demo user's eight screenshots and the failed run's";

  const std::string chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is missing (scripts/deps.sh installs it): the report was not opened";
  // A copy of the report with a script that marks, once everything has
  // loaded, how many pictures there are and how many did not load; the
  // report's own policy allows no script, so the copy allows this one.
  std::string check = html;
  const std::string policy = "default-src 'none';";
  ASSERT_NE(check.find(policy), std::string::npos);
  check.replace(check.find(policy), policy.size(), policy + " script-src 'unsafe-inline';");
  check.replace(check.rfind("</body>"), 7,
                "<script>addEventListener('load', () => { const all = [...document.images];"
                " const broken = all.filter(i => !i.complete || i.naturalWidth === 0).length;"
                " document.body.setAttribute('data-images', all.length + ' ' + broken); });</script></body>");
  write_file(dir / "results/check.html", check);
  fs::create_directories(dir / "profile");
  std::string line = in_sh_quotes(chromium) +
                     " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                     " --disable-component-update --disable-sync --user-data-dir=" +
                     in_sh_quotes(dir / "profile") + (::geteuid() == 0 ? " --no-sandbox" : "") +
                     " --virtual-time-budget=10000 --dump-dom " +
                     in_sh_quotes("file://" + (dir / "results/check.html").string());
  outcome browser =
      run("/bin/sh", {"-c", line + " >" + in_sh_quotes(dir / "dom.html") + " 2>" + in_sh_quotes(dir / "chromium.txt")},
          dir, {}, 180);
  const std::string dom = read_file(dir / "dom.html");
  ASSERT_EQ(browser.code, 0) << read_file(dir / "chromium.txt");
  EXPECT_TRUE(contains(dom, "data-images=\"" + std::to_string(images) + " 0\"")) << dom.substr(0, 600);
  EXPECT_TRUE(contains(dom, "3 runs: 3 passed, 0 failed"));
  EXPECT_TRUE(contains(dom, "has been installed in D:\\APPS\\SKYLINE."));
  EXPECT_TRUE(contains(dom, "Error unpacking files"));
  EXPECT_TRUE(contains(dom, "D:\\STARTER\\STARTER.EXE"));
}

}  // namespace
