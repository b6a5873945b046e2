// mkinstaller test: what one run of a steps file found, and the writers of
// the JUnit file and the HTML report made from the runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mk {

struct test_picture {
  std::string caption;         // "1-welcome", "failed-step-4", "welcome: difference"
  std::filesystem::path file;  // the PNG in the run's folder
};

struct test_run {
  // What to run.
  std::filesystem::path installer;
  std::filesystem::path steps;
  std::string suite;                              // the installer's file name
  std::string name;                               // the steps file as given
  std::filesystem::path folder;                   // the run's folder below the output folder
  int expected_exit = 0;                          // "# expect exit N" in the steps file
  std::vector<std::string> expected_screenshots;  // names of expect-screenshot steps

  // What happened.
  bool passed = false;
  int exit_code = 0;
  std::string failure;  // one line: the failed step, or why the run failed
  std::string started;  // ISO 8601, UTC
  double seconds = 0;
  std::string transcript;
  std::string output;                  // the installer's (and the set-up's) standard output and error
  std::vector<test_picture> pictures;  // in the order the run made them
  std::string config_diff;             // CONFIG.SYS of the boot drive, before against after
  std::string desktop;                 // \OS2\DESKTOP.OBJ of the boot drive
  std::vector<std::string> installed;  // files new or changed on the machine, as OS/2 paths
};

// JUnit XML: one test suite per installer, one test case per steps file.
bool write_junit(const std::vector<test_run>& runs, const std::filesystem::path& file, std::string& error);
// One HTML file with everything inlined (pictures as data: URIs), nothing
// fetched from outside.
bool write_html_report(const std::vector<test_run>& runs, const std::filesystem::path& file, std::string& error);

}  // namespace mk
