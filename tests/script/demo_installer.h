// The demo installation of the end-to-end tests: its header, pages and
// packages, and what a good run of it leaves on the machine.
#pragma once

#include <os2crt.h>
#include <os2test.h>
#include <wps_objects.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"

namespace scripttest {

inline std::string host_file(const char* os2_path) {
  std::ifstream in(os2test::host_path(os2_path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct demo_installer {
  header_fields header;
  std::vector<member> pages;
  std::vector<package> packages;
};

// Welcome page, package selection and destination, progress with
// inst_start, closing page whose Finish button runs inst_exit. Desktop
// objects come without a question (field 11), CONFIG.SYS after one.
inline demo_installer demo() {
  demo_installer d;
  header_fields& header = d.header;
  header.fields[0] = "Demo";
  header.fields[1] = "1.0";
  header.fields[2] = "Demo Setup";
  header.fields[3] = "D:\\DEMO";  // moved to the boot drive at start-up
  header.fields[4] = "1,Demo Folder,,<WP_DESKTOP>,<DEMO_FOLDER>,";
  header.fields[5] = "2,Extra Tool,%INSTALLPATH%\\EXTRA.EXE,,<DEMO_FOLDER>,,";
  header.fields[8] = "1,DEMO_HOME,%INSTALLPATH%,1";
  header.fields[11] = "NO";  // desktop objects without the question
  d.pages = {
      {"page1.cmd", fixture("page1.cmd")}, {"page2.cmd", fixture("page2.cmd")},   {"page3.cmd", fixture("page3.cmd")},
      {"page4.cmd", fixture("page4.cmd")}, {"finish.cmd", fixture("finish.cmd")},
  };
  d.packages = {
      {"Base", {{"README.TXT", "Demo readme\r\n"}, {"BIN\\", ""}, {"BIN\\TOOL.EXE", std::string(5000, 'T')}}},
      {"Extras", {{"EXTRA.EXE", "extra"}}},
  };
  return d;
}

// The selected package in C:\APPS\DEMO, its log section, the CONFIG.SYS
// variable and the folder; nothing of the package left out.
inline void expect_demo_installed() {
  // The selected package only, in the chosen directory.
  EXPECT_EQ(host_file("C:\\APPS\\DEMO\\README.TXT"), "Demo readme\r\n");
  EXPECT_EQ(host_file("C:\\APPS\\DEMO\\BIN\\TOOL.EXE"), std::string(5000, 'T'));
  EXPECT_FALSE(crt::exists("C:\\APPS\\DEMO\\EXTRA.EXE"));

  const std::string log = host_file("C:\\OS2\\INSTALL\\QKINST.LOG");
  EXPECT_NE(log.find("[Demo]\r\n<Version>,1.0\r\n<Start>\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("<NewDir>,C:\\APPS\\DEMO\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("<NewDir>,C:\\APPS\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("<FileInst>"), std::string::npos) << log;
  EXPECT_NE(log.find("<WPSFolderAdd>,Demo Folder"), std::string::npos) << log;
  EXPECT_EQ(log.find("Extra Tool"), std::string::npos) << log;

  const std::string config = host_file("C:\\CONFIG.SYS");
  EXPECT_NE(config.find("SET DEMO_HOME=C:\\APPS\\DEMO\r\n"), std::string::npos) << config;
  EXPECT_FALSE(host_file("C:\\CONFIG.NST").empty());

  const auto objects = wps::list_objects();
  int folders = 0;
  for (const wps::object& object : objects) {
    EXPECT_NE(object.title, "Extra Tool");
    if (object.title == "Demo Folder" && object.class_name == "WPFolder") ++folders;
  }
  EXPECT_EQ(folders, 1);
}

}  // namespace scripttest
