// Install log sections and the rollback of a failed run.
#include "system_fixture.h"

namespace {

using install_log_test = system_test;
using strings = std::vector<std::string>;

TEST_F(install_log_test, section_lines_appended_with_cr_lf) {
  write_file(install_log_path, "[Other]\r\n<Version>,2\r\n<Start>\r\n");
  ASSERT_EQ(install_log_open(), 0);
  install_log_section_start();
  install_log_new_dir("C:\\A");
  install_log_new_dir("C:\\A\\B");
  install_status = install_running;
  install_log_file_installed("C:\\A\\B\\F.EXE", 1234, 0x0BADF00Du);
  install_log_removed();
  install_log_close();
  EXPECT_EQ(read_file(install_log_path),
            "[Other]\r\n<Version>,2\r\n<Start>\r\n"
            "[App]\r\n<Version>,1.0\r\n<Start>\r\n<NewDir>,C:\\A\r\n<NewDir>,C:\\A\\B\r\n"
            "<FileInst>,C:\\A\\B\\F.EXE\r\n<FileCheck>,1234,0BADF00D\r\n<Removed>\r\n<End>\r\n");
}

TEST_F(install_log_test, directory_never_created) {
  // SetUp made this directory, so it has to go first. Opening the log then fails with 1 and leaves
  // the directory missing.
  ASSERT_EQ(crt::rmdir("C:\\OS2\\INSTALL"), 0);
  EXPECT_EQ(install_log_open(), 1);
  EXPECT_EQ(install_log, nullptr);
  EXPECT_FALSE(exists("C:\\OS2\\INSTALL"));
  install_log_line("<Start>");  // no log: nothing happens
}

TEST_F(install_log_test, installed_files_only_during_an_install_run) {
  ASSERT_EQ(crt::mkdir("C:\\APP"), 0);
  ASSERT_EQ(crt::chdir("C:\\APP"), 0);
  ASSERT_EQ(install_log_open(), 0);
  install_log_file_installed("IDLE.TXT", 1, 0);
  install_status = install_running;
  install_log_file_installed("SUB\\REL.TXT", 1, 0);
  install_log_file_installed("\\ROOTED.TXT", 1, 0);
  single_member_run = 1;
  install_log_file_installed("GRABBED.TXT", 1, 0);
  single_member_run = 0;
  install_status = install_failed;
  install_log_file_installed("FAILED.TXT", 1, 0);
  install_log_close();
  EXPECT_EQ(log_lines(), (strings{"<FileInst>,C:\\APP\\SUB\\REL.TXT", "<FileCheck>,1,00000000",
                                  "<FileInst>,C:\\ROOTED.TXT", "<FileCheck>,1,00000000"}));
}

// Rollback: files named in the newest section of this application and
// version are deleted; other sections and lines after "<End>" are not.
class rollback : public system_test {
 protected:
  void SetUp() override {
    // The base must run first, because it makes the machine's directories and sets both file
    // counters to 0, which would undo the values given below.
    system_test::SetUp();
    ASSERT_EQ(crt::mkdir("C:\\APP"), 0);
    ASSERT_EQ(crt::chdir("C:\\APP"), 0);
    for (const char* f :
         {"C:\\OLD.TXT", "C:\\OTHER.TXT", "C:\\V2.TXT", "C:\\APP\\REL.TXT", "C:\\APP\\FULL.TXT", "C:\\AFTER.TXT"})
      write_file(f, "x");
    // With 5 of 10 files done, each step back shows in the counter without reaching 0.
    files_total = 10;
    files_done = 5;
  }

  // Adds no "<End>" of its own. A section built without one runs up to the next "[" line or the
  // end of the file.
  static std::string section(const char* head, const char* version, const char* body) {
    return std::string(head) + "\r\n<Version>," + version + "\r\n<Start>\r\n" + body;
  }
};

TEST_F(rollback, newest_matching_section_only) {
  write_file(install_log_path, section("[App]", "1.0", "<FileInst>,C:\\OLD.TXT\r\n") +
                                   section("[Other]", "1.0", "<FileInst>,C:\\OTHER.TXT\r\n") +
                                   section("[App]", "2.0", "<FileInst>,C:\\V2.TXT\r\n") +
                                   section("[App]", "1.0",
                                           "<NewDir>,C:\\APP\r\n<InstallPath>,C:\\APP\r\n<FileInst>,REL.TXT\r\n"
                                           "<FileCheck>,1,8BF37A6D\r\n<FileInst>,C:\\APP\\FULL.TXT\n"
                                           "<FileInst>,C:\\MISSING.TXT\r\n<Removed>\r\n<End>\r\n"
                                           "<FileInst>,C:\\AFTER.TXT\r\n"));
  installer_rollback();
  EXPECT_TRUE(exists("C:\\OLD.TXT"));
  EXPECT_TRUE(exists("C:\\OTHER.TXT"));
  EXPECT_TRUE(exists("C:\\V2.TXT"));
  EXPECT_FALSE(exists("C:\\APP\\REL.TXT"));
  EXPECT_FALSE(exists("C:\\APP\\FULL.TXT"));
  EXPECT_TRUE(exists("C:\\AFTER.TXT"));
  EXPECT_TRUE(exists("C:\\APP"));
  // One step back per <FileInst> line, the missing file's included; the
  // <InstallPath> and <FileCheck> lines are no files.
  EXPECT_EQ(files_done.load(), 2);
  EXPECT_EQ(progress_position.load(), installer_progress_position(2, 10, progress_range.load()));
}

// Names and versions match as substrings: [App Pro] and 1.0.1 both match
// App 1.0, and the last such section is the one taken.
TEST_F(rollback, substring_match_takes_last_section) {
  write_file(install_log_path, section("[App]", "1.0", "<FileInst>,C:\\OLD.TXT\r\n") +
                                   section("[App Pro]", "1.0.1", "<FileInst>,C:\\V2.TXT\r\n"));
  installer_rollback();
  EXPECT_TRUE(exists("C:\\OLD.TXT"));
  EXPECT_FALSE(exists("C:\\V2.TXT"));
  // One file line in the section taken: 5 - 1 = 4.
  EXPECT_EQ(files_done.load(), 4);
}

TEST_F(rollback, nothing_to_delete) {
  struct {
    const char* name;
    std::string log;
  } cases[] = {
      {"section without files", section("[App]", "1.0",
                                        "<NewDir>,C:\\A\r\n<NewDir>,C:\\A\\B\r\n<Removed>\r\n"
                                        "<End>\r\n")},
      {"no matching section", section("[App]", "1.1", "<FileInst>,C:\\OLD.TXT\r\n") +
                                  section("[Tool]", "1.0", "<FileInst>,C:\\OTHER.TXT\r\n")},
      {"case matters", section("[APP]", "1.0", "<FileInst>,C:\\OLD.TXT\r\n")},
      {"version line not next", "[App]\r\n<Start>\r\n<Version>,1.0\r\n<FileInst>,C:\\OLD.TXT\r\n"},
  };
  // Each pass overwrites the log but keeps the files and the counter, so the 5 must hold through
  // all the cases. The last case shows that the version has to be on the line right after the "["
  // line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(install_log_path, c.log);
    installer_rollback();
    EXPECT_TRUE(exists("C:\\OLD.TXT"));
    EXPECT_TRUE(exists("C:\\OTHER.TXT"));
    EXPECT_EQ(files_done.load(), 5);
  }
  // With no log at all, the rollback returns without touching the counter.
  crt::remove(install_log_path);
  installer_rollback();
  EXPECT_EQ(files_done.load(), 5);
}

// A line longer than the 8196-byte buffer reads as several lines: the text
// after its first 8195 characters is read as a line of its own.
TEST_F(rollback, long_line_counts_as_several) {
  // Exactly one full read of 8195 characters, so the next read begins at "<FileInst>" and the line
  // is obeyed.
  std::string filler(install_log_line_buffer - 1, 'x');
  write_file(install_log_path, section("[App]", "1.0", (filler + "<FileInst>,C:\\APP\\REL.TXT\r\n").c_str()));
  installer_rollback();
  EXPECT_FALSE(exists("C:\\APP\\REL.TXT"));

  // The section's "[" line cut in two no longer starts a section.
  write_file("C:\\APP\\REL.TXT", "x");
  // The first read takes "[" and 8194 of the x's, without the name. The second reads "xApp]",
  // which has the name but does not begin with "[".
  write_file(install_log_path, "[" + filler + "App]\r\n<Version>,1.0\r\n<FileInst>,REL.TXT\r\n");
  installer_rollback();
  EXPECT_TRUE(exists("C:\\APP\\REL.TXT"));
}

}  // namespace
