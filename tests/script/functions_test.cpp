// The external functions as scripts see them: constructors and their
// handles, number conversion, argument counts, results long and short,
// and the installer functions' own rules.

#include <os2.h>
#include <os2crt.h>
#include <os2test_pm.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "helpers.h"
#include "installer/installer.h"
#include "script/script.h"
#include "toolkit/toolkit.h"

namespace {

using namespace scripttest;

HWND handle_var(const char* name) { return static_cast<HWND>(std::stoul(var(name))); }

// The buffer starts empty, so a query that writes nothing gives "". The predefined window classes
// come back as a number sign and their number, "#3" for a button for instance.
std::string class_of(HWND window) {
  char name[32] = "";
  WinQueryClassName(window, sizeof name, name);
  return name;
}

// The text comes from the heap and belongs to the caller, so it is copied before it is freed. A
// null result also becomes "", so a comparison with "" does not tell an empty text from a failed
// query.
std::string text_of(HWND window) {
  char* text = zt_window_get_text(window);
  std::string result = text != nullptr ? text : "";
  std::free(text);
  return result;
}

// A page with one control of every constructor, packed into boxes.
const char* const every_constructor =
    "w = zt_window_new(HWND_DESKTOP, 'Every control', ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU)\r\n"
    "v = zt_box_new(BOXVERT, 2)\r\n"
    "g = zt_groupbox_new(BOXHORZ, 4, 'Group')\r\n"
    "names = 'BITMAP CONTAINER TEXT MLE ENTRY PASSWORD COMBO BUTTON SPIN SLIDER CHECK RADIO LIST'\r\n"
    "h.bitmap = zt_bitmap_new(10)\r\n"
    "h.container = zt_container_new(11)\r\n"
    "h.text = zt_text_new('Label', 12)\r\n"
    "h.mle = zt_mle_new(13)\r\n"
    "h.entry = zt_entryfield_new('Entry', 14)\r\n"
    "h.password = zt_entryfield_password_new('secret', 15)\r\n"
    "h.combo = zt_combobox_new('Combo', 16)\r\n"
    "h.button = zt_button_new('Press', 17)\r\n"
    "h.spin = zt_spinbutton_new('5', 18)\r\n"
    "h.slider = zt_slider_new(19)\r\n"
    "h.check = zt_checkbox_new('Check', 20)\r\n"
    "h.radio = zt_radiobutton_new('Radio', 21)\r\n"
    "h.list = zt_listbox_new(22, 1)\r\n"
    "call zt_box_pack_start w, v, 0, 0, 1, 1, 0\r\n"
    "call zt_box_pack_start v, g, 300, 40, 1, 0, 2\r\n"
    "do i = 1 to words(names)\r\n"
    "  n = word(names, i)\r\n"
    "  if i // 2 then call zt_box_pack_start v, h.n, 200, 30, 1, 0, 2\r\n"
    "  else call zt_box_pack_end v, h.n, 200, 30, 1, 0, 2\r\n"
    "  call inst_savevar n, h.n\r\n"
    "end\r\n"
    "call zt_window_set_pos_size w, 10, 10, 500, 600\r\n"
    "call inst_savevar 'frame', w\r\n"
    "call inst_savevar 'box', v\r\n"
    "call inst_savevar 'group', g\r\n"
    "call inst_savevar 'shown', zt_window_show(' +'w)\r\n"
    "call zt_checkbox_set h.check, 1\r\n"
    "call inst_savevar 'checked', zt_checkbox_query(h.check) inst_querycheck(h.check)\r\n"
    "call zt_window_set_text '  'h.text, 'Relabelled'\r\n"
    "call zt_window_set_text h.entry, ''\r\n"
    "call inst_savevar 'destroyed', zt_window_destroy(h.radio) zt_window_destroy(h.radio)\r\n";

// The page script makes the controls and saves what it sees as install variables; the test then
// asks the window system about the saved handles. The words in names must be upper case: REXX
// stores h.bitmap under the tail BITMAP, and h.n uses the value of n as it stands. The test reads
// the variables back in lower case, which works because their names are compared without regard to
// case.
TEST(ToolkitFunctions, EveryConstructorGivesItsControl) {
  installer_run run({}, {{"page1.cmd", every_constructor}});
  ASSERT_EQ(run_script("page1.cmd"), 0);

  const HWND frame = handle_var("frame");
  ASSERT_TRUE(WinIsWindow(0, frame));
  EXPECT_EQ(class_of(frame), "#1");
  EXPECT_NE(WinWindowFromID(frame, FID_CLIENT), 0u);
  EXPECT_EQ(var("shown"), "1");  // " +handle" reached the same frame
  EXPECT_TRUE(WinIsWindowVisible(frame));
  // Boxes and group boxes are frames as well, so class "#1" alone does not mark a top-level
  // window.
  EXPECT_EQ(class_of(handle_var("box")), "#1");
  EXPECT_EQ(class_of(handle_var("group")), "#1");

  // Several constructors share a window class: bitmap and text are both "#5", the two entry fields
  // "#6", button and check box "#3". The id tells them apart. The radio button has no row because
  // the script has destroyed it by now.
  const struct {
    const char* name;
    const char* class_name;
    USHORT id;
  } controls[] = {
      {"bitmap", "#5", 10}, {"container", "#37", 11}, {"text", "#5", 12},  {"mle", "#10", 13},
      {"entry", "#6", 14},  {"password", "#6", 15},   {"combo", "#2", 16}, {"button", "#3", 17},
      {"spin", "#32", 18},  {"slider", "#38", 19},    {"check", "#3", 20}, {"list", "#7", 22},
  };
  for (const auto& c : controls) {
    const HWND control = handle_var(c.name);
    EXPECT_TRUE(WinIsWindow(0, control)) << c.name;
    EXPECT_EQ(class_of(control), c.class_name) << c.name;
    EXPECT_EQ(WinQueryWindowUShort(control, QWS_ID), c.id) << c.name;
    // The search goes by class and climbs the parents, so it shows that packing into nested boxes
    // leaves a control of this class somewhere below the frame.
    EXPECT_NE(find_in(frame, c.class_name, nullptr), 0u) << c.name << " is inside the window";
  }
  // The progress slider is read-only with a ribbon strip.
  EXPECT_EQ(WinQueryWindowULong(handle_var("slider"), QWL_STYLE) & 0x180u, 0x180u);
  EXPECT_EQ(var("checked"), "1 1");                      // a checked auto check box
  EXPECT_EQ(text_of(handle_var("text")), "Relabelled");  // leading blanks still give the handle
  EXPECT_EQ(text_of(handle_var("entry")), "");
  // REXX evaluates the two calls from left to right: the first destroys the radio button and gives
  // 1, the second meets a dead handle and gives 0.
  EXPECT_EQ(var("destroyed"), "1 0");
  EXPECT_FALSE(WinIsWindow(0, handle_var("radio")));
}

// A script evaluating var "call" in an expression: its return code is 0,
// or the REXX error number the call raised.
const member try_call = {"try.cmd",
                         "signal on syntax\r\n"
                         "interpret 'x = 'inst_findvar('call')\r\n"
                         "call inst_savevar 'x', x\r\n"
                         "return 0\r\n"
                         "syntax: return rc\r\n"};

int evaluate(const std::string& call) {
  install_var_save("call", call.c_str(), static_cast<int32_t>(call.size()));
  install_var_remove("x");
  return run_script("try.cmd");
}

// With a single argument the OR changes nothing, so the result shows the number conversion alone.
// The result is written as unsigned decimal, hence 4294967295 for -1. 99999999999 less 23 times
// 4294967296 leaves 1215752191. Conversion stops at the first character that is no digit, so
// '12abc' gives 12 and 'abc' gives 0.
TEST(ScriptFunctions, NumbersWrapAt32Bits) {
  installer_run run({}, {try_call});
  const struct {
    const char* arguments;
    const char* result;
  } cases[] = {
      {"", "0"},  // no arguments
      {"1, 2, 16", "19"},
      {"4294967295, 1", "4294967295"},
      {"4294967297", "1"},           // wraps modulo 2^32
      {"2147549190", "2147549190"},  // 0x80010006 survives the round trip
      {"99999999999", "1215752191"},
      {"-1", "4294967295"},
      {"' +42'", "42"},  // blanks and a plus sign
      {"'  -0'", "0"},
      {"'12abc'", "12"},
      {"'abc'", "0"},
      {"''", "0"},
      {"'+-3'", "0"},   // one sign only
      {"1, , 2", "3"},  // an omitted argument is an empty text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate(std::string("inst_bitor(") + c.arguments + ")"), 0) << c.arguments;
    EXPECT_EQ(var("x"), c.result) << c.arguments;
  }
}

// Error 40 is REXX's "Incorrect call to routine". The test checks both that each call is refused
// and that the refusal comes before the installer's state is touched.
TEST(ScriptFunctions, TooFewArgumentsRaiseError40AndChangeNothing) {
  installer_run run({}, {try_call,
                         {"box3.cmd",
                          "w = zt_window_new(HWND_DESKTOP, 'Box', 0)\r\n"
                          "b = zt_box_new(BOXVERT, 2, 'ignored')\r\n"
                          "call zt_box_pack_start w, b, 0, 0, 1, 1, 0\r\n"
                          "call zt_box_pack_start b, zt_text_new('In the box', 1), 50, 20, 0, 0, 0\r\n"
                          "call inst_savevar 'box', b > 0\r\n"}});
  // A known path is planted so that a refused inst_setdir or inst_updateentry would show if it
  // wrote anything. The window handle and the closing script need no such value, as a new run
  // starts with them at 0 and empty.
  installer_copy_text(user_path, installer_path_capacity, "C:\\KEEP");
  // Besides the calls that are too short, the table holds two with one argument too many:
  // inst_setdir and inst_querytext take exactly one. A new function with a minimum count belongs
  // here with one argument less than it needs.
  const char* const calls[] = {
      "zt_box_pack_start(1, 2, 3, 4, 5, 6)",
      "zt_box_pack_end(1, 2, 3, 4, 5, 6)",
      "zt_box_new(1)",
      "zt_groupbox_new(1, 2)",
      "zt_window_hide()",
      "zt_window_show()",
      "zt_window_destroy()",
      "zt_window_set_font(1)",
      "zt_window_set_color(1, 2)",
      "zt_window_new(1, 't')",
      "zt_bitmap_new()",
      "zt_container_new()",
      "zt_text_new('t')",
      "zt_mle_new()",
      "zt_entryfield_new('t')",
      "zt_entryfield_password_new('t')",
      "zt_combobox_new('t')",
      "zt_button_new('t')",
      "zt_spinbutton_new('t')",
      "zt_slider_new()",
      "zt_checkbox_new('t')",
      "zt_radiobutton_new('t')",
      "zt_listbox_new(1)",
      "zt_window_set_pos(1, 2)",
      "zt_window_set_usize(1, 2)",
      "zt_window_set_pos_size(1, 2, 3, 4)",
      "zt_window_set_style(1, 2)",
      "zt_window_set_icon(1)",
      "zt_window_set_bitmap(1)",
      "zt_window_set_text(1)",
      "zt_window_enable()",
      "zt_window_disable()",
      "zt_checkbox_query()",
      "zt_checkbox_set(1)",
      "inst_grabfile()",
      "inst_viewfile()",
      "inst_mleview('a')",
      "inst_setdircontainer(1, 2)",
      "inst_setwindow()",
      "inst_setbutton(1)",
      "inst_setslider(1)",
      "inst_start()",
      "inst_updateentry()",
      "inst_savevar('a')",
      "inst_removevar()",
      "inst_findvar()",
      "inst_mesg()",
      "inst_querycheck()",
      "inst_setdir()",
      "inst_setdir('D:\\X', 'more')",
      "inst_querytext()",
      "inst_querytext(1, 2)",
  };
  for (const char* call : calls) EXPECT_EQ(evaluate(call), 40) << call;
  EXPECT_STREQ(user_path, "C:\\KEEP");
  EXPECT_EQ(install_window, 0u);
  EXPECT_STREQ(closing_script, "");

  // Arguments beyond the minimum are ignored; functions of any count take none.
  EXPECT_EQ(evaluate("zt_screen_width(1, 2, 3)"), 0);
  // The script's result must be the decimal text of what the same function returns when called
  // directly.
  EXPECT_EQ(var("x"), std::to_string(zt_screen_width()));
  EXPECT_EQ(evaluate("zt_screen_height()"), 0);
  EXPECT_EQ(var("x"), std::to_string(zt_screen_height()));
  // The box constructor gets a third argument here, one more than it needs, and still gives a
  // usable box: b > 0 is saved as 1.
  EXPECT_EQ(run_script("box3.cmd"), 0);
  EXPECT_EQ(var("box"), "1");
}

// Error 44 is REXX's "Function did not return data": inst_setdir does its work but hands back no
// result, so it fits a CALL and not an expression. inst_updateentry returns an empty text and
// works in both.
TEST(InstallerFunctions, SetDirHasNoValue) {
  installer_run run({},
                    {try_call, {"call.cmd", "call inst_setdir 'E:\\BY CALL'\r\nreturn symbol('RESULT') = 'VAR'\r\n"}});
  // A different install path is set first to show that inst_setdir writes user_path alone, while
  // inst_updateentry below writes both.
  installer_copy_text(install_path, installer_path_capacity, "C:\\APP");
  EXPECT_EQ(evaluate("inst_setdir('D:\\NEW')"), 44);  // raised after the path was set
  EXPECT_STREQ(user_path, "D:\\NEW");
  EXPECT_STREQ(install_path, "C:\\APP");
  // CALL drops RESULT when the routine returns nothing, so symbol('RESULT') is not 'VAR' and the
  // comparison returns 0. If inst_setdir gave back any value, even an empty one, the script would
  // return 1.
  EXPECT_EQ(run_script("call.cmd"), 0);  // CALL leaves RESULT unset
  EXPECT_STREQ(user_path, "E:\\BY CALL");

  // In the interpreted clause the first equals sign assigns and the second compares, so x becomes
  // 1 when the function returned an empty text.
  EXPECT_EQ(evaluate("inst_updateentry('F:\\BOTH') = ''"), 0);
  EXPECT_STREQ(user_path, "F:\\BOTH");
  EXPECT_STREQ(install_path, "F:\\BOTH");
}

// Paths and the closing script are cut to their fields, never overrun.
TEST(InstallerFunctions, LongPathsAreCutToTheirFields) {
  installer_run run({}, {try_call});
  // 403 characters go in and 259 stay, with the ending null as the 260th: the three of "C:\" and
  // 256 of the 400 letters.
  EXPECT_EQ(evaluate("inst_updateentry('C:\\'copies('P', 400)) = ''"), 0);
  EXPECT_EQ(std::strlen(user_path), 259u);
  EXPECT_EQ(std::strlen(install_path), 259u);
  EXPECT_EQ(std::string(user_path), "C:\\" + std::string(256, 'P'));
  // Error 44 is the normal outcome of inst_setdir in an expression; the path has been cut and
  // stored by then.
  EXPECT_EQ(evaluate("inst_setdir('D:\\'copies('Q', 300))"), 44);
  EXPECT_EQ(std::strlen(user_path), 259u);
}

// The worker runs on its own thread; the closing script's name is cut to 99
// characters. With no package selected it only says so.
TEST(InstallerFunctions, StartCutsTheClosingScriptName) {
  installer_run run({}, {try_call});
  // The answerer has to exist before the script starts the worker, because the boxes come up while
  // the test pumps messages and need someone to press their button.
  box_answerer answer;
  EXPECT_EQ(evaluate("inst_start(copies('S', 150)) = ''"), 0);
  EXPECT_EQ(var("x"), "1");
  EXPECT_EQ(std::string(closing_script), std::string(99, 'S'));
  // Both conditions are needed: a box that has been seen does not yet mean that the worker has
  // ended, and the status below is read only after it has.
  EXPECT_TRUE(pump_until([&] { return !installer_worker_active() && !answer.seen().empty(); }));
  // A run without any selected package still counts as finished, not as failed.
  EXPECT_EQ(install_status.load(), install_finished);
  // No page named the install window: the end of the worker says so.
  EXPECT_TRUE(pump_until([&] { return answer.seen().size() >= 2; }));
  // This is an assertion because the lines below index both boxes. Their order is fixed: the
  // worker's own message first, then the one about its end.
  ASSERT_EQ(answer.seen().size(), 2u);
  EXPECT_EQ(answer.seen()[0].text, "No packages selected for installation!");
  EXPECT_NE(answer.seen()[1].text.find("no page named the install window (inst_setwindow)"), std::string::npos);
}

// REXX hands an external function a result buffer of 256 bytes, and a longer result needs memory
// of its own. The texts of 1000, 300 and 5000 characters go past that size. The strict == in the
// script compares blanks and length too, so a padded or shortened result would give 0.
TEST(InstallerFunctions, VariablesAndLongResults) {
  installer_run run({}, {try_call,
                         {"vars.cmd",
                          "long = copies('0123456789', 100)\r\n"
                          "call inst_savevar 'lower', long\r\n"
                          "call inst_savevar 'other', 'kept'\r\n"
                          "call inst_savevar 'binary', 'a'||'00'x||'b'\r\n"
                          "got = inst_findvar('LOWER')\r\n"
                          "call inst_savevar 'found', (got == long) length(got)\r\n"
                          "call inst_savevar 'bin', length(inst_findvar('binary'))\r\n"
                          "call inst_removevar 'Lower'\r\n"
                          "call inst_savevar 'after', '['inst_findvar('lower')']' inst_findvar('other')\r\n"
                          "call inst_savevar 'never', '['inst_findvar('never stored')']'\r\n"
                          "e = zt_entryfield_new(copies('x', 300), 1)\r\n"
                          "t = inst_querytext(e)\r\n"
                          "call inst_savevar 'entry', (t == copies('x', 300)) length(t)\r\n"
                          "s = zt_text_new(copies('y', 5000), 2)\r\n"
                          "call inst_savevar 'static', length(inst_querytext(s))\r\n"
                          "call inst_savevar 'none', '['inst_querytext(0)']'\r\n"
                          "call inst_savevar 'percent', 'x'\r\n"}});
  ASSERT_EQ(run_script("vars.cmd"), 0);
  EXPECT_EQ(var("found"), "1 1000");
  EXPECT_EQ(var("bin"), "3");  // the stored length, NUL and all
  // Stored as 'lower' and removed as 'Lower', the variable is gone, and its neighbour in the list
  // is untouched.
  EXPECT_EQ(var("after"), "[] kept");
  // To a script, a name that was never stored reads the same as a removed one: empty text, without
  // an error.
  EXPECT_EQ(var("never"), "[]");
  EXPECT_EQ(var("entry"), "1 300");
  // 5000 characters went into the control, and inst_querytext gives back the first 4095.
  EXPECT_EQ(var("static"), "4095");
  EXPECT_EQ(var("none"), "[]");
}

// zt_checkbox_query gives the state itself, 0, 1 or 2, while inst_querycheck gives only 0 or 1 and
// counts the indeterminate state as checked. A handle of 0 reads as unchecked.
TEST(InstallerFunctions, QueryCheckOfEveryState) {
  installer_run run({}, {{"checks.cmd",
                          "parse arg box\r\n"
                          "r = inst_querycheck(box)\r\n"
                          "call zt_checkbox_set box, 2\r\n"
                          "r = r zt_checkbox_query(box) inst_querycheck(box)\r\n"
                          "call zt_checkbox_set box, 1\r\n"
                          "r = r inst_querycheck(box) inst_querycheck(0)\r\n"
                          "call inst_savevar 'r', r\r\n"}});
  // A three-state box (scripts only make two-state ones), handed over as the script's argument.
  const HWND frame = zt_window_new(HWND_DESKTOP, "Checks", 1);
  // run_script passes install_window to the script as its argument, which is how the box reaches
  // "parse arg box". The id, 1, plays no part in the test.
  install_window = WinCreateWindow(frame, WC_BUTTON, "Three", WS_VISIBLE | BS_AUTO3STATE, 0, 0, 80, 20, frame, HWND_TOP,
                                   1, nullptr, nullptr);
  ASSERT_EQ(run_script("checks.cmd"), 0);
  EXPECT_EQ(var("r"), "0 2 1 1 0");  // unchecked, indeterminate, checked, no window
}

// The text holds percent signs because they would be altered if it were ever used as a printf
// format.
TEST(InstallerFunctions, MessagesAreShownLiterally) {
  installer_run run({}, {{"page1.cmd", "call inst_mesg '100% done %s %d'\r\n"}});
  box_answerer answer;
  ASSERT_EQ(run_script("page1.cmd"), 0);
  const auto boxes = answer.seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Title");
  EXPECT_EQ(boxes[0].text, "100% done %s %d");
}

TEST(InstallerFunctions, PackagesWithOnePackageSelectsItWithoutADialog) {
  installer_run run({}, {try_call}, {{"Base", {{"A.TXT", "a"}}}});
  // Archive 0 holds the scripts, so one package makes two archives. The selected flags leave
  // archive 0 out: Base is archive 1 but selected[0].
  ASSERT_EQ(installer_header.archive_count, 2);
  box_answerer answer;
  EXPECT_EQ(evaluate("inst_packages('ignored', 'too')"), 0);
  EXPECT_EQ(var("x"), "1");
  EXPECT_EQ(selected[0].load(), 1);
  EXPECT_EQ(os2test::find_window(nullptr, "Package Selection", false), 0u);
  EXPECT_TRUE(answer.seen().empty());
}

// Member names are matched without regard to case, so 'readme.txt' finds README.TXT. A member the
// archive does not hold leaves the edit control empty, and grabbing it does not stop the script.
TEST(InstallerFunctions, MembersOfArchive0) {
  installer_run run({}, {try_call,
                         {"README.TXT", "Read me\r\nplease"},
                         {"grab.cmd",
                          "m = zt_mle_new(1)\r\n"
                          "call inst_mleview 'readme.txt', m\r\n"
                          "call inst_savevar 'mle', inst_querytext(m)\r\n"
                          "n = zt_mle_new(2)\r\n"
                          "call inst_mleview 'missing.txt', n\r\n"
                          "call inst_savevar 'empty', '['inst_querytext(n)']'\r\n"
                          "call inst_grabfile 'README.TXT'\r\n"
                          "call inst_grabfile 'missing.txt'\r\n"
                          "call inst_viewfile 'README.TXT'\r\n"}});
  ASSERT_EQ(run_script("grab.cmd"), 0);
  EXPECT_EQ(var("mle"), "Read me\r\nplease");
  EXPECT_EQ(var("empty"), "[]");
  // The separator is added here because temp_dir normally has none at its end; as a bare root,
  // C:\, it does.
  const std::string grabbed = std::string(temp_dir) + "\\README.TXT";
  EXPECT_TRUE(crt::exists(grabbed.c_str())) << grabbed;
  // The viewer is titled with the member name and shows its text.
  const HWND viewer = os2test::find_window("#1", "README.TXT", false);
  ASSERT_NE(viewer, 0u);
  EXPECT_EQ(text_of(find_in(viewer, "#10", nullptr)), "Read me\r\nplease");
}

// Drive D has 1023 KB free, just short of one megabyte, and is left out of the list. Drive C has
// 1536 times 1024 KB and is listed with 1536 megabytes.
TEST(InstallerFunctions, DirectoryChooserListsDrivesWithSpace) {
  os2test::machine_options options;
  // Naming drives makes installer_run set up a machine of its own with them, in place of the one
  // the tests share.
  options.drives = "CD";
  options.free_kb = {{'C', 1536ull * 1024}, {'D', 1023}};
  installer_run run({},
                    {try_call,
                     {"dirs.cmd",
                      "w = zt_window_new(HWND_DESKTOP, 'Chooser', 0)\r\n"
                      "v = zt_box_new(BOXVERT, 0)\r\n"
                      "call zt_box_pack_start w, v, 0, 0, 1, 1, 0\r\n"
                      "c = zt_container_new(1)\r\n"
                      "call zt_box_pack_start v, c, 100, 100, 1, 1, 0\r\n"
                      "e = zt_entryfield_new('', 2)\r\n"
                      "l = zt_listbox_new(3, 0)\r\n"
                      "call inst_setdircontainer c, e, l\r\n"
                      "call inst_savevar 'handles', c e l\r\n"}},
                    {}, options);
  ASSERT_EQ(run_script("dirs.cmd"), 0);
  const std::string handles = var("handles");
  HWND list = drive_list;
  // The three handles must land in the installer's globals in the order container, entry field,
  // list box.
  EXPECT_EQ(handles, std::to_string(dir_container) + " " + std::to_string(path_entry) + " " + std::to_string(list));
  EXPECT_EQ(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr), reinterpret_cast<MRESULT>(1));
  char line[100] = "";
  zt_listbox_query_text(list, 0, line, sizeof line);
  EXPECT_STREQ(line, "Drive C: 1536 megabytes free.");
  // Each list row has its drive number beside it, counted from A as 1, so row 0 is drive C with 3.
  EXPECT_EQ(drive_numbers[0], 3u);
  EXPECT_EQ(zt_listbox_cursor_item(list), 0);
}

}  // namespace

namespace {

// A restart through a present DOS device ends the session with 0; without
// the device the call returns and the script goes on.
TEST(InstallerFunctions, RebootWithAndWithoutTheDevice) {
  // In this style the death test starts the test program anew and runs this test again up to
  // EXPECT_EXIT, instead of going on in a bare fork. The first block therefore runs in the child
  // too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    os2test::machine_options no_device;
    no_device.dos_device = false;
    installer_run run({}, {{"reboot.cmd", "call inst_reboot\r\ncall inst_savevar 'after', 'went on'\r\n"}}, {},
                      no_device);
    EXPECT_EQ(run_script("reboot.cmd"), 0);
    EXPECT_EQ(var("after"), "went on");
  }
  // The block above has ended its run by now, which matters because both runs use the same
  // installer globals.
  installer_run run({}, {{"reboot.cmd", "call inst_reboot\r\nsay 'went on'\r\nreturn 7\r\n"}});
  // The exit code tells the outcomes apart: a restart ends the process with 0, whereas a call that
  // returned would let the script finish and reach the exit with 9.
  EXPECT_EXIT(
      {
        run_script("reboot.cmd");
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The host's TMP and TEMP, unset for one test and put back afterwards.
class no_temp_variables {
 public:
  // Each value is copied before the variable is unset, since the pointer from getenv need not stay
  // valid. An empty optional means the variable did not exist, which differs from one set to empty
  // text; the destructor puts back only those that existed.
  no_temp_variables() {
    for (int i = 0; i < 2; ++i) {
      const char* value = std::getenv(names_[i]);
      saved_[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(names_[i]);
    }
  }
  ~no_temp_variables() {
    for (int i = 0; i < 2; ++i)
      if (saved_[i]) ::setenv(names_[i], saved_[i]->c_str(), 1);
  }

 private:
  const char* names_[2] = {"TMP", "TEMP"};
  std::optional<std::string> saved_[2];
};

std::string machine_file(const char* path) {
  crt::FILE* file = crt::fopen(path, "rb");
  if (file == nullptr) return "<none>";
  std::string bytes;
  char buffer[256];
  for (size_t n; (n = crt::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  crt::fclose(file);
  return bytes;
}

// Returns nothing because ASSERT_NE needs a void function. A failed assertion leaves this function
// only; the calling test goes on.
void write_machine_file(const char* path, const std::string& bytes) {
  crt::FILE* file = crt::fopen(path, "wb");
  ASSERT_NE(file, nullptr) << path;
  crt::fwrite(bytes.data(), 1, bytes.size(), file);
  crt::fclose(file);
}

}  // namespace

// With TMP and TEMP unset the temporary directory is C:\. A grab replaces
// the old copy of a member that archive 0 holds, and deletes no file of a
// name the archive does not hold.
TEST(InstallerFunctions, GrabDeletesOnlyTheOldCopyOfAHeldMember) {
  // Declared before the run, so the installer starts without the variables and they come back only
  // after the run has been torn down.
  no_temp_variables unset;
  installer_run run({}, {{"NOTES.TXT", "new notes"},
                         {"grab.cmd",
                          "call inst_grabfile 'CONFIG.SYS'\r\n"
                          "call inst_grabfile 'NOTES.TXT'\r\n"}});
  const std::string config = machine_file("C:\\CONFIG.SYS");
  ASSERT_NE(config, "<none>");
  write_machine_file("C:\\NOTES.TXT", "old notes");
  ASSERT_EQ(run_script("grab.cmd"), 0);
  EXPECT_STREQ(temp_dir, "C:\\");
  EXPECT_EQ(machine_file("C:\\CONFIG.SYS"), config);
  EXPECT_EQ(machine_file("C:\\NOTES.TXT"), "new notes");  // replaced without the overwrite question
}
