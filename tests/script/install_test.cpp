// A whole installation driven only by page scripts: welcome page, package
// selection, directory browser, progress page with inst_start, closing page
// with inst_exit. The installer runs in a death test's child (it ends with its
// exit code); the parent then reads the machine it left.

#include <os2.h>
#include <os2crt.h>
#include <os2test_ctl.h>
#include <os2test_pm.h>
#include <wps_objects.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "demo_installer.h"
#include "helpers.h"
#include "installer/installer.h"
#include "press.h"
#include "script/script.h"
#include "toolkit/toolkit.h"

namespace {

using namespace scripttest;

[[noreturn]] void give_up(int step, const char* what) {
  std::fprintf(stderr, "driver: step %d failed: %s\n%s", step, what, os2test::dump_tree().c_str());
  std::fflush(stderr);
  std::_Exit(125);
}

HWND must_find(int step, const char* class_name, const char* text) {
  const HWND window = os2test::wait_for_window(class_name, text, 10000);
  if (window == 0) give_up(step, text != nullptr ? text : class_name);
  return window;
}

// The user: one step after the other, each waiting for its window.
void drive_pages() {
  os2test::wait_idle();
  if (!testsupport::press_soon(must_find(1, "#3", "Next"))) give_up(1, "press Next");

  const HWND selection = must_find(2, "#1", "Package Selection");
  os2test::wait_idle();
  const HWND list = find_in(selection, "#7", nullptr);
  if (list == 0 || !os2test::select_item(list, "Base")) give_up(2, "select Base");
  os2test::wait_idle();
  if (!testsupport::press_soon(find_in(selection, "#3", "Ok"))) give_up(2, "press Ok");

  const HWND container = must_find(3, "#37", nullptr);
  os2test::wait_idle();
  if (!os2test::enter_record(container, "APPS")) give_up(3, "open APPS");
  os2test::wait_idle();
  const HWND entry = must_find(3, "#6", nullptr);
  if (os2test::entry_text(entry) != "C:\\APPS\\DEMO") give_up(3, "proposed path");
  if (!testsupport::press_soon(must_find(3, "#3", "Install"))) give_up(3, "press Install");

  // The worker installs; the CONFIG.SYS question is answered by the box answerer.
  // The closing page may still be laid out when its button is found.
  const HWND finish = must_find(4, "#3", "Finish");
  os2test::wait_idle();
  if (!testsupport::press_soon(finish)) give_up(4, "press Finish");
  os2test::wait_idle();
  give_up(5, "still running after Finish");
}

TEST(Installation, DrivenByPageScripts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct cleanup {
    ~cleanup() { remove_shared_machine(); }
  } remove_at_end;
  const std::string root = shared_machine();
  const demo_installer d = demo();
  os2test::machine_options on_shared_machine;
  on_shared_machine.drives = "";
  installer_run run(d.header, d.pages, d.packages, on_shared_machine);
  std::filesystem::create_directories(root + "/C/APPS");
  ASSERT_STREQ(install_path, "C:\\DEMO");

  EXPECT_EXIT(
      {
        box_answerer answer(std::map<std::string, std::string>{{"add the required entries", "Yes"}});
        std::thread user(drive_pages);
        user.detach();
        run_script("page1.cmd");
        zt_main(0, nullptr);
        std::fprintf(stderr, "message loop ended\n");
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "add the required entries");

  expect_demo_installed();
}

}  // namespace
