// Start-up: the installer opens itself, reads its header and moves the built-in
// paths to the boot drive; the real stub's exit codes for broken payloads.

#include "installer/installer.h"

#include <os2test.h>
#include <os2test_ctl.h>

#include "message_boxes.h"
#include "tests/ace/ace_builder.h"
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The std::string is built from the decoded buffer before the unique_ptr frees it with std::free,
// so nothing outlives its owner. The markers are decoded at run time here and never spelled out.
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

// The header's default path names drive D while the machine boots from E. Only the drive letter
// may change: D:\APPS\TOOL becomes E:\APPS\TOOL in install_path.
TEST(Startup, BootDriveMovesTheFiveTexts) {
  os2test::machine_options options;
  options.drives = "CE";
  options.boot_drive = 'E';
  os2test::machine m(options);
  // Fields are separated by "-" and the header ends at "~". The run of dashes leaves the fields
  // between the path and the archive count 2 empty.
  const std::string body = "App-1.0-My Title-D:\\APPS\\TOOL-----------2-scripts-Base~";
  zt_init(1);  // start-up step 1: the toolkit, with the program's resources
  // The 600 filler bytes keep the marker away from the start of the file, so start-up has to
  // search for it. The last "x" lies behind the closing "~" and must not end up in a field.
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
  EXPECT_NE(folder_icon, 0u);  // pointer resource 3810

  // Start-up leaves its own file open. Clearing the pointer after fclose keeps later code from
  // using a closed stream.
  std::fclose(own_file);
  own_file = nullptr;
  // Drives count from A = 1, so 3 is C. This takes the global paths off drive E again for tests
  // that run later in the same process.
  installer_apply_boot_drive(3);
  installer_header = installer_header_record{};
}

// --- Start-up failures ----------------------------------------------------
//
// Each shows one message box, captioned with the header title (none while it
// is not known), and ends the process with its code.

void start_up(const char* path) {
  // Must come before start-up, which shows its box and ends the process within the call below.
  answer_message_boxes();
  char arg0[260];
  std::snprintf(arg0, sizeof arg0, "%s", path);
  char* argv[] = {arg0, nullptr};
  installer_startup(1, argv);
  std::fprintf(stderr, "started\n");
  // Reached only if start-up returns. Code 100 differs from the expected 1, 2 and 3, so a start-up
  // that wrongly succeeds fails the test.
  std::_Exit(100);
}

TEST(StartupDeath, FailuresShowTheirMessageAndEndWithTheirCode) {
  // The threadsafe style starts the test program anew for each EXPECT_EXIT and runs this test up
  // to that statement, so the machine and both files are set up again in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  os2test::machine m;
  write_file(os2test::host_path("C:\\NOHEADER.EXE"), std::string(5000, 'x'));
  // The marker is there, but no "~" follows in the 33000 dots. The title has been read by then,
  // which is why this box alone has a caption.
  write_file(os2test::host_path("C:\\OPEN.EXE"), std::string(600, 's') + decoded(installer_header_marker_encoded) +
                                                     "App-1.0-Title-C:\\APP" + std::string(33000, '.'));
  EXPECT_EXIT(start_up("C:\\MISSING.EXE"), ::testing::ExitedWithCode(1),
              "box \"\" \"Could not open SFX archive for reading!\"");
  EXPECT_EXIT(start_up("C:\\NOHEADER.EXE"), ::testing::ExitedWithCode(2),
              "box \"\" \"Could not find Selfinstaller header in executable.\"");
  EXPECT_EXIT(start_up("C:\\OPEN.EXE"), ::testing::ExitedWithCode(3),
              "box \"Title\" \"Could not load all required variables!\"");
}

// --- The real stub --------------------------------------------------------

class Stub : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs side by side out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("stub-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "machine" / "C" / "OS2" / "INSTALL");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs a copy of the stub with payload appended; its exit code.
  int run(const std::string& payload) {
    const std::string program = (dir_ / "setup").string();
    // The payload goes directly behind the program's bytes, as in a built installer.
    write_file(program, read_file(INSTALL_BINARY) + payload);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // A run that hangs is ended by timeout after 60 seconds with a nonzero code, so it fails the
    // test and does not block it.
    const std::string command = "env OS2_MACHINE='" + (dir_ / "machine").string() +
                                "' OS2_DISPLAY=headless OS2_BOOT_DRIVE=C timeout 60 '" + program +
                                "' </dev/null >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::path dir_;
};

TEST_F(Stub, HoldsNoPlainMarker) {
  const std::string image = read_file(INSTALL_BINARY);
  // An unreadable binary would give an empty image, in which neither marker is found, and the
  // checks below would pass for nothing.
  ASSERT_GT(image.size(), 1000u);
  EXPECT_EQ(image.find(decoded(installer_header_marker_encoded)), std::string::npos);
  EXPECT_EQ(image.find(decoded(installer_archive_marker_encoded)), std::string::npos);
}

// Start-up, registration and the first page: page1.cmd ends the installer.
TEST_F(Stub, CompleteInstallerRunsItsFirstPage) {
  const acetest::bytes ace = acetest::archive({acetest::stored("page1.cmd", acetest::text("call inst_exit\r\n"))});
  const std::string archive(ace.begin(), ace.end());
  // The archive's size is written in decimal before the "~", and exactly that many bytes follow.
  EXPECT_EQ(run(decoded(installer_header_marker_encoded) + "App-1.0-Title-C:\\APP-----------1-scripts~\r\n" +
                decoded(installer_archive_marker_encoded) + "01-" + std::to_string(archive.size()) + "~" + archive),
            0);
}

}  // namespace
