// The real installer executable with the demo payload, driven by the
// platform's simulated user through a steps file: exit code, transcript and
// what the installation left on the machine.

#include <os2.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_installer.h"
#include "helpers.h"
#include "tests/e2e_user/live.h"

namespace {

using namespace scripttest;

std::string read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Stub, DemoInstallationBySteps) {
  struct cleanup {
    ~cleanup() { remove_shared_machine(); }
  } remove_at_end;
  const std::string root = shared_machine();
  std::filesystem::create_directories(root + "/C/APPS");
  const std::filesystem::path dir =
      std::filesystem::path(root).parent_path() / (std::filesystem::path(root).filename().string() + "-run");
  std::filesystem::create_directories(dir);

  const demo_installer d = demo();
  const std::string program = (dir / "setup").string();
  std::ofstream(program, std::ios::binary) << installer_image(d.header, d.pages, d.packages, read_host(INSTALL_BINARY));
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::ofstream(dir / "steps.txt") << "click \"Next\"\n"
                                      "select \"Base\"\n"
                                      "click \"Ok\"\n"
                                      "open \"APPS\"\n"
                                      "click \"Install\"\n"
                                      "answer \"add the required entries\" \"Yes\"\n"
                                      "click \"Finish\"\n";
  const std::string transcript = (dir / "transcript.txt").string();
  const std::string command = "env OS2_MACHINE='" + root + "' OS2_BOOT_DRIVE=C OS2_DISPLAY=headless OS2_USER='" +
                              (dir / "steps.txt").string() + "' OS2_TRANSCRIPT='" + transcript + "' OS2_SCREENSHOTS='" +
                              dir.string() + "' timeout -s KILL 120 '" + program + "' </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  const std::string events = read_host(transcript);
  ASSERT_TRUE(WIFEXITED(status)) << events;
  EXPECT_EQ(WEXITSTATUS(status), 0) << events;
  EXPECT_NE(events.find("window \"Welcome\" shown"), std::string::npos) << events;
  EXPECT_NE(events.find("pressed \"Yes\" in \"Demo Setup\""), std::string::npos) << events;
  EXPECT_NE(events.find("exit 0"), std::string::npos) << events;

  expect_demo_installed();
  std::filesystem::remove_all(dir);
}

// One headless run of the real stub with these pages on a fresh machine:
// its exit code, the transcript and what it wrote to stderr.
struct stub_result {
  int exit_code = -1000;
  std::string transcript, errors;
  double seconds = 0;
};

// display: "headless", or an X display (":N") for a windowed run.
stub_result run_stub(const std::vector<member>& pages, const std::string& steps = "",
                     const std::string& input = "/dev/null", const std::vector<package>& packages = {},
                     const std::string& display = "headless") {
  struct cleanup {
    ~cleanup() { remove_shared_machine(); }
  } remove_at_end;
  const std::string root = shared_machine();
  const std::filesystem::path dir =
      std::filesystem::path(root).parent_path() / (std::filesystem::path(root).filename().string() + "-run");
  std::filesystem::create_directories(dir);
  const std::string program = (dir / "setup").string();
  std::ofstream(program, std::ios::binary)
      << installer_image(header_fields{}, pages, packages, read_host(INSTALL_BINARY));
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string transcript = (dir / "transcript.txt").string();
  const std::string errors = (dir / "stderr.txt").string();
  std::ofstream(dir / "steps.txt") << steps;
  const std::string shown = display == "headless" ? "OS2_DISPLAY=headless" : "OS2_DISPLAY=x11 DISPLAY=" + display;
  const std::string command = "env OS2_MACHINE='" + root + "' " + shown + " OS2_USER='" + (dir / "steps.txt").string() +
                              "' OS2_TRANSCRIPT='" + transcript + "' OS2_SCREENSHOTS='" + dir.string() +
                              "' timeout -s KILL 60 '" + program + "' <'" + input + "' >/dev/null 2>'" + errors + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  stub_result result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.transcript = read_host(transcript);
  result.errors = read_host(errors);
  if (WIFEXITED(status)) result.exit_code = static_cast<signed char>(WEXITSTATUS(status));
  std::filesystem::remove_all(dir);
  return result;
}

// Standard input an open pipe that never gets data: every way of reading it
// ends at once, and the installer ends with its own exit code.
TEST(Stub, ReadingAnOpenPipeNeverWaits) {
  const std::string fifo =
      (std::filesystem::temp_directory_path() / ("os2-stdin-" + std::to_string(getpid()))).string();
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR);  // held open, never written
  ASSERT_GE(writer, 0);
  const stub_result r = run_stub({{"page1.cmd",
                                   "parse linein a\r\n"
                                   "b = linein()\r\n"
                                   "c = charin(, , 3)\r\n"
                                   "pull d\r\n"
                                   "call inst_mesg 'read ['a || '|' || b || '|' || c || '|' || d']' lines() chars()\r\n"
                                   "call inst_exit\r\n"}},
                                 "", fifo);
  ::close(writer);
  ::unlink(fifo.c_str());
  EXPECT_EQ(r.exit_code, 0) << r.transcript << r.errors;
  EXPECT_NE(r.transcript.find("\"read [|||] 0 0\""), std::string::npos) << r.transcript;
  EXPECT_LT(r.seconds, 30.0);
}

// The interpreter's error, in the box (so in the transcript) and on stderr,
// with the page's own line number: an error found while reading the page
// (a DO without END, reported at the page's last line), and one found while
// running it (a mistyped function name is "Routine not found").
TEST(Stub, ErrorsNameThePagesLine) {
  const struct {
    const char* page;
    const char* line;
  } cases[] = {
      {"say 'one'\r\ndo i = 1 to 2\r\nsay i\r\n", "Error 14 running \"page1.cmd\", line 3: Incomplete DO/SELECT/IF"},
      {"m = zt_mle_new(1)\r\ncall inst_mlevew 'README.TXT', m\r\n",
       "Error 43 running \"page1.cmd\", line 2: Routine not found"},
      // Reported with the line in its message text alone.
      {"say 1\r\nsay 2\r\nx = 1 +\r\nsay 3\r\n", "Error 64.1: [Syntax error at line 3]"},
  };
  for (const auto& c : cases) {
    const stub_result r = run_stub({{"page1.cmd", c.page}});
    EXPECT_EQ(r.exit_code, -1) << r.transcript;
    EXPECT_NE(r.transcript.find(c.line), std::string::npos) << r.transcript;
    EXPECT_NE(r.errors.find(c.line), std::string::npos) << r.errors;
  }
  const stub_result r = run_stub({{"page1.cmd", cases[1].page}});
  EXPECT_NE(r.transcript.find("No routine INST_MLEVEW in the installer"), std::string::npos) << r.transcript;

  // A refusal that the page trapped is not given as the reason of a later error.
  const stub_result trapped = run_stub({{"page1.cmd",
                                         "signal on syntax\r\nx = linein('/etc/hostname')\r\nexit\r\n"
                                         "syntax: signal off syntax\r\ny = 'a' + 1\r\n"}});
  EXPECT_NE(trapped.transcript.find("Error 41 running \"page1.cmd\", line 5: Bad arithmetic conversion"),
            std::string::npos)
      << trapped.transcript;
  EXPECT_EQ(trapped.transcript.find("LINEIN is not available"), std::string::npos) << trapped.transcript;

  // After a shared routine has run, the page's own error still names the page.
  const stub_result after =
      run_stub({{"page1.cmd", "x = add(1, 2)\r\ny = 'a' + x\r\n"}, {"add.cmd", "return arg(1) + arg(2)\r\n"}});
  EXPECT_NE(after.transcript.find("Error 41 running \"page1.cmd\", line 2: Bad arithmetic conversion"),
            std::string::npos)
      << after.transcript;
}

// A page whose calls nest without end ends with REXX error 11 at the page's
// line (the interpreter halts it at the clause it is at when its stack runs
// into its reserve: each routine here is one line), and
// the installer ends as after any error of a page: the box, exit code -1.
// Before, the host's fault killed it (exit code 139) without a word. A page
// that traps the halt and nests on is stopped where its stack ends, at no
// known line.
TEST(Stub, CallsNestingWithoutEndAreControlStackFull) {
  const struct {
    const char* why;
    std::vector<member> pages;
    const char* line;
  } cases[] = {
      {"a routine calling itself",
       {{"page1.cmd", "say 'start'\r\ncall r 1\r\nexit\r\nr: procedure; call r arg(1) + 1\r\n"}},
       "Error 11 running \"page1.cmd\", line 4: Control stack full"},
      {"through INTERPRET",
       {{"page1.cmd", "call r\r\nexit\r\nr: interpret 'call r'\r\n"}},
       "Error 11 running \"page1.cmd\", line 3: Control stack full"},
      {"two routines calling each other",
       {{"page1.cmd", "call a\r\nexit\r\na: call b; b: call a\r\n"}},
       "Error 11 running \"page1.cmd\", line 3: Control stack full"},
      {"inside a shared routine",
       {{"page1.cmd", "signal on syntax\r\ncall deep\r\nexit\r\nsyntax: call inst_exit\r\n"},
        {"deep.cmd", "call r\r\nexit\r\nr: call r\r\n"}},
       "Error 11 running \"deep.cmd\", line 3: Control stack full"},
      {"after trapping the halt",
       {{"page1.cmd", "call r\r\nexit\r\nr: signal on halt\r\ncall r\r\nhalt: call r\r\n"}},
       "Error 11 running \"page1.cmd\": Control stack full"},
  };
  for (const auto& c : cases) {
    const stub_result r = run_stub(c.pages);
    EXPECT_EQ(r.exit_code, -1) << c.why << "\n" << r.transcript << r.errors.substr(0, 2000);
    EXPECT_NE(r.transcript.find("Script error 0xb (11) executing REXX script \"page1.cmd\"\n" + std::string(c.line)),
              std::string::npos)
        << c.why << "\n"
        << r.transcript;
    EXPECT_NE(r.transcript.find("does a routine call itself without end?"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("pressed \"OK\" in \"Installer\"\nexit -1"), std::string::npos) << r.transcript;
    EXPECT_NE(r.errors.find(c.line), std::string::npos) << c.why << "\n" << r.errors.substr(0, 2000);
    // One error line, not the traceback of every level.
    EXPECT_LT(r.errors.size(), 2000u) << c.why << "\n" << r.errors.substr(0, 2000);
  }
}

// The same in a windowed run, at a live display.
TEST(Stub, CallsNestingWithoutEndAreControlStackFullInAWindow) {
  if (!live::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  live::xvfb x;
  ASSERT_TRUE(x.running());
  const stub_result r = run_stub({{"page1.cmd", "call r\r\nexit\r\nr: call r\r\n"}},
                                 "answer \"Control stack full\" \"OK\"\n", "/dev/null", {}, x.display);
  EXPECT_EQ(r.exit_code, -1) << r.transcript << r.errors.substr(0, 2000);
  EXPECT_NE(r.transcript.find("Error 11 running \"page1.cmd\", line 3: Control stack full"), std::string::npos)
      << r.transcript;
}

// A page that archive 0 does not hold is named in a message: the first page
// (the installer ends with exit code 2) and a closing script.
TEST(Stub, MissingPagesAreNamed) {
  const stub_result no_first = run_stub({{"page2.cmd", "call inst_exit\r\n"}});
  EXPECT_EQ(no_first.exit_code, 2) << no_first.transcript;
  EXPECT_NE(no_first.transcript.find("archive 0 has no \"page1.cmd\""), std::string::npos) << no_first.transcript;

  const stub_result no_closing = run_stub({{"page1.cmd",
                                            "w = zt_window_new(HWND_DESKTOP, 'Install', ZT_FCF_TITLEBAR)\r\n"
                                            "call inst_setwindow w\r\n"
                                            "call inst_start 'clo'||'sing.cmd'\r\n"}},
                                          "timeout 3\n");
  EXPECT_NE(no_closing.transcript.find("The page script \"closing.cmd\" is not in this installer."), std::string::npos)
      << no_closing.transcript;
}

// A page that starts the install without naming the install window: the
// files are copied, the end of the worker says why nothing follows, and
// closing the window then ends with exit code 1, not 0 (half an install).
TEST(Stub, InstallWithoutWindowSaysSoAndClosingFails) {
  const std::vector<member> pages = {{"page1.cmd",
                                      "w = zt_window_new(HWND_DESKTOP, 'Install', ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU)\r\n"
                                      "call zt_window_show w\r\n"
                                      "call inst_packages\r\n"
                                      "call inst_start 'closing.cmd'\r\n"},
                                     {"closing.cmd", "call inst_exit\r\n"}};
  const std::vector<package> base = {{"Base", {{"README.TXT", "read me\r\n"}}}};
  const stub_result r =
      run_stub(pages, "answer \"no page named the install window\" \"OK\"\nkey Alt+F4\n", "/dev/null", base);
  EXPECT_EQ(r.exit_code, 1) << r.transcript << r.errors;
  EXPECT_NE(r.transcript.find("The install has ended, but no page named the install window (inst_setwindow), so "
                              "nothing follows it: no questions, no desktop objects, no CONFIG.SYS entries, no "
                              "closing page \"closing.cmd\"."),
            std::string::npos)
      << r.transcript;
  EXPECT_NE(r.errors.find("install: The install has ended, but no page named the install window"), std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("the installer's window closed before the install was finished"), std::string::npos)
      << r.errors;
  EXPECT_NE(r.transcript.find("exit 1"), std::string::npos) << r.transcript;

  // With the window named the same page ends through its closing page: exit 0.
  std::vector<member> named = pages;
  named[0].bytes.insert(named[0].bytes.find("call inst_start"), "call inst_setwindow w\r\n");
  const stub_result good = run_stub(named, "", "/dev/null", base);
  EXPECT_EQ(good.exit_code, 0) << good.transcript << good.errors;
}

// The image with the stored CRC of the entry `name` of its first archive
// changed (and its header's CRC made to fit): the entry's data no longer
// matches it.
std::string with_damaged_entry(std::string image, const std::string& name) {
  for (size_t at = image.find(name); at != std::string::npos; at = image.find(name, at + 1)) {
    if (at < 35 || static_cast<unsigned char>(image[at - 2]) != name.size() || image[at - 1] != 0) continue;
    image[at - 12] = static_cast<char>(image[at - 12] ^ 0x5A);  // the entry's CRC-32
    const size_t type = at - 31;
    const size_t size = static_cast<unsigned char>(image[at - 33]) | static_cast<unsigned char>(image[at - 32]) << 8;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = type; i < type + size; ++i) {
      crc ^= static_cast<unsigned char>(image[i]);
      for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    image[at - 35] = static_cast<char>(crc & 0xFF);
    image[at - 34] = static_cast<char>((crc >> 8) & 0xFF);
    return image;
  }
  ADD_FAILURE() << "no entry " << name;
  return image;
}

// After a member of archive 0 failed its CRC, a page that cannot be read
// is named as damaged, not as missing.
TEST(Stub, DamagedPageIsNamedAsDamaged) {
  const std::vector<member> pages = {{"page1.cmd",
                                      "w = zt_window_new(HWND_DESKTOP, 'First', ZT_FCF_TITLEBAR)\r\n"
                                      "v = zt_box_new(BOXVERT, 2)\r\n"
                                      "b = zt_button_new('Next', 10)\r\n"
                                      "call zt_box_pack_start w, v, 0, 0, 1, 1, 0\r\n"
                                      "call zt_box_pack_start v, b, 80, 30, 0, 0, 0\r\n"
                                      "call inst_setbutton b, 'page2.cmd'\r\n"
                                      "call zt_window_set_pos_size w, 10, 10, 200, 100\r\n"
                                      "call inst_grabfile 'notes.txt'\r\n"},
                                     {"notes.txt", "notes\r\n"},
                                     {"page2.cmd", "say 'page two ran'\r\ncall inst_exit\r\n"}};
  const std::string root = shared_machine();
  struct cleanup {
    ~cleanup() { remove_shared_machine(); }
  } remove_at_end;
  const std::filesystem::path dir = std::filesystem::path(root).parent_path() / "damaged-run";
  std::filesystem::create_directories(dir);
  const std::string program = (dir / "setup").string();
  std::ofstream(program, std::ios::binary)
      << with_damaged_entry(installer_image(header_fields{}, pages, {}, read_host(INSTALL_BINARY)), "notes.txt");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::ofstream(dir / "steps.txt") << "timeout 5\nclick \"Next\"\nanswer \"cannot be read\" \"OK\"\ntimeout 1\n";
  const std::string transcript = (dir / "transcript.txt").string();
  const std::string command = "env OS2_MACHINE='" + root + "' OS2_DISPLAY=headless OS2_USER='" +
                              (dir / "steps.txt").string() + "' OS2_TRANSCRIPT='" + transcript +
                              "' timeout -s KILL 60 '" + program + "' </dev/null >/dev/null 2>/dev/null";
  std::system(command.c_str());
  const std::string t = read_host(transcript);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(t.find("is not in this installer"), std::string::npos) << t;
  EXPECT_NE(t.find("The page script \"page2.cmd\" cannot be read: the data of this installer is damaged."),
            std::string::npos)
      << t;
}

// A step that waits while a page runs without end fails at its timeout
// (the wait for the first page is part of it) and says the program is
// busy, not that nothing is left running.
TEST(Stub, StepWaitingOnABusyPageSaysSo) {
  const stub_result r = run_stub({{"page1.cmd",
                                   "w = zt_window_new(HWND_DESKTOP, 'Loop', ZT_FCF_TITLEBAR)\r\n"
                                   "call zt_window_show w\r\n"
                                   "do forever\r\nend\r\n"}},
                                 "timeout 2\nclick \"Next\"\n");
  EXPECT_EQ(r.exit_code, 125) << r.transcript;
  EXPECT_NE(r.transcript.find("step 2 failed: click \"Next\": "), std::string::npos) << r.transcript;
  EXPECT_NE(r.transcript.find("within 2 s, while the program is still busy"), std::string::npos) << r.transcript;
  EXPECT_EQ(r.transcript.find("nothing is left running"), std::string::npos) << r.transcript;
}

}  // namespace
