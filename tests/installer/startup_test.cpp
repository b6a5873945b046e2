// Start-up: the installer opens itself, reads its header and moves the built-in
// paths to the boot drive; the real stub's exit codes for broken payloads.

#include "installer/installer.h"

#include <os2test.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string decoded(const char* encoded) {
  std::unique_ptr<char, decltype(&std::free)> text(installer_decode_marker(encoded), &std::free);
  return text.get();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Startup, BootDriveMovesTheFiveTexts) {
  os2test::machine_options options;
  options.drives = "CE";
  options.boot_drive = 'E';
  os2test::machine m(options);
  const std::string body = "App-1.0-My Title-D:\\APPS\\TOOL-----------2-scripts-Base~";
  write_file(os2test::host_path("E:\\SETUP.EXE"),
             std::string(600, 's') + decoded(installer_header_marker_encoded) + body + "x");
  char arg0[] = "E:\\SETUP.EXE";
  char* argv[] = {arg0, nullptr};
  installer_startup(1, argv);

  EXPECT_STREQ(install_path, "E:\\APPS\\TOOL");
  EXPECT_STREQ(install_log_path, "E:\\OS2\\INSTALL\\QKINST.LOG");
  EXPECT_STREQ(config_sys_path, "E:\\CONFIG.SYS");
  EXPECT_STREQ(config_backup_path, "E:\\CONFIG.NST");
  EXPECT_STREQ(boot_drive, "E");
  EXPECT_EQ(installer_header.title, "My Title");
  EXPECT_EQ(installer_header.default_path, "D:\\APPS\\TOOL");  // the header keeps its own value
  EXPECT_EQ(installer_header.archive_count, 2);
  EXPECT_EQ(folder_icon, 0u);

  std::fclose(own_file);
  own_file = nullptr;
  installer_apply_boot_drive(3);
  installer_header = installer_header_record{};
}

TEST(StartupDeath, UnreadableExecutableEndsWithCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  os2test::machine m;
  char arg0[] = "C:\\MISSING.EXE";
  char* argv[] = {arg0, nullptr};
  EXPECT_EXIT(installer_startup(1, argv), ::testing::ExitedWithCode(1), "Could not open SFX archive for reading!");
}

// --- The real stub --------------------------------------------------------

struct run_result {
  int exit_code;
  std::string errors;
};

class Stub : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("stub-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "machine" / "C" / "OS2" / "INSTALL");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs a copy of the stub with payload appended.
  run_result run(const std::string& payload, bool copy = true) {
    std::string program = INSTALL_BINARY;
    if (copy) {
      program = (dir_ / "setup").string();
      write_file(program, read_file(INSTALL_BINARY) + payload);
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    const std::string errors = (dir_ / "stderr.txt").string();
    const std::string command = "env OS2_MACHINE='" + (dir_ / "machine").string() +
                                "' OS2_DISPLAY=headless OS2_BOOT_DRIVE=C '" + program + "' </dev/null >/dev/null 2>'" +
                                errors + "'";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(errors)};
  }
  std::filesystem::path dir_;
};

TEST_F(Stub, HoldsNoPlainMarker) {
  const std::string image = read_file(INSTALL_BINARY);
  ASSERT_GT(image.size(), 1000u);
  EXPECT_EQ(image.find(decoded(installer_header_marker_encoded)), std::string::npos);
  EXPECT_EQ(image.find(decoded(installer_archive_marker_encoded)), std::string::npos);
}

TEST_F(Stub, WithoutPayloadEndsWithCode2) {
  run_result r = run("", false);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.errors.find("Could not find Selfinstaller header in executable."), std::string::npos) << r.errors;
}

TEST_F(Stub, HeaderWithoutTerminatorEndsWithCode3) {
  run_result r = run(decoded(installer_header_marker_encoded) + "App-1.0-Title-C:\\APP" + std::string(33000, '.'));
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.errors.find("Could not load all required variables!"), std::string::npos) << r.errors;
}

TEST_F(Stub, CompleteHeaderStartsUp) {
  run_result r = run(decoded(installer_header_marker_encoded) + "App-1.0-Title-C:\\APP-----------0~\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.errors;
}

}  // namespace
