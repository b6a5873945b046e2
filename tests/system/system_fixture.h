// A fresh emulated machine and a clean installer state for every test.
#pragma once

#include <gtest/gtest.h>
#include <os2.h>
#include <os2crt.h>
#include <os2test.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "state/install_log.h"

// Googletest builds a new fixture object for each test, so the machine is new each time, while the
// installer's globals outlive a test and are reset by hand in SetUp.
class system_test : public ::testing::Test {
 protected:
  explicit system_test(const os2test::machine_options& options = {}) : machine_(options) {}

  void SetUp() override {
    install_log_close();
    installer_header = installer_header_record{};
    installer_header.application = "App";
    installer_header.version = "1.0";
    installer_header.title = "Title";
    for (auto& flag : selected) flag = 0;
    // Drives count from 1 for A, so 3 means C and stands if the query stores nothing.
    ULONG boot = 3;
    DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot);
    installer_copy_text(install_path, installer_path_capacity, "C:\\APP");
    installer_apply_boot_drive(boot);
    user_path[0] = '\0';
    config_file_name[0] = '\0';
    install_status = install_idle;
    single_member_run = 0;
    files_done = 0;
    files_total = 0;
    std::string os2 = std::string(boot_drive) + ":\\OS2";
    // The parent comes first, since mkdir makes one level at a time.
    crt::mkdir(os2.c_str());
    crt::mkdir((os2 + "\\INSTALL").c_str());
  }

  // Runs before machine_ is destroyed, so the log's stream is closed while its machine still
  // exists.
  void TearDown() override { install_log_close(); }

  // Package numbers start at 1: select({1}) sets selected[0], and 0 is out of range.
  static void select(const std::vector<int>& packages) {
    for (int p : packages) selected[p - 1] = 1;
  }

  // A file that cannot be opened reads as an empty string; binary mode keeps each CR LF.
  static std::string read_file(const char* os2_path) {
    std::ifstream in(os2test::host_path(os2_path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void write_file(const char* os2_path, const std::string& bytes) {
    std::ofstream out(os2test::host_path(os2_path), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  static bool exists(const char* os2_path) { return crt::exists(os2_path); }

  // The log's lines without their CR LF (a line missing its CR LF is kept
  // with what it has, so a wrong line end shows in the comparison).
  static std::vector<std::string> log_lines() {
    std::string text = read_file(install_log_path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      // Steps over CR LF: "[App]\r\n" has end 5 and start 7, the text's size, so no empty last
      // line is added.
      start = end + 2;
    }
    return lines;
  }

  os2test::machine machine_;
};
