// The script runner: the prelude, the argument and return code, the member
// lookup, the recursive lock, the "exit" request and the failure box.

#include <os2.h>
#include <os2crt.h>
#include <os2test_ctl.h>
#include <os2test_pm.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helpers.h"
#include "installer/installer.h"
#include "script/internal.h"
#include "script/script.h"
#include "toolkit/toolkit.h"

namespace {

using namespace scripttest;

// Every line the prelude must hold, in order.
const char* const expected_prelude[] = {
    "/* REXX Script */",
    "BOXHORZ = 0",
    "BOXVERT = 1",
    "HWND_DESKTOP = 1",
    "ZT_FCF_TITLEBAR = 1",
    "ZT_FCF_SYSMENU = 2",
    "ZT_FCF_SIZEBORDER = 8",
    "ZT_FCF_MINBUTTON = 16",
    "ZT_FCF_MAXBUTTON = 32",
    "ZT_FCF_MINMAX = 48",
    "ZT_FCF_DLGBORDER = 256",
    "ZT_FCF_BORDER = 512",
    "ZT_FCF_SHELLPOSITION = 1024",
    "ZT_FCF_TASKLIST = 2048",
    "ZT_FCF_SYSMODAL = 65536",
    "ZT_FCF_HIDEBUTTON = 16777216",
    "ZT_FCF_HIDEMAX = 16777248",
    "ZT_DT_LEFT = 0",
    "ZT_DT_UNDERSCORE = 16",
    "ZT_DT_STRIKEOUT = 32",
    "ZT_DT_TEXTATTRS = 64",
    "ZT_DT_EXTERNALLEADING = 128",
    "ZT_DT_CENTER = 256",
    "ZT_DT_RIGHT = 512",
    "ZT_DT_TOP = 0",
    "ZT_DT_VCENTER = 1024",
    "ZT_DT_BOTTOM = 2048",
    "ZT_DT_HALFTONE = 4096",
    "ZT_DT_MNEMONIC = 8192",
    "ZT_DT_WORDBREAK = 16384",
    "ZT_CLR_WHITE = -2",
    "ZT_CLR_BLACK = -1",
    "ZT_CLR_BLUE = 1",
    "ZT_CLR_RED = 2",
    "ZT_CLR_PINK = 3",
    "ZT_CLR_GREEN = 4",
    "ZT_CLR_CYAN = 5",
    "ZT_CLR_YELLOW = 6",
    "ZT_CLR_DARKGRAY = 8",
    "ZT_CLR_DARKBLUE = 9",
    "ZT_CLR_DARKRED = 10",
    "ZT_CLR_DARKPINK = 11",
    "ZT_CLR_DARKGREEN = 12",
    "ZT_CLR_DARKCYAN = 13",
    "ZT_CLR_BROWN = 14",
    "ZT_CLR_PALEGRAY = 15",
    "INSTALLER_APPLICATION = \"Demo App\"",
    "INSTALLER_VERSION = \"2.5\"",
    "INSTALLER_TITLE = \"Say \"\"Hi\"\"\"",
    "INSTALLER_PATH = \"C:\\DEMO\"",
    "TRUE = 1",
    "FALSE = 0",
};
static_assert(std::size(expected_prelude) == 52);

// The four slots are, in order, application, version, title and path. The title holds quotes on
// purpose: REXX writes a quote inside a quoted string as two, so Say "Hi" has to become "Say
// ""Hi""" in the prelude.
header_fields quoted_header() {
  header_fields h;
  h.fields[0] = "Demo App";
  h.fields[1] = "2.5";
  h.fields[2] = "Say \"Hi\"";
  h.fields[3] = "C:\\DEMO";
  return h;
}

// Checks the prelude twice, first as exact text and then through the values a running script sees,
// so a line that looks right but that REXX reads differently is caught too.
TEST(Prelude, LinesValuesAndQuotesReachTheScript) {
  // The prelude takes its INSTALLER_ values from this run's header, so the run has to exist before
  // script_prelude() is called.
  installer_run run(quoted_header(),
                    {{"page1.cmd",
                      "call inst_savevar 'title', INSTALLER_TITLE\r\n"
                      "call inst_savevar 'values', INSTALLER_APPLICATION'|'INSTALLER_VERSION'|'INSTALLER_PATH\r\n"
                      "call inst_savevar 'flags', ZT_FCF_HIDEMAX ZT_CLR_WHITE ZT_DT_WORDBREAK TRUE FALSE\r\n"
                      "call inst_savevar 'line53', sourceline(53)\r\n"
                      "return 0\r\n"}});
  // Every line ends in CR LF, the last one too. Without that final line end the first line of the
  // page would be joined to "FALSE = 0".
  std::string expected;
  for (const char* line : expected_prelude) expected += std::string(line) + "\r\n";
  EXPECT_EQ(script_prelude(), expected);

  EXPECT_EQ(run_script("page1.cmd"), 0);
  EXPECT_EQ(var("title"), "Say \"Hi\"");  // doubled in the prelude, one quote in REXX
  EXPECT_EQ(var("values"), "Demo App|2.5|C:\\DEMO");
  // A blank between two REXX variables joins their values with one blank, so -2 arrives as a word
  // of its own and is not subtracted. 16777248 is 16777216 + 32, the HIDEBUTTON and MAXBUTTON bits
  // together.
  EXPECT_EQ(var("flags"), "16777248 -2 16384 1 0");
  EXPECT_EQ(var("line53"), "call inst_savevar 'title', INSTALLER_TITLE");  // the script follows line 52
}

// The runs build on each other: page1.cmd sets install_window, and the run after it receives that
// handle as its argument.
TEST(RunScript, ArgumentReturnCodeAndMissingMember) {
  installer_run run({}, {
                            {"page1.cmd",
                             "parse arg a\r\ncall inst_savevar 'arg1', a\r\n"
                             "w = zt_window_new(HWND_DESKTOP, 'Page', ZT_FCF_TITLEBAR)\r\n"
                             "call inst_setwindow w\r\ncall inst_savevar 'window', w\r\nreturn 3\r\n"},
                            {"PAGE2.CMD", "parse arg a\r\ncall inst_savevar 'arg2', a\r\nexit -1\r\n"},
                        });
  EXPECT_EQ(run_script("page1.cmd"), 3);
  // The argument is install_window in decimal. No page has set a window yet, so the first script
  // gets "0".
  EXPECT_EQ(var("arg1"), "0");
  ASSERT_NE(install_window, 0u);
  // inst_setwindow stored the handle the script held as text. Comparing it with the C++ value
  // shows that nothing was lost in either direction.
  EXPECT_EQ(var("window"), std::to_string(install_window));
  EXPECT_GE(install_window, 0x80000000u);  // a handle above 2^31 travels as unsigned decimal

  EXPECT_EQ(run_script("page2.cmd"), -1);  // member names ignore case; the code keeps its sign
  // This holds only because page1.cmd ran first and left its window in install_window.
  EXPECT_EQ(var("arg2"), std::to_string(install_window));

  // A page archive 0 does not hold runs nothing, and the author is told its name.
  box_answerer answer;
  // The result is 0, the same as for a page that ran and returned 0, so a caller can't detect a
  // missing page from the code alone. The message box is the only sign checked here.
  EXPECT_EQ(run_script("nosuch.cmd"), 0);
  const std::vector<seen_box> boxes = answer.seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The page script \"nosuch.cmd\" is not in this installer.");
}

// Every external function, in table order.
const char* const function_names[] = {
    "zt_box_pack_start",    "zt_box_pack_end",
    "zt_box_new",           "zt_groupbox_new",
    "zt_window_hide",       "zt_window_show",
    "zt_window_destroy",    "zt_window_set_font",
    "zt_window_set_color",  "zt_window_new",
    "zt_bitmap_new",        "zt_container_new",
    "zt_text_new",          "zt_mle_new",
    "zt_entryfield_new",    "zt_entryfield_password_new",
    "zt_combobox_new",      "zt_button_new",
    "zt_spinbutton_new",    "zt_slider_new",
    "zt_checkbox_new",      "zt_radiobutton_new",
    "zt_listbox_new",       "zt_window_set_pos",
    "zt_window_set_usize",  "zt_window_set_pos_size",
    "zt_window_set_style",  "zt_window_set_icon",
    "zt_window_set_bitmap", "zt_window_set_text",
    "zt_window_enable",     "zt_window_disable",
    "zt_checkbox_query",    "zt_checkbox_set",
    "zt_screen_width",      "zt_screen_height",
    "inst_grabfile",        "inst_viewfile",
    "inst_mleview",         "inst_setdircontainer",
    "inst_setwindow",       "inst_setbutton",
    "inst_setslider",       "inst_start",
    "inst_packages",        "inst_updateentry",
    "inst_savevar",         "inst_removevar",
    "inst_findvar",         "inst_mesg",
    "inst_querycheck",      "inst_setdir",
    "inst_querytext",       "inst_bitor",
    "inst_reboot",          "inst_exit",
};
// The expected counts of 56 in the test below are written out as numbers, so a new function needs
// an entry in the list, this number and those counts changed together.
static_assert(std::size(function_names) == 56);

// The return code counts the names the interpreter knows as functions.
TEST(Registration, AllFunctionsAndTheirRemoval) {
  // RxFuncQuery returns 0 for a registered name and 1 for an unknown one, so each generated line
  // adds one to n for a name that is registered. The script returns the sum as its code.
  std::string count = "n = 0\r\n";
  for (const char* name : function_names) count += std::string("if rxfuncquery('") + name + "') = 0 then n = n + 1\r\n";
  count += "return n\r\n";
  installer_run run({}, {{"count.cmd", count}});
  // An ASSERT, not an EXPECT, because the loop below indexes function_names up to
  // script_function_count and would read past its end if the table were longer.
  ASSERT_EQ(script_function_count, static_cast<int>(std::size(function_names)));
  for (int i = 0; i < script_function_count; ++i) {
    EXPECT_STREQ(script_functions[i].name, function_names[i]);
    EXPECT_NE(script_functions[i].summary[0], '\0') << function_names[i];
  }
  // Nothing in this test has registered the functions up to here; they are known once the
  // installer_run exists.
  EXPECT_EQ(run_script("count.cmd"), 56);
  // The count must fall to 0 even though another script is run afterwards, which shows that
  // run_script does not register the functions by itself.
  deregister_script_functions();
  EXPECT_EQ(run_script("count.cmd"), 0);
  register_script_functions();
  EXPECT_EQ(run_script("count.cmd"), 56);
}

// A button script run while another script waits in a message box: the
// holding thread takes the lock again.
TEST(RunScript, NestedRunFromAModalLoop) {
  // page1.cmd only builds the window with the button and then ends. outer.cmd blocks in a box,
  // inner.cmd runs from the button meanwhile, and outer.cmd then reads the variable that inner.cmd
  // saved. The percent sign has to reach the box unchanged, since the user thread waits for that
  // very text.
  installer_run run(
      {}, {
              {"page1.cmd",
               "w = zt_window_new(HWND_DESKTOP, 'Page', ZT_FCF_TITLEBAR)\r\n"
               "b = zt_button_new('Nested', 100)\r\n"
               "call zt_box_pack_start w, b, 80, 30, 0, 0, 2\r\n"
               "call zt_window_set_pos_size w, 0, 0, 200, 120\r\n"
               "call zt_window_show w\r\n"
               "call inst_setbutton b, 'inner.cmd'\r\n"},
              {"outer.cmd", "call inst_mesg 'waiting 100%'\r\ncall inst_savevar 'seen', inst_findvar('inner')\r\n"},
              {"inner.cmd", "call inst_savevar 'inner', 'ran'\r\n"},
          });
  run_script("page1.cmd");
  HWND button = os2test::find_window("#3", "Nested");
  ASSERT_NE(button, 0u);
  // The order matters: the button is pressed only once the box is up, so outer.cmd is certainly
  // waiting, and OK is given only after wait_idle, so inner.cmd has had its turn before outer.cmd
  // looks up the variable.
  std::thread user([button] {
    if (os2test::wait_message_box("waiting 100%") == 0) return;
    os2test::press(button);
    os2test::wait_idle();
    os2test::answer_message_box("waiting 100%", "OK");
  });
  // Runs on the test's own thread, whose box loop also handles the button press. With a lock that
  // could not be taken twice by one thread, inner.cmd would wait for outer.cmd and outer.cmd for
  // the answer to its box.
  run_script("outer.cmd");
  user.join();
  EXPECT_EQ(var("seen"), "ran");
}

// Pages run one after the other on a thread of the platform's (whose stack
// it watches), as the GUI thread runs them: each page's status, return code
// and report.
// A run that is left keeps the interpreter's storage of that thread for
// good: the leak checker is told not to count it.
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

struct thread_pages {
  std::vector<std::string> pages;
  bool left = false;  // a page is left: its storage stays
  std::vector<long> statuses;
  std::vector<int> codes;
  std::vector<std::string> reports;
  HEV done = 0;
};

void run_thread_pages(void* p) {
  auto* run = static_cast<thread_pages*>(p);
  if (run->left && __lsan_disable != nullptr) __lsan_disable();
  for (const std::string& page : run->pages) {
    const std::string text = script_prelude() + page;
    script_report_begin();
    int code = 0;
    run->statuses.push_back(rexx_run("deep.cmd", text.c_str(), text.size(), "0", &code));
    run->codes.push_back(code);
    run->reports.push_back(script_report());
  }
  if (run->left && __lsan_enable != nullptr) __lsan_enable();
  DosPostEventSem(run->done);
}

thread_pages run_on_thread(std::vector<std::string> pages, bool left = false) {
  thread_pages run;
  run.pages = std::move(pages);
  run.left = left;
  EXPECT_EQ(DosCreateEventSem(nullptr, &run.done, 0, FALSE), (APIRET)NO_ERROR);
  EXPECT_GT(crt::beginthread(run_thread_pages, 8u << 20, &run), 1);  // as the GUI thread's
  EXPECT_EQ(DosWaitEventSem(run.done, 120000), (APIRET)NO_ERROR);
  DosCloseEventSem(run.done);
  return run;
}

// Calls that nest without end. The interpreter halts the run when the
// stack runs into its reserve: error 11 at the page's line, and the
// interpreter is sound afterwards on that thread, with the reserve ready
// for the next time. A run that traps the halt and nests on is left where
// its stack ends: that thread's interpreter is never called again, and the
// other threads' runs go on.
TEST(RunScript, CallsNestingWithoutEndAreHaltedOrLeft) {
  const std::string endless = "call r\r\nexit\r\nr: call r\r\n";
  const std::string trapping = "call r\r\nexit\r\nr: signal on halt\r\ncall r\r\nhalt: call r\r\n";
  const std::string seven = "return 7\r\n";

  const thread_pages halted = run_on_thread({endless, seven, endless});
  ASSERT_EQ(halted.statuses.size(), 3u);
  EXPECT_EQ(halted.statuses[0], -11);
  EXPECT_NE(halted.reports[0].find("Error 11 running \"deep.cmd\", line 3: Control stack full\n"), std::string::npos)
      << halted.reports[0];
  EXPECT_EQ(halted.statuses[1], 0);
  EXPECT_EQ(halted.codes[1], 7);
  EXPECT_EQ(halted.statuses[2], -11) << halted.reports[2];

  const thread_pages left = run_on_thread({trapping, seven}, true);
  ASSERT_EQ(left.statuses.size(), 2u);
  EXPECT_EQ(left.statuses[0], -11);
  EXPECT_NE(left.reports[0].find("Error 11 running \"deep.cmd\": Control stack full\n"), std::string::npos)
      << left.reports[0];
  EXPECT_EQ(left.statuses[1], -11);  // not run
  EXPECT_EQ(left.reports[1], "");

  const thread_pages after = run_on_thread({seven});
  ASSERT_EQ(after.statuses.size(), 1u);
  EXPECT_EQ(after.statuses[0], 0);
  EXPECT_EQ(after.codes[0], 7);
}

// A button whose script name archive 0 does not hold shows a message naming it.
TEST(RunScript, MissingButtonScriptIsNamed) {
  // The script name is an expression. In REXX addition binds tighter than joining, so
  // 'page'1+1'.cmd' gives 'page', 2 and '.cmd', that is page2.cmd, and the message has to show
  // this computed name.
  installer_run run({}, {{"page1.cmd",
                          "w = zt_window_new(HWND_DESKTOP, 'Page', ZT_FCF_TITLEBAR)\r\n"
                          "b = zt_button_new('Go', 100)\r\n"
                          "call zt_box_pack_start w, b, 80, 30, 0, 0, 2\r\n"
                          "call zt_window_set_pos_size w, 0, 0, 200, 120\r\n"
                          "call zt_window_show w\r\n"
                          "call inst_setbutton b, 'page'1+1'.cmd'\r\n"}});
  box_answerer answer;
  run_script("page1.cmd");
  ASSERT_TRUE(os2test::press(os2test::find_window("#3", "Go")));
  // page1.cmd has already returned, so no script is waiting in a loop of its own. This thread has
  // to handle messages itself until the button's script is looked up and the box appears.
  ASSERT_TRUE(pump_until([&] { return !answer.seen().empty(); }));
  EXPECT_EQ(answer.seen()[0].text, "The page script \"page2.cmd\" is not in this installer.");
}

// --- Ends of the process -----------------------------------------------------------

class RunScriptDeath : public ::testing::Test {
 protected:
  // In this style the child starts the test program afresh and runs the test again up to its
  // EXPECT_EXIT, so the installer_run set up before the statement exists in the child as well. It
  // suits these tests because they start threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The installer ends with -1, and the parent sees only the low eight bits of it, 255. The expected
// text is a regular expression, hence the escaped parentheses around 40, which is 0x28.
TEST_F(RunScriptDeath, TooFewArgumentsShowsError40AndEndsWithMinusOne) {
  installer_run run({}, {{"page1.cmd", "h = zt_box_new(1)\r\n"}});
  // The block has no exit of its own: if run_script came back instead of ending the process, the
  // death test would fail. The answerer is there to close the error box, which would otherwise
  // keep the child waiting.
  EXPECT_EXIT(
      {
        box_answerer answer;
        run_script("page1.cmd");
      },
      ::testing::ExitedWithCode(255),
      "box \"Installer\" \"Script error 0x28 \\(40\\) executing REXX script \"page1.cmd\"\n"
      "Error 40 running \"page1.cmd\", line 1: Incorrect call to routine");
}

TEST_F(RunScriptDeath, Error41InPage1) {
  installer_run run({}, {{"page1.cmd", "x = 'abc' + 1\r\n"}});
  EXPECT_EXIT(
      {
        box_answerer answer;
        run_script("page1.cmd");
      },
      ::testing::ExitedWithCode(255),
      "box \"Installer\" \"Script error 0x29 \\(41\\) executing REXX script \"page1.cmd\"\n"
      "Error 41 running \"page1.cmd\", line 1: Bad arithmetic conversion");
}

// Global because the exit hook is a plain function that gets only an int. It keeps its own copy of
// the handle to ask about once the installer is ending.
HWND watched_frame = 0;
void report_window(int) { std::fprintf(stderr, "window %s\n", WinIsWindow(0, watched_frame) ? "alive" : "destroyed"); }

// "exit" in any case ends the installer with 0 and destroys install_window,
// without running anything of archive 0 (which here would fail).
TEST_F(RunScriptDeath, ExitInAnyCase) {
  // Both spellings exist as members with a failing script. Had either been run, the child would
  // end with 255 and not 0.
  installer_run run({}, {{"exit", "x = 'abc' + 1\r\n"}, {"EXIT", "x = 'abc' + 1\r\n"}});
  for (const char* name : {"exit", "EXIT", "eXiT"}) {
    // The window and the hook have to be in place before run_script, which does not return here.
    // The hook's line on stderr is what shows that the window was gone by then.
    EXPECT_EXIT(
        {
          install_window = zt_window_new(HWND_DESKTOP, "Install", 1);
          watched_frame = install_window;
          crt::set_exit_hook(report_window);
          run_script(name);
        },
        ::testing::ExitedWithCode(0), "window destroyed")
        << name;
  }
}

// The interpreter's signal handlers do not outlive its calls: a script
// waiting in a message box can still be ended.
TEST_F(RunScriptDeath, TerminationSignalEndsAWaitingScript) {
  // No box_answerer here: it could close the box before the signal is raised, and the script would
  // then simply finish.
  installer_run run({}, {{"page1.cmd", "call inst_mesg 'waiting'\r\n"}});
  EXPECT_EXIT(
      {
        std::thread([] {
          // Raised only when the box is up, so the script is inside inst_mesg at that moment.
          // KilledBySignal needs the default action of SIGTERM; a handler still installed by the
          // interpreter would catch the signal, and the process would not die of it.
          if (os2test::wait_message_box("waiting") != 0) std::raise(SIGTERM);
        }).detach();
        run_script("page1.cmd");
        std::_Exit(1);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// The request comes from a button, so it is met in the message loop and not in a direct call. The
// pump condition is never true: either the process ends with 0 while pumping, or the limit passes
// and the child reports 1.
TEST_F(RunScriptDeath, ExitFromAButton) {
  installer_run run({}, {{"page1.cmd",
                          "w = zt_window_new(HWND_DESKTOP, 'Page', ZT_FCF_TITLEBAR)\r\n"
                          "b = zt_button_new('Quit', 100)\r\n"
                          "call zt_box_pack_start w, b, 80, 30, 0, 0, 2\r\n"
                          "call zt_window_set_pos_size w, 0, 0, 200, 120\r\n"
                          "call zt_window_show w\r\n"
                          "call inst_setbutton b, 'Exit'\r\n"}});
  EXPECT_EXIT(
      {
        run_script("page1.cmd");
        os2test::press(os2test::find_window("#3", "Quit"));
        pump_until([] { return false; }, 5000);
        std::fprintf(stderr, "still running\n");
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// --- Commands ------------------------------------------------------------------------

// The host's shell lies outside the emulated machine: a command is refused
// with FAILURE and rc -1, whatever environment the script addresses, and
// nothing runs on the host.
std::string host_probe(const char* tag) {
  // The process id keeps test runs at the same time from sharing a file, and the tag separates the
  // probes of different tests.
  return (std::filesystem::temp_directory_path() / ("os2-rexx-" + std::to_string(getpid()) + "-" + tag)).string();
}

// A REXX clause that is only a string is a command for the current environment, while "address
// cmd" with a string sends just that one command. rc is saved right after each, before the next
// command sets it again.
TEST(Commands, RefusedWithFailureAndMinusOne) {
  const std::string probe = host_probe("cmd");
  installer_run run({}, {{"page1.cmd", "'touch " + probe +
                                           "'\r\ncall inst_savevar 'rc1', rc\r\n"
                                           "address cmd 'touch " +
                                           probe +
                                           "'\r\ncall inst_savevar 'rc2', rc\r\n"
                                           "call inst_savevar 'env', address()\r\n"}});
  // A refused command does not end the script: all three variables are saved, and a page that ends
  // without a return gives 0.
  EXPECT_EQ(run_script("page1.cmd"), 0);
  EXPECT_EQ(var("rc1"), "-1");
  EXPECT_EQ(var("rc2"), "-1");
  EXPECT_EQ(var("env"), "CMD");
  EXPECT_FALSE(std::filesystem::exists(probe));
}

// Unlike the refused commands above, these lines are errors that end the installer with -1, seen
// as 255. The codes in the box are the same number twice, 0x5f = 95 and 0x2b = 43; 43 is "Routine
// not found", so LINEOUT is no known routine for a page.
TEST_F(RunScriptDeath, HostEnvironmentsAndHostFilesEndTheScript) {
  const struct {
    const char* line;
    const char* box;
  } cases[] = {
      {"address system 'touch %s'", "Script error 0x5f \\(95\\) executing REXX script \"page1.cmd\""},
      {"address command 'touch %s'", "Script error 0x5f \\(95\\) executing REXX script \"page1.cmd\""},
      {"call lineout '%s', 'x'", "Script error 0x2b \\(43\\) executing REXX script \"page1.cmd\""},
  };
  for (const auto& c : cases) {
    const std::string probe = host_probe("escape");
    char text[512];
    // The case's line is itself the format string, so a new case needs exactly one %s and any
    // other percent sign doubled. Text beyond 511 characters would be cut off.
    std::snprintf(text, sizeof text, c.line, probe.c_str());
    // Built anew for each case, since the page text differs, and gone again before the next one
    // starts.
    installer_run run({}, {{"page1.cmd", std::string(text) + "\r\n"}});
    EXPECT_EXIT(
        {
          box_answerer answer;
          run_script("page1.cmd");
        },
        ::testing::ExitedWithCode(255), c.box)
        << c.line;
    EXPECT_FALSE(std::filesystem::exists(probe)) << c.line;
  }
}
