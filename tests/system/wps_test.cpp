// The emulated Workplace Shell's object store.
#include <gtest/gtest.h>
#include <os2.h>
#include <os2crt.h>
#include <os2test.h>
#include <wps_objects.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sstream>

namespace {

// Runs WinCreateObject against a fresh machine for each test and checks the outcome through the
// wps functions that list the stored objects. Calls build on each other within a test: a folder
// made with an object id becomes a location for later objects, and a repeated id meets the object
// already stored. The last test reads the store's file directly, to compare the text on disk with
// what the listing gives back.
class shell : public ::testing::Test {
 protected:
  os2test::machine machine_;
};

// Each row has a single fault in its class, setup string or location, and a refusal is a null
// handle.
TEST_F(shell, refuses_what_it_does_not_know) {
  struct {
    const char* name;
    const char* class_name;
    const char* setup;
    const char* location;
  } refused[] = {
      {"unknown class", "WPNothing", "", "<WP_DESKTOP>"},
      {"class case differs", "wpfolder", "", "<WP_DESKTOP>"},
      {"unknown location", "WPFolder", "", "<NO_SUCH_FOLDER>"},
      {"empty location", "WPFolder", "", ""},
      {"missing directory", "WPProgram", "", "C:\\NO\\SUCH"},
      {"pair without =", "WPProgram", "EXENAME=X;JUNK", "<WP_DESKTOP>"},
      {"object id without brackets", "WPFolder", "OBJECTID=PLAIN", "<WP_DESKTOP>"},
      {"built-in object id", "WPFolder", "OBJECTID=<WP_DESKTOP>", "<WP_DESKTOP>"},
      {"shadow of nothing", "WPShadow", "SHADOWID=C:\\MISSING.TXT;", "<WP_DESKTOP>"},
      {"shadow without target", "WPShadow", "", "<WP_DESKTOP>"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(WinCreateObject(r.class_name, "T", r.setup, r.location, CO_UPDATEIFEXISTS), 0u);
  }
  // Checked once after all the rows: a refused call must not leave a half-made object in the
  // store.
  EXPECT_TRUE(wps::list_objects().empty());
}

TEST_F(shell, folders_become_locations) {
  HOBJECT folder = WinCreateObject("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>", CO_FAILIFEXISTS);
  ASSERT_NE(folder, 0u);
  // The location "<f>" finds the folder "<F>", since object ids match without regard to case.
  // Class names do not.
  HOBJECT program = WinCreateObject("WPProgram", "P", "EXENAME=C:\\P.EXE;OBJECTID=<P>", "<f>", CO_FAILIFEXISTS);
  ASSERT_NE(program, 0u);
  EXPECT_NE(program, folder);
  // A program is no folder; a directory of the machine is one.
  EXPECT_EQ(WinCreateObject("WPProgram", "Q", "", "<P>", CO_FAILIFEXISTS), 0u);
  ASSERT_EQ(crt::mkdir("C:\\DIR"), 0);
  EXPECT_NE(WinCreateObject("WPDataFile", "D", "", "C:\\DIR", CO_FAILIFEXISTS), 0u);
  // Nested folders and the standard folders.
  EXPECT_NE(WinCreateObject("WPFolder", "Sub", "OBJECTID=<SUB>", "<F>", CO_FAILIFEXISTS), 0u);
  // A shadow can name its target by object id as well as by file path.
  EXPECT_NE(WinCreateObject("WPShadow", "S", "SHADOWID=<P>", "<SUB>", CO_FAILIFEXISTS), 0u);
  EXPECT_NE(WinCreateObject("WPProgram", "Start", "", "<WP_START>", CO_FAILIFEXISTS), 0u);

  // Objects come back in the order they were made. The shadow inside "<SUB>" is not counted,
  // because only direct contents are listed.
  auto in_f = wps::objects_in("<F>");
  ASSERT_EQ(in_f.size(), 2u);
  EXPECT_EQ(in_f[0].title, "P");
  EXPECT_EQ(in_f[1].title, "Sub");
  // Only F itself: the other objects went to F, SUB, the start folder or C:\DIR.
  EXPECT_EQ(wps::objects_in("<WP_DESKTOP>").size(), 1u);
}

TEST_F(shell, existing_object_id) {
  HOBJECT first =
      WinCreateObject("WPProgram", "One", "EXENAME=A.EXE;OBJECTID=<X>;PARAMETERS=-a", "<WP_DESKTOP>", CO_FAILIFEXISTS);
  ASSERT_NE(first, 0u);
  // The flag decides what a taken id means. Here the call fails, and "One" stays as it was.
  EXPECT_EQ(WinCreateObject("WPProgram", "Two", "OBJECTID=<X>", "<WP_DESKTOP>", CO_FAILIFEXISTS), 0u);

  // An update keeps the handle, so callers holding it still reach the object. The id "<x>" matches
  // "<X>".
  EXPECT_EQ(WinCreateObject("WPProgram", "Two", "EXENAME=B.EXE;OBJECTID=<x>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS),
            first);
  auto objects = wps::list_objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].title, "Two");
  EXPECT_EQ(objects[0].key("EXENAME"), "B.EXE");
  EXPECT_EQ(objects[0].key("PARAMETERS"), "-a");  // an update keeps the keys it does not give

  // A replacement is a new object with a new handle, and the old keys go with the old one: EXENAME
  // is empty afterwards.
  HOBJECT replaced = WinCreateObject("WPProgram", "Three", "OBJECTID=<X>", "<WP_DESKTOP>", CO_REPLACEIFEXISTS);
  EXPECT_NE(replaced, 0u);
  EXPECT_NE(replaced, first);
  objects = wps::list_objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].title, "Three");
  EXPECT_EQ(objects[0].key("EXENAME"), "");
  // An unknown flag value is refused even though this setup string gives no id that could clash.
  EXPECT_EQ(WinCreateObject("WPProgram", "Four", "", "<WP_DESKTOP>", 7), 0u);
}

// The store is a text file of the boot drive a person can read, and what
// it holds survives into the next process (read back from the file).
TEST_F(shell, store_is_readable_text) {
  // The title holds a line break and a percent sign, which a store written line by line must bring
  // back unchanged.
  ASSERT_NE(WinCreateObject("WPFolder", "Line one\nLine 100%", "ICONFILE=C:\\F.ICO;OBJECTID=<F>", "<WP_DESKTOP>",
                            CO_UPDATEIFEXISTS),
            0u);
  std::ifstream in(os2test::host_path(wps::objects_file().c_str()), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The line break in the pattern shows that the value ends there, with nothing after it.
  EXPECT_NE(text.str().find("  class: WPFolder\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("  id: <F>\n"), std::string::npos);
  EXPECT_NE(text.str().find("  key: ICONFILE=C:\\F.ICO\n"), std::string::npos);
  auto objects = wps::list_objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].title, "Line one\nLine 100%");
  EXPECT_EQ(objects[0].object_id, "<F>");
  EXPECT_EQ(objects[0].location, "<WP_DESKTOP>");
  EXPECT_EQ(wps::objects_file(), "C:\\OS2\\DESKTOP.OBJ");
}

// The files in C:\OS2 beside DESKTOP.OBJ: what a write left.
std::vector<std::string> desktop_left_overs() {
  std::vector<std::string> names;
  crt::DIR* dir = crt::opendir("C:\\OS2");
  while (crt::dirent* e = dir ? crt::readdir(dir) : nullptr) {
    const std::string name = e->d_name;
    if (!e->d_is_dir && name != "DESKTOP.OBJ") names.push_back(name);
  }
  if (dir) crt::closedir(dir);
  return names;
}

// A kill after each file change of a write, in turn: the desktop file holds
// the old objects or the new ones, never none; the next write clears what
// the killed one left.
TEST_F(shell, desktop_file_whole_after_a_kill_at_every_step) {
  ASSERT_NE(WinCreateObject("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>", CO_FAILIFEXISTS), 0u);
  bool finished = false;
  for (int step = 1; step < 10 && !finished; ++step) {
    SCOPED_TRACE("killed after file change " + std::to_string(step));
    WinDestroyObject(WinQueryObject("<G>"));
    ASSERT_EQ(wps::list_objects().size(), 1u);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("OS2_TEST_KILL_AFTER_FILE_OPS", std::to_string(step).c_str(), 1);
      _exit(WinCreateObject("WPFolder", "G", "OBJECTID=<G>", "<WP_DESKTOP>", CO_FAILIFEXISTS) != 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    finished = WIFEXITED(status);
    if (finished) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const size_t objects = wps::list_objects().size();
    EXPECT_TRUE(objects == 1 || objects == 2) << objects;
    EXPECT_NE(WinQueryObject("<F>"), 0u);
    if (finished) {
      EXPECT_EQ(objects, 2u);
      EXPECT_EQ(desktop_left_overs(), std::vector<std::string>{});
    }
  }
  EXPECT_TRUE(finished);
  ASSERT_NE(WinCreateObject("WPFolder", "H", "OBJECTID=<H>", "<WP_DESKTOP>", CO_FAILIFEXISTS), 0u);
  EXPECT_EQ(desktop_left_overs(), std::vector<std::string>{});
}

// A desktop file that cannot be read whole (a FIFO, a directory, longer
// than 64 MB): nothing is made, found or destroyed, it is not waited on or
// read without end, and it stays as it is.
TEST_F(shell, desktop_file_that_cannot_be_read_is_left_alone) {
  ASSERT_NE(WinCreateObject("WPFolder", "F", "OBJECTID=<F>", "<WP_DESKTOP>", CO_FAILIFEXISTS), 0u);
  const std::string host = os2test::host_path(wps::objects_file().c_str());
  const std::string kept = host + ".kept";
  ASSERT_EQ(::rename(host.c_str(), kept.c_str()), 0);
  struct unreadable {
    const char* name;
    bool (*make)(const std::string&);
  };
  const unreadable cases[] = {
      {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
      {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0777) == 0; }},
      {"over 64 MB",
       [](const std::string& p) {
         std::ofstream(p) << "object 131328\n";
         return ::truncate(p.c_str(), 64L * 1024 * 1024 + 1) == 0;
       }},
  };
  ::alarm(120);  // a blocking read ends the test binary, not the run
  for (const unreadable& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make(host));
    struct stat before {};
    ::lstat(host.c_str(), &before);
    EXPECT_EQ(WinCreateObject("WPFolder", "G", "OBJECTID=<G>", "<WP_DESKTOP>", CO_UPDATEIFEXISTS), 0u);
    EXPECT_EQ(WinQueryObject("<F>"), 0u);
    EXPECT_FALSE(WinDestroyObject(131328));
    EXPECT_TRUE(wps::list_objects().empty());
    struct stat after {};
    ::lstat(host.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    std::filesystem::remove(host);
  }
  ::alarm(0);
  ASSERT_EQ(::rename(kept.c_str(), host.c_str()), 0);
  EXPECT_NE(WinQueryObject("<F>"), 0u);
}

}  // namespace
