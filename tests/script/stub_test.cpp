// The real installer executable with the demo payload, driven by the
// platform's simulated user through a steps file: exit code, transcript and
// what the installation left on the machine.

#include <os2.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo_installer.h"
#include "helpers.h"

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
  const std::filesystem::path dir = std::filesystem::path(root).parent_path() / (std::filesystem::path(root).filename().string() + "-run");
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
                              (dir / "steps.txt").string() + "' OS2_TRANSCRIPT='" + transcript +
                              "' OS2_SCREENSHOTS='" + dir.string() + "' timeout -s KILL 120 '" + program +
                              "' </dev/null >/dev/null 2>&1";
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

}  // namespace
