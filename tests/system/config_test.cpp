// CONFIG.SYS editing: the edit cases as a table, then limits and failures.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "system/system.h"
#include "system_fixture.h"

namespace {

// One row of the table: the three header fields given to config_apply(), the selected packages,
// and the exact bytes and log lines it must leave. An empty log means no line was added or
// replaced, yet the file may still be rewritten: lf_lines_written_with_cr_lf turns each LF into CR
// LF and logs nothing.
struct config_case {
  const char* name;
  const char* before;     // CONFIG.SYS bytes before
  // Groups of package, name, value and mode. Mode 1 replaces a line that already sets the name; 0
  // or an empty mode keeps that line. A name not set yet is appended in either mode.
  const char* variables;  // field 8
  // Groups of package, variable and directory. The directory is added to the variable's line
  // unless the line already holds it as a substring, whatever the case; with no such line, a new
  // one is appended.
  const char* paths;      // field 9
  // Pairs of package and line. In line_present_twice both old copies, whatever their case, are
  // taken out and the line is put at the end.
  const char* lines;      // field 10
  std::vector<int> packages;
  const char* after;  // CONFIG.SYS bytes after
  // A replaced line logs its old text as removed and then its new text as added; a line only
  // appended logs the addition alone.
  std::vector<std::string> log;
};
void PrintTo(const config_case& c, std::ostream* os) { *os << c.name; }

const char* const sys = "<CFRemLine>,C:\\CONFIG.SYS,";
const char* const add = "<CFAddLine>,C:\\CONFIG.SYS,";

std::string rem_line(const char* line) { return std::string(sys) + line; }
std::string add_line(const char* line) { return std::string(add) + line; }
// A path entry, logged before the lines it changes, and also when the
// directory is there already.
std::string path_line(const char* entry) { return std::string("<CFPath>,C:\\CONFIG.SYS,") + entry; }

const config_case cases[] = {
    {"set_path_replaced",
     "SET PATH=C:\\OS2;\r\n",
     "1,PATH,C:\\APP,1",
     "",
     "",
     {1},
     "SET PATH=C:\\APP\r\n",
     {rem_line("SET PATH=C:\\OS2;"), add_line("SET PATH=C:\\APP")}},
    {"set_path_kept", "SET PATH=C:\\OS2;\r\n", "1,PATH,C:\\APP,0", "", "", {1}, "SET PATH=C:\\OS2;\r\n", {}},
    {"lower_case_with_blanks",
     "set path = c:\\os2\r\n",
     "1,PATH,%INSTALLPATH%,1",
     "",
     "",
     {1},
     "SET PATH=C:\\APP\r\n",
     {rem_line("set path = c:\\os2"), add_line("SET PATH=C:\\APP")}},
    {"rem_set_counts", "REM SET PATH=C:\\X\r\n", "1,PATH,C:\\APP,0", "", "", {1}, "REM SET PATH=C:\\X\r\n", {}},
    {"variable_appended",
     "REM\r\n",
     "1,Home,%BOOTDRIVE%:\\HOME,1",
     "",
     "",
     {1},
     "REM\r\nSET Home=C:\\HOME\r\n",
     {add_line("SET Home=C:\\HOME")}},
    {"similar_name_is_not_the_variable",
     "SET PATHEXT=X\r\n",
     "1,PATH,C:\\APP,0",
     "",
     "",
     {1},
     "SET PATHEXT=X\r\nSET PATH=C:\\APP\r\n",
     {add_line("SET PATH=C:\\APP")}},
    {"libpath_appended",
     "LIBPATH=.;C:\\OS2\\DLL\r\n",
     "",
     "1,LIBPATH,%INSTALLPATH%\\DLL",
     "",
     {1},
     "LIBPATH=.;C:\\OS2\\DLL;C:\\APP\\DLL;\r\n",
     {path_line("LIBPATH,C:\\APP\\DLL"), rem_line("LIBPATH=.;C:\\OS2\\DLL"),
      add_line("LIBPATH=.;C:\\OS2\\DLL;C:\\APP\\DLL;")}},
    {"libpath_with_semicolon_and_blanks",
     "  libpath = .;\r\n",
     "",
     "1,LIBPATH,C:\\APP",
     "",
     {1},
     "  libpath = .;C:\\APP;\r\n",
     {path_line("LIBPATH,C:\\APP"), rem_line("  libpath = .;"), add_line("  libpath = .;C:\\APP;")}},
    {"directory_found_as_substring",
     "LIBPATH=c:\\app\\bin;\r\n",
     "",
     "1,LIBPATH,C:\\APP",
     "",
     {1},
     "LIBPATH=c:\\app\\bin;\r\n",
     {path_line("LIBPATH,C:\\APP")}},
    {"path_without_set_appended",
     "SET PATH=C:\\OS2;\r\n",
     "",
     "1,PATH,C:\\APP",
     "",
     {1},
     "SET PATH=C:\\OS2;\r\nPATH=C:\\APP;\r\n",
     {path_line("PATH,C:\\APP"), add_line("PATH=C:\\APP;")}},
    {"line_present_twice",
     "DEVICE=X.SYS\r\nREM\r\ndevice=x.sys\r\n",
     "",
     "",
     "1,DEVICE=X.SYS",
     {1},
     "REM\r\nDEVICE=X.SYS\r\n",
     {rem_line("DEVICE=X.SYS"), rem_line("device=x.sys"), add_line("DEVICE=X.SYS")}},
    {"two_line_entries",
     "REM\r\n",
     "",
     "",
     "1,DEVICE=A.SYS,2,DEVICE=B.SYS",
     {1, 2},
     "REM\r\nDEVICE=A.SYS\r\nDEVICE=B.SYS\r\n",
     {add_line("DEVICE=A.SYS"), add_line("DEVICE=B.SYS")}},
    {"line_entry_of_unselected_package",
     "REM\r\n",
     "",
     "",
     "1,DEVICE=A.SYS,2,DEVICE=B.SYS,",
     {1},
     "REM\r\nDEVICE=A.SYS\r\n",
     {add_line("DEVICE=A.SYS")}},
    {"last_variable_without_comma_keeps_its_mode",
     "SET A=old\r\nSET B=old\r\n",
     "1,A,new,0,1,B,new,1",
     "",
     "",
     {1},
     "SET A=old\r\nSET B=new\r\n",
     {rem_line("SET B=old"), add_line("SET B=new")}},
    {"empty_mode_keeps", "SET A=old\r\n", "1,A,new,", "", "", {1}, "SET A=old\r\n", {}},
    {"short_remainders_ignored",
     "REM\r\n",
     "1,A,new,1,1,B",
     "1,LIBPATH",
     "1,",
     {1},
     "REM\r\nSET A=new\r\n",
     {add_line("SET A=new")}},
    {"packages_out_of_range_or_unselected",
     "REM\r\n",
     "0,A,1,1,20,B,1,1,3,C,1,1, 2,D,1,1,1,E,1,1",
     "",
     "",
     {2, 3},
     "REM\r\nSET C=1\r\nSET D=1\r\n",
     {add_line("SET C=1"), add_line("SET D=1")}},
    {"last_line_without_line_end",
     "REM first\r\nREM last",
     "",
     "",
     "1,X=1",
     {1},
     "REM first\r\nREM last\r\nX=1\r\n",
     {add_line("X=1")}},
    {"lf_lines_written_with_cr_lf", "A\nB\n\nC", "", "", "", {1}, "A\r\nB\r\n\r\nC\r\n", {}},
    {"line_cut_at_its_first_cr", "REM A\rB\r\nC\r\n", "", "", "", {1}, "REM A\r\nC\r\n", {}},
    {"order_lines_variables_paths",
     "",
     "1,P,v,1",
     "1,LIBPATH,D",
     "1,L=1",
     {1},
     "L=1\r\nSET P=v\r\nLIBPATH=D;\r\n",
     {add_line("L=1"), add_line("SET P=v"), path_line("LIBPATH,D"), add_line("LIBPATH=D;")}},
};

class config_table : public system_test, public ::testing::WithParamInterface<config_case> {};

TEST_P(config_table, edits_logs_and_keeps_backup) {
  const config_case& c = GetParam();
  write_file("C:\\CONFIG.SYS", c.before);
  installer_header.config_variables = c.variables;
  installer_header.config_paths = c.paths;
  installer_header.config_lines = c.lines;
  select(c.packages);
  ASSERT_EQ(install_log_open(), 0);

  EXPECT_EQ(config_apply(), 0);
  install_log_close();

  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), c.after);
  EXPECT_EQ(read_file("C:\\CONFIG.NST"), c.before);
  EXPECT_EQ(log_lines(), c.log);
  EXPECT_STREQ(config_file_name, "C:\\CONFIG.SYS");
}

// The row's name becomes part of the test's name, so each row needs its own, made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(cases, config_table, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

using config = system_test;

// What the boot drive's root holds beside CONFIG.SYS, CONFIG.NST and \OS2:
// a temporary file an edit left.
std::vector<std::string> left_overs() {
  std::vector<std::string> names;
  crt::DIR* dir = crt::opendir("C:\\");
  while (crt::dirent* e = dir ? crt::readdir(dir) : nullptr) {
    const std::string name = e->d_name;
    if (name != "CONFIG.SYS" && name != "CONFIG.NST" && name != "OS2") names.push_back(name);
  }
  if (dir) crt::closedir(dir);
  return names;
}

TEST_F(config, missing_file_changes_nothing) {
  crt::remove("C:\\CONFIG.SYS");
  installer_header.config_lines = "1,X=1";
  select({1});
  ASSERT_EQ(install_log_open(), 0);
  EXPECT_EQ(config_apply(), 1);
  install_log_close();
  EXPECT_FALSE(exists("C:\\CONFIG.SYS"));
  EXPECT_FALSE(exists("C:\\CONFIG.NST"));
  EXPECT_TRUE(log_lines().empty());
  EXPECT_STREQ(config_file_name, "");
}

TEST_F(config, previous_backup_replaced_by_previous_file) {
  write_file("C:\\CONFIG.SYS", "NEW=1\r\n");
  write_file("C:\\CONFIG.NST", "OLDEST=1\r\n");
  installer_header.config_lines = "1,X=1";
  select({1});
  EXPECT_EQ(config_apply(), 0);
  EXPECT_EQ(read_file("C:\\CONFIG.NST"), "NEW=1\r\n");
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), "NEW=1\r\nX=1\r\n");
}

os2test::machine_options booted_from_e() {
  os2test::machine_options options;
  options.drives = "CE";
  options.boot_drive = 'E';
  return options;
}

// The boot drive is an option given to the base constructor, so booting from E: needs a fixture of
// its own rather than a line in the test body.
class config_on_e : public system_test {
 protected:
  config_on_e() : system_test(booted_from_e()) {}
};

TEST_F(config_on_e, boot_drive_files) {
  // Both drives get the same file, so only the boot drive can decide which one is edited.
  // %BOOTDRIVE% becomes the bare letter, here E, with no colon.
  write_file("E:\\CONFIG.SYS", "REM\r\n");
  write_file("C:\\CONFIG.SYS", "REM\r\n");
  installer_header.config_lines = "1,X=%BOOTDRIVE%";
  select({1});
  ASSERT_EQ(install_log_open(), 0);
  EXPECT_EQ(config_apply(), 0);
  install_log_close();
  EXPECT_EQ(read_file("E:\\CONFIG.SYS"), "REM\r\nX=E\r\n");
  EXPECT_EQ(read_file("E:\\CONFIG.NST"), "REM\r\n");
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), "REM\r\n");
  EXPECT_EQ(log_lines(), std::vector<std::string>{"<CFAddLine>,E:\\CONFIG.SYS,X=E"});
}

// A line of 8195 characters is the longest the list holds; a longer one in
// the file makes the edit refused, so nothing is split or cut.
TEST_F(config, line_length_limit) {
  // "REM " takes 4 characters, so the line comes out at exactly config_line_capacity, its CR LF
  // not counted.
  std::string longest = "REM " + std::string(config_line_capacity - 4, 'x');
  write_file("C:\\CONFIG.SYS", longest + "\r\n");
  installer_header.config_lines = "1,X=1";
  select({1});
  EXPECT_EQ(config_apply(), 0);
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), longest + "\r\nX=1\r\n");

  std::string too_long = longest + "y\r\n";
  write_file("C:\\CONFIG.SYS", too_long);
  // The edit above left a backup; with it gone, the check below proves that the refused edit made
  // none.
  crt::remove("C:\\CONFIG.NST");
  ASSERT_EQ(install_log_open(), 0);
  EXPECT_EQ(config_apply(), 1);
  install_log_close();
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), too_long);
  EXPECT_FALSE(exists("C:\\CONFIG.NST"));
  EXPECT_TRUE(log_lines().empty());
}

// A change that would make a line too long is refused; the others apply.
TEST_F(config, change_past_line_limit_refused) {
  // "LIBPATH=" is 8 characters, so the line ends 3 short of the limit. Adding the directory would
  // take 8 more, ";C:\APP;", and pass the limit by 5. config_apply() still returns 0, since one
  // refused change does not fail the edit.
  std::string libpath = "LIBPATH=" + std::string(config_line_capacity - 8 - 3, 'x');
  write_file("C:\\CONFIG.SYS", libpath + "\r\n");
  installer_header.config_paths = "1,LIBPATH,C:\\APP";
  installer_header.config_lines = "1,X=1";
  select({1});
  ASSERT_EQ(install_log_open(), 0);
  EXPECT_EQ(config_apply(), 0);
  install_log_close();
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), libpath + "\r\nX=1\r\n");
  EXPECT_EQ(log_lines(), std::vector<std::string>{add_line("X=1")});
}

TEST_F(config, line_count_limit) {
  std::string full;
  for (size_t i = 0; i < config_max_lines; ++i) full += "REM\r\n";
  write_file("C:\\CONFIG.SYS", full);
  // Each of the three fields would append a line, and with the file already at config_max_lines
  // none of them fits: all are dropped, and the call still returns 0.
  installer_header.config_lines = "1,X=1";
  installer_header.config_variables = "1,V,1,1";
  installer_header.config_paths = "1,LIBPATH,D";
  select({1});
  EXPECT_EQ(config_apply(), 0);
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), full);

  // A file beyond the limit is not edited at all.
  write_file("C:\\CONFIG.SYS", full + "REM\r\n");
  EXPECT_EQ(config_apply(), 1);
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), full + "REM\r\n");
}

// A field is split in a 5000-byte working copy; a longer one is not applied.
TEST_F(config, field_past_working_copy_not_applied) {
  write_file("C:\\CONFIG.SYS", "REM\r\n");
  // "1,X=" and 4996 more characters make 5000, which leaves no room in the copy for a terminating
  // null. The variable field is still applied.
  installer_header.config_lines = "1,X=" + std::string(4996, 'x');
  installer_header.config_variables = "1,V,1,1";
  select({1});
  EXPECT_EQ(config_apply(), 0);
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), "REM\r\nSET V=1\r\n");
}

// Must run in a child process, since the limit stays for the rest of the process. With SIGXFSZ
// ignored, a write past the limit fails with an error instead of killing the process, so
// config_apply() gets to handle it. Exit code 0 means that it returned 1, the expected failure.
[[noreturn]] void apply_with_file_size_limit(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  std::_Exit(config_apply() == 1 ? 0 : 1);
}

// The new file cannot be written completely (the file size limit of a child
// process stands in for a full disk), or not created at all: CONFIG.SYS
// keeps its contents, CONFIG.NST is untouched, the log holds no line of the
// edit and no scratch file is left.
TEST_F(config, write_failure_keeps_config_sys) {
  std::string before;
  for (int i = 0; i < 40; ++i) before += "REM line " + std::to_string(i) + " of the old file\r\n";
  write_file("C:\\CONFIG.SYS", before);
  write_file("C:\\CONFIG.NST", "OLD\r\n");
  installer_header.config_variables = "1,PATH,C:\\APP,1";
  select({1});
  ASSERT_EQ(install_log_open(), 0);
  EXPECT_EXIT(apply_with_file_size_limit(512), ::testing::ExitedWithCode(0), "");
  install_log_close();
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), before);
  EXPECT_EQ(read_file("C:\\CONFIG.NST"), "OLD\r\n");
  EXPECT_EQ(left_overs(), std::vector<std::string>{});
  EXPECT_TRUE(log_lines().empty());

  // Not a byte of the new file can be written.
  EXPECT_EXIT(apply_with_file_size_limit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), before);
  EXPECT_EQ(read_file("C:\\CONFIG.NST"), "OLD\r\n");
  EXPECT_EQ(left_overs(), std::vector<std::string>{});
}

// A CONFIG.SYS that is not a regular file, or longer than 64 MB, is not read
// (never waited on, never read without end): the edit changes nothing, and
// the file stays as it is, with no backup made.
TEST_F(config, unreadable_config_sys_is_left_alone) {
  const std::string host = os2test::host_path("C:\\CONFIG.SYS");
  installer_header.config_lines = "1,X=1";
  select({1});
  struct unreadable {
    const char* name;
    bool (*make)(const std::string&);
  };
  const unreadable unreadable_cases[] = {
      {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
      {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0777) == 0; }},
      {"over 64 MB",
       [](const std::string& p) {
         std::ofstream(p) << "REM\r\n";
         return ::truncate(p.c_str(), static_cast<off_t>(config_file_limit) + 1) == 0;
       }},
  };
  ::alarm(120);  // a blocking read ends the test binary, not the run
  for (const unreadable& c : unreadable_cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(host);
    ASSERT_TRUE(c.make(host));
    struct stat before {};
    ::lstat(host.c_str(), &before);
    ASSERT_EQ(install_log_open(), 0);
    EXPECT_EQ(config_apply(), 1);
    install_log_close();
    EXPECT_STREQ(config_file_name, "");
    std::string text;
    EXPECT_FALSE(config_file_read("C:\\CONFIG.SYS", text));
    EXPECT_EQ(config_restore(), nullptr);
    struct stat after {};
    ::lstat(host.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(exists("C:\\CONFIG.NST"));
    EXPECT_TRUE(log_lines().empty());
  }
  ::alarm(0);
  std::filesystem::remove(host);
}

// A backup that cannot be replaced does not stop the edit.
TEST_F(config, read_only_backup) {
  write_file("C:\\CONFIG.SYS", "REM\r\n");
  write_file("C:\\CONFIG.NST", "OLD\r\n");
  ASSERT_EQ(crt::set_attributes("C:\\CONFIG.NST", FILE_READONLY), 0);
  installer_header.config_lines = "1,X=1";
  select({1});
  EXPECT_EQ(config_apply(), 0);
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), "REM\r\nX=1\r\n");
  EXPECT_EQ(read_file("C:\\CONFIG.NST"), "OLD\r\n");
  EXPECT_EQ(left_overs(), std::vector<std::string>{});
}

// A kill after each file change of the edit, in turn, with a backup that
// can be replaced and with a read-only one: CONFIG.SYS is there and whole
// (the old file or the new one) after every kill but the one between its
// two moves, and there start-up puts the old file back before anything
// reads it. After the start-up no temporary file is left.
TEST_F(config, whole_or_put_back_after_a_kill_at_every_step) {
  const std::string before = "REM old\r\nSET PATH=C:\\OS2;\r\n";
  const std::string after = "REM old\r\nSET PATH=C:\\APP\r\n";
  installer_header.config_variables = "1,PATH,C:\\APP,1";
  select({1});
  for (bool read_only_backup : {false, true}) {
    bool finished = false, put_back = false;
    for (int step = 1; step < 20 && !finished; ++step) {
      SCOPED_TRACE(std::string(read_only_backup ? "read-only backup, " : "") + "killed after file change " +
                   std::to_string(step));
      write_file("C:\\CONFIG.SYS", before);
      crt::set_attributes("C:\\CONFIG.NST", 0);
      crt::remove("C:\\CONFIG.NST");
      if (read_only_backup) {
        // Through the platform, so that its listing of C:\ knows the file.
        crt::FILE* f = crt::fopen("C:\\CONFIG.NST", "wb");
        ASSERT_NE(f, nullptr);
        crt::fputs("OLD\r\n", f);
        crt::fclose(f);
        ASSERT_EQ(crt::set_attributes("C:\\CONFIG.NST", FILE_READONLY), 0);
      }
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        setenv("OS2_TEST_KILL_AFTER_FILE_OPS", std::to_string(step).c_str(), 1);
        _exit(config_apply() == 0 ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      finished = WIFEXITED(status);
      if (finished) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      } else {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
      }
      const bool missing = !exists("C:\\CONFIG.SYS");
      EXPECT_EQ(config_restore() != nullptr, missing);
      put_back = put_back || missing;
      const std::string now = read_file("C:\\CONFIG.SYS");
      EXPECT_TRUE(now == before || now == after) << now;
      if (missing) {
        EXPECT_EQ(now, before);
      }
      if (exists("C:\\CONFIG.NST")) {
        EXPECT_EQ(read_file("C:\\CONFIG.NST"), read_only_backup ? "OLD\r\n" : before);
      }
      EXPECT_EQ(config_restore(), nullptr);
      EXPECT_EQ(read_file("C:\\CONFIG.SYS"), now);
      EXPECT_EQ(left_overs(), std::vector<std::string>{});
      if (finished) {
        EXPECT_EQ(now, after);
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(put_back);  // the kills reached the moment between the moves
  }
  crt::set_attributes("C:\\CONFIG.NST", 0);
}

// Start-up with what a replacement cut short may leave: CONFIG.SYS is put
// back from the old file moved aside, else from a copy of the backup, else
// from the new file; the temporary files go. A CONFIG.SYS that is there is
// left as it is, and a name that only resembles a temporary one stays.
TEST_F(config, restore_takes_the_best_copy_and_clears_left_overs) {
  struct restore_case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // C:\ name, contents
    const char* source;                                      // nullptr: nothing put back
    const char* config_sys;
  };
  const restore_case restore_cases[] = {
      {"old_first",
       {{"CONFIG.old.K3J9Q0ZT", "A\r\n"}, {"CONFIG.NST", "B\r\n"}, {"config.new.77AB01CD", "C\r\n"}},
       "C:\\CONFIG.old.K3J9Q0ZT",
       "A\r\n"},
      {"backup_next", {{"CONFIG.NST", "B\r\n"}, {"CONFIG.new.77AB01CD", "C\r\n"}}, "C:\\CONFIG.NST", "B\r\n"},
      {"new_last", {{"CONFIG.new.77AB01CD", "C\r\n"}}, "C:\\CONFIG.new.77AB01CD", "C\r\n"},
      {"present_kept",
       {{"CONFIG.SYS", "S\r\n"}, {"CONFIG.old.K3J9Q0ZT", "A\r\n"}, {"CONFIG.new.77AB01CD", "C\r\n"}},
       nullptr,
       "S\r\n"},
  };
  for (const restore_case& c : restore_cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : left_overs()) crt::remove(("C:\\" + name).c_str());
    crt::remove("C:\\CONFIG.SYS");
    crt::remove("C:\\CONFIG.NST");
    write_file("C:\\CONFIG.new.SHORT", "kept\r\n");
    for (const auto& [name, contents] : c.files) write_file(("C:\\" + std::string(name)).c_str(), contents);
    const char* source = config_restore();
    if (c.source) {
      EXPECT_STREQ(source, c.source);
    } else {
      EXPECT_EQ(source, nullptr);
    }
    EXPECT_EQ(read_file("C:\\CONFIG.SYS"), c.config_sys);
    EXPECT_EQ(left_overs(), std::vector<std::string>{"CONFIG.new.SHORT"});
  }
}

// What an edit cut short by the older way of writing left behind: start-up
// puts CONFIG.SYS back, from the backup first, else from the new file.
TEST_F(config, restore_puts_config_sys_back) {
  crt::remove("C:\\CONFIG.SYS");
  write_file("C:\\CONFIG.NST", "OLD\r\n");
  write_file("C:\\CONFIG.$$$", "NEW\r\n");
  // The first call puts the file back; the second finds CONFIG.SYS in place and returns null. The
  // backup is still on disk afterwards.
  ASSERT_NE(config_restore(), nullptr);
  EXPECT_STREQ(config_restore(), nullptr);
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), "OLD\r\n");
  EXPECT_EQ(read_file("C:\\CONFIG.NST"), "OLD\r\n");

  crt::remove("C:\\CONFIG.SYS");
  crt::remove("C:\\CONFIG.NST");
  // The result names the file restored from. Unlike the backup above, the scratch file is used up
  // by this.
  EXPECT_STREQ(config_restore(), "C:\\CONFIG.$$$");
  EXPECT_EQ(read_file("C:\\CONFIG.SYS"), "NEW\r\n");
  EXPECT_FALSE(exists("C:\\CONFIG.$$$"));

  crt::remove("C:\\CONFIG.SYS");
  // With neither copy left there is nothing to restore from, and no empty CONFIG.SYS is made in
  // its place.
  EXPECT_EQ(config_restore(), nullptr);
  EXPECT_FALSE(exists("C:\\CONFIG.SYS"));
}

}  // namespace
