// Installer state: path macros, install variables, messages, the overwrite
// question's preset and the progress position.

#include "installer/installer.h"
#include "message_boxes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Takes ownership of text and frees it once the copy is made. A null result becomes "<null>", so a
// failed call shows up as a mismatch and not as a crash.
std::string take(char* text) {
  std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
  return text != nullptr ? std::string(text) : std::string("<null>");
}

// The state is global, so whatever one test leaves behind would reach the next. progress_range and
// installer_ask_hook are not covered here; a test that changes them has to set them back itself.
void reset_state() {
  installer_header = installer_header_record{};
  installer_copy_text(install_path, installer_path_capacity, "");
  installer_copy_text(user_path, installer_path_capacity, "");
  // Capacity 2 is one drive letter and its terminator.
  installer_copy_text(boot_drive, 2, "C");
  install_status = install_idle;
  failure_reason = failure_none;
  files_done = 0;
  files_total = 0;
  single_member_run = 0;
  while (install_vars != nullptr) install_var_remove(install_vars->name);
}

class State : public ::testing::Test {
 protected:
  void SetUp() override { reset_state(); }
  void TearDown() override { reset_state(); }
};

// reset_state does not touch the paths, browse_dir, temp_dir or closing_script checked here, so
// this holds only while no earlier test in the process has left them changed.
TEST_F(State, InitialValues) {
  // Values every other part relies on before any script ran.
  EXPECT_STREQ(browse_dir, "C:\\");
  EXPECT_STREQ(config_sys_path, "C:\\CONFIG.SYS");
  EXPECT_STREQ(config_backup_path, "C:\\CONFIG.NST");
  EXPECT_STREQ(install_log_path, "C:\\OS2\\INSTALL\\QKINST.LOG");
  EXPECT_STREQ(temp_dir, "");
  EXPECT_STREQ(closing_script, "");
  EXPECT_EQ(install_window, 0u);
  EXPECT_EQ(memory_text, nullptr);
  for (const auto& s : selected) EXPECT_EQ(s.load(), 0);
}

// install, user and boot are put into the globals before text is expanded.
struct expand_case {
  const char* install;
  const char* user;
  char boot;
  const char* text;
  const char* expected;
};

// Each macro is replaced throughout the text before the next one's turn. With install path
// %BOOTDRIVE%:\APP and drive D, %INSTALLPATH% first becomes %BOOTDRIVE%:\APP and then D:\APP. In
// the opposite order the inner token would stay.
TEST_F(State, ExpandMacros) {
  const expand_case cases[] = {
      {"", "", 'D', "%BOOTDRIVE%:\\OS2", "D:\\OS2"},
      {"C:\\APP", "", 'C', "%installpath%\\X", "%installpath%\\X"},  // tokens are case-sensitive
      {"", "", 'C', "A%ANYSTRING%B", "AB"},
      {"", "", 'C', "v%VERSION%.", "v."},
      {"", "", 'C', "no macro here", "no macro here"},
      {"", "", 'C', "", ""},
      {"C:\\APP", "", 'C', "%INSTALLPATH%;%INSTALLPATH%\\DLL", "C:\\APP;C:\\APP\\DLL"},
      // A later macro sees what an earlier one inserted...
      {"X:\\%USERPATH%", "U", 'C', "%INSTALLPATH%", "X:\\U"},
      // ...an earlier one never sees what a later one inserted.
      {"I", "%INSTALLPATH%", 'C', "%USERPATH%", "%INSTALLPATH%"},
      {"E:\\A", "F:\\B", 'E', "%BOOTDRIVE%%INSTALLPATH%%USERPATH%", "EE:\\AF:\\B"},
      // Values carrying tokens pin the whole order: INSTALLPATH, BOOTDRIVE, ANYSTRING, USERPATH, VERSION.
      {"%BOOTDRIVE%:\\APP", "", 'D', "%INSTALLPATH%", "D:\\APP"},
      {"%ANYSTRING%x", "", 'C', "%INSTALLPATH%", "x"},
      {"", "%BOOTDRIVE%%ANYSTRING%y", 'C', "%USERPATH%", "%BOOTDRIVE%%ANYSTRING%y"},
      {"", "v%VERSION%", 'C', "%USERPATH%", "v"},
      {"", "", 'C', "%INSTALLPATH", "%INSTALLPATH"},
  };
  for (const auto& c : cases) {
    installer_copy_text(install_path, installer_path_capacity, c.install);
    installer_copy_text(user_path, installer_path_capacity, c.user);
    // Only the letter is overwritten; the terminator set by reset_state stays.
    boot_drive[0] = c.boot;
    EXPECT_EQ(take(installer_expand_macros(c.text)), c.expected) << c.text;
  }
}

TEST_F(State, Substitute) {
  // An empty token would match at every position, so the text has to come back unchanged.
  EXPECT_EQ(take(installer_substitute("a.b.c", "", "X")), "a.b.c");
  // The inserted value is not searched again.
  EXPECT_EQ(take(installer_substitute("aa", "a", "aa")), "aaaa");
  EXPECT_EQ(take(installer_substitute("USERDIR\\f.txt", "USERDIR", "D:\\HOME")), "D:\\HOME\\f.txt");
  EXPECT_EQ(take(installer_substitute("userdir", "USERDIR", "x")), "userdir");
  EXPECT_EQ(take(installer_substitute("abab", "ab", "")), "");
  EXPECT_EQ(take(installer_substitute("xaby", "abc", "Q")), "xaby");  // partial token at the end
}

TEST_F(State, LongResultsAreCutNotOverrun) {
  // 300 tokens replaced by 259 characters each would give 77700 characters.
  std::string text;
  // The token count and the path length are chosen so that the cut falls while replacements are
  // still being made.
  for (int i = 0; i < 300; ++i) text += "%INSTALLPATH%";
  installer_copy_text(install_path, installer_path_capacity, std::string(259, 'p').c_str());
  std::string out = take(installer_expand_macros(text.c_str()));
  EXPECT_EQ(out.size(), static_cast<size_t>(installer_text_limit));
  // All characters must be "p": a leftover piece of a token at the cut would show here.
  EXPECT_EQ(out, std::string(installer_text_limit, 'p'));
  // "q" does not occur in the text, so the limit must hold even when nothing is replaced.
  std::string long_text(10000, 'z');
  EXPECT_EQ(take(installer_substitute(long_text.c_str(), "q", "r")).size(), static_cast<size_t>(installer_text_limit));
}

// The capacity counts the terminator: 4 bytes hold "abc" and the closing null.
TEST_F(State, CopyTextCutsToCapacity) {
  char small[4] = "xyz";
  installer_copy_text(small, sizeof small, "abcdef");
  EXPECT_STREQ(small, "abc");
}

// Walks the list from its head, so the result shows the order of the entries as well as their
// contents. Values are read up to their first null byte.
std::string vars_in_order() {
  std::string names;
  for (install_var* v = install_vars; v != nullptr; v = v->next) names += std::string(v->name) + "=" + v->value + ";";
  return names;
}

// New variables go to the end of the list. Names are compared whole and without regard to case,
// and saving under a known name keeps both the entry's place and its first spelling: "DIR" changes
// the value of "Dir" between First and Last.
TEST_F(State, InstallVariables) {
  ASSERT_EQ(install_var_save("First", "1", 1), 1);
  ASSERT_EQ(install_var_save("Dir", "C:\\A", 4), 1);
  ASSERT_EQ(install_var_save("Last", "z", 1), 1);
  ASSERT_EQ(install_var_save("DIR", "D:\\B", 4), 1);  // same name, other case: replaces the value
  EXPECT_EQ(vars_in_order(), "First=1;Dir=D:\\B;Last=z;");

  install_var* v = install_var_find("dir");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->length, 4);
  EXPECT_STREQ(v->value, "D:\\B");
  // Neither a shorter nor a longer name may match "Dir".
  EXPECT_EQ(install_var_find("Di"), nullptr);
  EXPECT_EQ(install_var_find("Dirs"), nullptr);

  EXPECT_EQ(install_var_remove("dir"), 0);
  EXPECT_EQ(vars_in_order(), "First=1;Last=z;");
  // Removing an unknown name also returns 0, so the result does not tell whether anything was
  // removed.
  EXPECT_EQ(install_var_remove("nothing"), 0);
  EXPECT_EQ(vars_in_order(), "First=1;Last=z;");
  // Takes away the head and then the only entry left, after which the list head must be null.
  EXPECT_EQ(install_var_remove("FIRST"), 0);
  EXPECT_EQ(install_var_remove("last"), 0);
  EXPECT_EQ(install_vars, nullptr);
}

TEST_F(State, InstallVariableKeepsBytesAndLength) {
  const char value[] = {'a', '\0', 'b'};
  // The length is passed separately, so a null byte inside the value does not end it.
  ASSERT_EQ(install_var_save("bin", value, 3), 1);
  install_var* v = install_var_find("BIN");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->length, 3);
  // memcmp is needed because a string comparison would stop after the "a" and miss the "b".
  EXPECT_EQ(std::memcmp(v->value, value, 3), 0);
  ASSERT_EQ(install_var_save("bin", "", 0), 1);
  EXPECT_EQ(install_var_find("bin")->length, 0);
  // An empty value is still a terminated string and not a null pointer.
  EXPECT_STREQ(install_var_find("bin")->value, "");
}

// box_recorder notes each box as caption, colon and text. The returned length counts the text
// alone: "Copied 3 of files" has 17 characters.
TEST_F(State, MessageIsCaptionedWithTheTitle) {
  installer_header.title = "My Title";
  box_recorder boxes;
  int length = installer_message("Copied %d of %s", 3, "files");
  EXPECT_EQ(boxes.seen(), std::vector<std::string>{"My Title: Copied 3 of files"});
  EXPECT_EQ(length, 17);
  EXPECT_EQ(install_status.load(), install_idle);  // a plain message marks nothing
}

TEST_F(State, MessageAndErrorTextsAreCut) {
  const std::string huge(9000, 'm');
  box_recorder boxes;
  // The return value follows the installer's own message buffer, less its terminator, while the
  // box below shows a shorter text. The caption is empty since reset_state cleared the title.
  EXPECT_EQ(installer_message("%s", huge.c_str()), installer_message_capacity - 1);
  installer_error("%s", huge.c_str());
  // The box itself holds 1023 characters of either text.
  EXPECT_EQ(boxes.seen(), (std::vector<std::string>{": " + std::string(1023, 'm'), ": " + std::string(1023, 'm')}));
}

TEST_F(State, FirstErrorMarksTheInstallFailed) {
  install_status = install_running;
  box_recorder boxes;
  installer_error("CRC error in %s", "a.dll");
  EXPECT_EQ(install_status.load(), install_failed);
  EXPECT_EQ(failure_reason.load(), failure_error);
  // A later error shows its text and changes neither.
  failure_reason = failure_user_abort;
  installer_error("Write error in %s", "b.dll");
  EXPECT_EQ(install_status.load(), install_failed);
  EXPECT_EQ(failure_reason.load(), failure_user_abort);
  EXPECT_EQ(boxes.seen(), (std::vector<std::string>{": CRC error in a.dll", ": Write error in b.dll"}));
}

// The hook is handed only the question, so the call count and the last text are kept in globals.
int asked = 0;
std::string last_question;
int answer_no(const char* question) {
  ++asked;
  last_question = question;
  return ask_no;
}

// A preset of "no" in any case answers ask_all without calling the hook. Every other preset tried
// here leads to the question, whose answer is passed on.
TEST_F(State, AskFollowsTheOverwritePreset) {
  auto saved = installer_ask_hook;
  installer_ask_hook = answer_no;  // in place of the question window
  asked = 0;
  for (const char* preset : {"no", "No", "NO", "nO"}) {
    installer_header.overwrite_preset = preset;
    EXPECT_EQ(installer_ask("Overwrite %s?", "x"), ask_all) << preset;
  }
  EXPECT_EQ(asked, 0);
  // The whole preset is compared: "n", "none" and " no" with its leading space do not count as
  // "no".
  for (const char* preset : {"", "yes", "none", "n", " no"}) {
    installer_header.overwrite_preset = preset;
    EXPECT_EQ(installer_ask("Overwrite %s in %s?", "f.txt", "C:\\APP"), ask_no) << preset;
  }
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(last_question, "Overwrite f.txt in C:\\APP?");
  // A failed EXPECT does not leave the test, so the hook is put back in that case too.
  installer_ask_hook = saved;
}

// The position is done * range / total in whole numbers: 3 * 200 / 10 = 60. Dividing first would
// turn 1 of 3 into 0 instead of 33.
TEST_F(State, ProgressPosition) {
  EXPECT_EQ(installer_progress_position(3, 10, 200), 60);
  EXPECT_EQ(installer_progress_position(0, 10, 200), 0);
  EXPECT_EQ(installer_progress_position(10, 10, 200), 200);
  EXPECT_EQ(installer_progress_position(1, 3, 100), 33);  // truncated toward zero
  EXPECT_EQ(installer_progress_position(2, 3, 100), 66);

  progress_range = 200;
  // No calculation here yields -1, so the 60 below must come from the call.
  progress_position = -1;
  files_total = 10;
  files_done = 3;
  installer_progress();
  EXPECT_EQ(progress_position.load(), 60);
  single_member_run = 1;  // no progress display during single-member runs
  // 5 of 10 would move the slider to 100; staying at 60 shows that the call did nothing.
  files_done = 5;
  installer_progress();
  EXPECT_EQ(progress_position.load(), 60);
  single_member_run = 0;
  files_total = 0;  // nothing to divide by: the slider stays
  installer_progress();
  EXPECT_EQ(progress_position.load(), 60);
  // reset_state leaves progress_range alone, so it is set here.
  progress_range = 100;
}

// Numbers start at 0, so with two names given, 1 is the last that has one. From 2 on the name is
// made from the number itself.
TEST_F(State, PackageNames) {
  installer_header.package_names[0] = "scripts";
  installer_header.package_names[1] = "Base";
  installer_header.package_name_count = 2;
  EXPECT_STREQ(installer_package_name(1), "Base");
  EXPECT_STREQ(installer_package_name(2), "Package 2");  // the header gave no name
  EXPECT_STREQ(installer_package_name(19), "Package 19");
}

}  // namespace
