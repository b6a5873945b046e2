// Undoing an install's system changes: CONFIG.SYS edits reversed from the
// log lines the real editor wrote, and desktop objects found and destroyed
// by their object ids.
#include <wps_objects.h>

#include "system/system.h"
#include "system_fixture.h"

namespace {

struct undo_case {
  const char* name;
  const char* before;     // CONFIG.SYS before the install
  const char* variables;  // field 8
  const char* paths;      // field 9
  const char* lines;      // field 10
  const char* edited;     // CONFIG.SYS as the user left it after the install (nullptr: as installed)
  const char* after;      // CONFIG.SYS after the undo
  std::vector<std::string> missing;
};

const undo_case undo_cases[] = {
    {"replaced_variable_back_in_place",
     "REM A\r\nSET PATH=C:\\OS2;\r\nREM B\r\n",
     "1,PATH,C:\\APP,1",
     "",
     "",
     nullptr,
     "REM A\r\nSET PATH=C:\\OS2;\r\nREM B\r\n",
     {}},
    {"every_kind_of_edit",
     "LIBPATH=.;C:\\OS2\\DLL\r\nSET HOME=C:\\\r\nREM\r\n",
     "1,HOME,%INSTALLPATH%,1,1,NEW,X,1",
     "1,LIBPATH,%INSTALLPATH%\\DLL",
     "1,DEVICE=A.SYS,1,RUN=B.EXE",
     nullptr,
     "LIBPATH=.;C:\\OS2\\DLL\r\nSET HOME=C:\\\r\nREM\r\n",
     {}},
    // A line the install took out twice comes back twice where its
    // replacement stood, at the end.
    {"line_present_twice",
     "DEVICE=X.SYS\r\nREM\r\ndevice=x.sys\r\n",
     "",
     "",
     "1,DEVICE=X.SYS",
     nullptr,
     "REM\r\nDEVICE=X.SYS\r\ndevice=x.sys\r\n",
     {}},
    {"added_line_found_without_regard_to_case",
     "REM\r\n",
     "",
     "",
     "1,DEVICE=A.SYS",
     "REM\r\ndevice=a.sys\r\n",
     "REM\r\n",
     {}},
    // The user changed the replaced line since: it stays, and the old one
    // is not put back beside it.
    {"replacement_changed_since",
     "SET PATH=C:\\OS2;\r\n",
     "1,PATH,C:\\APP,1",
     "",
     "",
     "SET PATH=C:\\MINE\r\n",
     "SET PATH=C:\\MINE\r\n",
     {"SET PATH=C:\\APP", "SET PATH=C:\\OS2;"}},
    // A path statement changed since loses only the directory the entry
    // put in; one the install made anew goes whole.
    {"path_statement_changed_since_loses_only_its_directory",
     "LIBPATH=.;C:\\OS2\\DLL\r\n",
     "",
     "1,LIBPATH,%INSTALLPATH%\\DLL,1,PATH,C:\\APP",
     "",
     "LIBPATH=.;C:\\OS2\\DLL;C:\\APP\\DLL;C:\\MINE;\r\nPATH=C:\\APP;\r\n",
     "LIBPATH=.;C:\\OS2\\DLL;C:\\MINE;\r\n",
     {}},
    {"added_line_gone_others_undone",
     "REM\r\n",
     "",
     "",
     "1,DEVICE=A.SYS,1,RUN=B.EXE",
     "REM\r\nRUN=B.EXE\r\n",
     "REM\r\n",
     {"DEVICE=A.SYS"}},
};

void PrintTo(const undo_case& c, std::ostream* os) { *os << c.name; }

class config_undo_test : public system_test, public ::testing::WithParamInterface<undo_case> {};

TEST_P(config_undo_test, reverses_the_logged_edits) {
  const undo_case& c = GetParam();
  write_file(config_sys_path, c.before);
  installer_header.config_variables = c.variables;
  installer_header.config_paths = c.paths;
  installer_header.config_lines = c.lines;
  select({1});
  ASSERT_EQ(install_log_open(), 0);
  ASSERT_EQ(config_apply(), 0);
  install_log_close();
  std::vector<config_log_edit> edits;
  std::string path_name, path_dir;  // of the <CFPath> line before
  for (const std::string& line : log_lines()) {
    const std::string prefix = std::string(line, 0, 12);
    if (line.rfind("<CFPath>,", 0) == 0) {
      const size_t name = line.find(',', 9) + 1, dir = line.find(',', name) + 1;
      path_name = line.substr(name, dir - name - 1);
      path_dir = line.substr(dir);
    } else if (prefix == "<CFAddLine>," || prefix == "<CFRemLine>,") {
      edits.push_back({prefix[3] == 'A', line.substr(line.find(',', 12) + 1)});
      if (prefix[3] == 'A') {
        edits.back().path_name = path_name;
        edits.back().path_dir = path_dir;
        path_name.clear();
      }
    }
  }
  ASSERT_FALSE(edits.empty());
  if (c.edited) write_file(config_sys_path, c.edited);
  const std::string backup = read_file(config_backup_path);

  std::vector<std::string> missing;
  ASSERT_EQ(config_undo(edits, missing), 0);
  EXPECT_EQ(read_file(config_sys_path), c.after);
  EXPECT_EQ(missing, c.missing);
  // Nothing to undo writes nothing; otherwise the file it replaced becomes
  // the backup, as with the install's write.
  const std::string undone_from = c.edited ? c.edited : "";
  if (c.edited && undone_from == c.after) {
    EXPECT_EQ(read_file(config_backup_path), backup);
  } else if (c.edited) {
    EXPECT_EQ(read_file(config_backup_path), undone_from);
  }
}

INSTANTIATE_TEST_SUITE_P(cases, config_undo_test, ::testing::ValuesIn(undo_cases),
                         [](const ::testing::TestParamInfo<undo_case>& p) { return std::string(p.param.name); });

TEST_F(system_test, config_undo_of_an_unreadable_file_fails) {
  crt::remove(config_sys_path);
  std::vector<std::string> missing;
  EXPECT_EQ(config_undo({{true, "DEVICE=A.SYS"}}, missing), 1);
  EXPECT_FALSE(exists(config_sys_path));
}

TEST_F(system_test, objects_are_found_and_destroyed_by_their_ids) {
  const HOBJECT folder = WinCreateObject("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS);
  ASSERT_NE(folder, 0u);
  ASSERT_NE(WinCreateObject("WPFolder", "Sub", "OBJECTID=<SUB>", "<F>", CO_UPDATEIFEXISTS), 0u);
  ASSERT_NE(WinCreateObject("WPProgram", "P", "EXENAME=C:\\P.EXE;OBJECTID=<P>", "<SUB>", CO_UPDATEIFEXISTS), 0u);
  const HOBJECT other =
      WinCreateObject("WPProgram", "O", "EXENAME=C:\\O.EXE;OBJECTID=<O>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS);
  ASSERT_NE(other, 0u);

  EXPECT_EQ(WinQueryObject("<f>"), folder);
  EXPECT_NE(WinQueryObject("<WP_DESKTOP>"), 0u);
  EXPECT_EQ(WinQueryObject("<NONE>"), 0u);
  EXPECT_EQ(WinQueryObject(""), 0u);

  // A folder goes with what it holds, to any depth; a desktop folder stays.
  EXPECT_FALSE(WinDestroyObject(WinQueryObject("<WP_DESKTOP>")));
  EXPECT_FALSE(WinDestroyObject(0));
  EXPECT_TRUE(WinDestroyObject(folder));
  EXPECT_FALSE(WinDestroyObject(folder));
  const std::vector<wps::object> left = wps::list_objects();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].object_id, "<O>");
  EXPECT_EQ(WinQueryObject("<P>"), 0u);

  // The last object gone, the desktop has no file, as a fresh machine.
  EXPECT_TRUE(WinDestroyObject(other));
  EXPECT_FALSE(exists(wps::objects_file().c_str()));
}

}  // namespace
