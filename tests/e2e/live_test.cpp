// The demo installer at a live display under Xvfb: keys pressed by xdotool
// at the X window, the steps only looking and opening.

#include "tests/e2e/demo.h"
#include "tests/e2e_user/live.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

bool transcript_has(const machine& m, const std::string& line, size_t times = 1) {
  size_t n = 0;
  for (const std::string& l : lines_of(read_file(m.root / "transcript.txt"))) n += l == line;
  return n >= times;
}

// The destination page after a keyboard path: Enter on Next opens the
// package selection; Escape and Enter there do nothing; Tab goes to Ok and
// Enter presses it. With nothing chosen the installer says so and the
// packages page stays; the second time Space chooses the cursored package
// first. The page comes up with its drive list and the directories of the
// drive C: in the browser: the step that opens one of them finds it.
TEST(Live, DestinationAfterAKeyboardPathListsDrivesAndDirectories) {
  if (const std::string why = live::cannot_drive_live(); !why.empty()) GTEST_SKIP() << why;
  live::xvfb x;
  ASSERT_TRUE(x.running());
  machine m("live-destination");
  write_file(m.root / "user.steps",
             "timeout 60\n"
             "wait \"Welcome to\"\nclick \"Next\"\n"
             "check \"I accept the terms of the licence agreement\"\nclick \"Next\"\n"
             "wait \"comes in four packages\"\nfocus #202\n"
             "wait \"Choose the drive and the directory\"\n"
             "wait \"Drive C:\"\nopen \"OS2\"\nwait \"C:\\OS2\\SKYLINE\"\nscreenshot \"destination\"\n"
             "click \"Cancel\"\n");
  std::string env = "DISPLAY=" + x.display + " OS2_DISPLAY=x11 OS2_USER='" + (m.root / "user.steps").string() + "'";
  for (const auto& [k, v] : m.env)
    if (k != "OS2_DISPLAY") env += " " + k + "='" + v + "'";
  const fs::path err = m.root / "stderr.txt";
  pid_t program = live::spawn(
      {"sh", "-c",
       "exec env " + env + " '" + small_demo().installer.string() + "' >/dev/null 2>'" + err.string() + "'"});
  ASSERT_GT(program, 0);
  const std::string id = x.window();
  ASSERT_FALSE(id.empty()) << read_file(err);
  ASSERT_TRUE(live::eventually([&] { return transcript_has(m, "step 7 ok: focus #202"); }))
      << read_file(m.root / "transcript.txt");
  // Keys go to the window under the pointer (no window manager).
  ASSERT_EQ(x.xdotool("mousemove --window " + id + " 5 5"), 0);
  // First with nothing chosen: Ok says so, and the packages page stays.
  ASSERT_EQ(x.xdotool("key Return"), 0);
  ASSERT_TRUE(live::eventually([&] { return transcript_has(m, "window \"Package Selection\" shown"); }));
  ASSERT_EQ(x.xdotool("key --delay 100 Escape Return Tab Return"), 0);
  ASSERT_TRUE(live::eventually([&] {
    return transcript_has(m,
                          "message \"Skyline Editor/2 Setup\" \"No packages selected for installation!\" buttons OK");
  })) << read_file(m.root / "transcript.txt");
  ASSERT_TRUE(live::eventually([&] { return transcript_has(m, "pressed \"OK\" in \"Skyline Editor/2 Setup\""); }));
  // Then Next again, and a package chosen with Space.
  ASSERT_EQ(x.xdotool("key Return"), 0);
  ASSERT_TRUE(live::eventually([&] { return transcript_has(m, "window \"Package Selection\" shown", 2); }));
  ASSERT_EQ(x.xdotool("key --delay 100 Escape Return space Tab Return"), 0);
  int status = 0;
  ASSERT_TRUE(live::eventually([&] { return waitpid(program, &status, WNOHANG) == program; }, 120000));
  const std::string transcript = read_file(m.root / "transcript.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << transcript << read_file(err);
  EXPECT_TRUE(transcript_has(m, "step 11 ok: wait \"C:\\OS2\\SKYLINE\"")) << transcript;
}

}  // namespace
}  // namespace e2e
