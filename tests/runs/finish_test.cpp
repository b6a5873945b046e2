// The continuation of a good install on the GUI thread: the presets of the
// desktop and CONFIG.SYS questions, objects before CONFIG.SYS, and the
// closing script. (The failure path ends the process: see worker_test.cpp.)

#include "tests/runs/install_fixture.h"

namespace {

using namespace fixture;

// Runs install_finish directly on the test's thread, with no worker, once for each row of a table
// that varies the entries, the presets and the buttons pressed. Each row then checks the questions
// shown, the log lines, CONFIG.SYS and the variable set by the closing script. answers and asked
// run in parallel: answers[i] must hold the button for asked[i].
struct finish_case {
  const char* name;
  bool objects;  // field 7 holds an entry of package 1
  bool config;   // field 10 holds an entry of package 1
  const char* icons_preset;
  const char* config_preset;
  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<std::string> asked;  // question texts, in order
  bool created;
  bool configured;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const finish_case& c, std::ostream* os) { *os << c.name; }

const char* const icons_q = "Do you wish to make icons on your desktop?";
const char* const config_q = "Do you wish to add the required entries to your system?";

class Finish : public ::testing::TestWithParam<finish_case> {
 protected:
  void SetUp() override { reset_install_state(); }
  void TearDown() override { reset_install_state(); }
};

TEST_P(Finish, FollowsThePresetsThenRunsTheClosingScript) {
  const finish_case& c = GetParam();
  os2test::machine machine;
  header_fields f;
  // lists[0] is field 4, so lists[3] is field 7 and lists[6] is field 10.
  if (c.objects) f.lists[3] = "1,Tools,WPFolder,<WP_DESKTOP>,TOOLS_FOLDER,";
  if (c.config) f.lists[6] = "1,DEVICE=C:\\APP\\APP.SYS";
  f.icons_preset = c.icons_preset;
  f.config_preset = c.config_preset;
  installer_file file(f, {scripts(), pack("Base", {{"a.txt", "a"}})});
  // Archive 0 holds the scripts, so selected[0] stands for archive 1, the package the entries name
  // with their leading "1,".
  selected[0] = 1;
  install_status = install_finished;
  ASSERT_EQ(install_log_open(), 0);
  installer_copy_text(closing_script, installer_closing_capacity, "done.cmd");

  std::vector<std::string> asked;
  {
    box_answerer boxes(c.answers);
    install_finish(nullptr);
    // Each record is "caption|text|button"; cutting after the first bar leaves "text|button", the
    // form built for expected below.
    for (const std::string& seen : boxes.answered()) asked.push_back(seen.substr(seen.find('|') + 1));
  }
  install_log_close();

  std::vector<std::string> expected;
  for (size_t i = 0; i < c.asked.size(); ++i) expected.push_back(c.asked[i] + "|" + c.answers[i].second);
  EXPECT_EQ(asked, expected);
  const std::string log = read_file(install_log_path);
  const size_t object_line = log.find("<WPSObjectAdd>,Tools,WPFolder,<WP_DESKTOP>,TOOLS_FOLDER,");
  const size_t config_line = log.find("<CFAddLine>,C:\\CONFIG.SYS,DEVICE=C:\\APP\\APP.SYS");
  EXPECT_EQ(object_line != std::string::npos, c.created) << log;
  EXPECT_EQ(config_line != std::string::npos, c.configured) << log;
  // A missing line gives npos, the largest size_t, so the order is compared only when both lines
  // are expected.
  if (c.created && c.configured) {
    EXPECT_LT(object_line, config_line);
  }
  EXPECT_EQ(read_file("C:\\CONFIG.SYS").find("DEVICE=C:\\APP\\APP.SYS") != std::string::npos, c.configured);
  EXPECT_EQ(var("closing"), "ran");
}

// The first string is a part of the question's text, the second the button to press.
const std::pair<std::string, std::string> icons_yes{"make icons", "Yes"}, icons_no{"make icons", "No"},
    config_yes{"required entries", "Yes"}, config_no{"required entries", "No"};

// A "no" preset in any case skips the question yet still makes the entries, while an empty preset
// asks.
INSTANTIATE_TEST_SUITE_P(
    Cases, Finish,
    ::testing::Values(
        finish_case{"PresetNoInAnyCaseAsksNothing", true, true, "NO", "nO", {}, {}, true, true},
        finish_case{"OtherPresetsAsk", true, true, "yes", "", {icons_yes, config_yes}, {icons_q, config_q}, true, true},
        finish_case{"AnswersNo", true, true, "", "", {icons_no, config_no}, {icons_q, config_q}, false, false},
        finish_case{"OnlyConfigEntries", false, true, "", "", {config_yes}, {config_q}, false, true},
        finish_case{"OnlyOtherObjects", true, false, "", "", {icons_yes}, {icons_q}, true, false},
        finish_case{"NoEntriesNoQuestion", false, false, "", "", {}, {}, false, false}),
    [](const ::testing::TestParamInfo<finish_case>& p) { return std::string(p.param.name); });

}  // namespace
