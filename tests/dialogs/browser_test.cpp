// The directory browser behind a page's container, path entry field and
// drive list, and the drives' free space.

#include "tests/runs/install_fixture.h"

#include "script/script.h"

namespace {

using namespace fixture;

// The page a script builds for the browser, named as inst_setdircontainer
// names it (the drive list is a combo box, whose entry shows the choice).
class browser_page {
 public:
  // Once the windows exist, dir_container, path_entry and drive_list are pointed at them. The
  // dir_browser calls take only the container, so a test must build its page before it calls them.
  browser_page() {
    frame = zt_window_new(HWND_DESKTOP, "Choose", FCF_TITLEBAR);
    HWND v = zt_box_new(BOXVERT, 0);
    zt_box_pack_start(frame, v, 100, 100, 1, 1, 0);
    container = zt_container_new(300);
    entry = zt_entryfield_new("", 301);
    drives = zt_combobox_new("", 302);
    zt_box_pack_start(v, container, 300, 200, 1, 1, 2);
    zt_box_pack_start(v, entry, 300, 30, 1, 0, 2);
    zt_box_pack_start(v, drives, 300, 100, 1, 0, 2);
    zt_window_set_usize(frame, 400, 400);
    zt_window_show(frame);
    dir_container = container;
    path_entry = entry;
    drive_list = drives;
  }
  ~browser_page() {
    // The check skips a frame that is already gone. Destroying the frame takes its child controls
    // with it.
    if (WinIsWindow(0, frame)) zt_window_destroy(frame);
  }
  // A copy would hold the same frame handle, and its destructor would destroy the window under the
  // first owner.
  browser_page(const browser_page&) = delete;
  browser_page& operator=(const browser_page&) = delete;

  // Reads the field as it is at this moment, so a change still waiting in a queue is not seen
  // until pump() has run.
  std::string proposal() const { return os2test::entry_text(entry); }

  HWND frame = 0, container = 0, entry = 0, drives = 0;
};

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_install_state();
    installer_header = installer_header_record{};
    installer_header.title = "My Title";
    // The drive of this path is dropped when a proposal is made and the rest goes below
    // browse_dir: with D:\APPS\TOOLS chosen, the field shows D:\APPS\TOOLS\PROGRAMS\TOOL.
    installer_header.default_path = "C:\\PROGRAMS\\TOOL";
  }
  void TearDown() override {
    reset_install_state();
    installer_header = installer_header_record{};
  }
};

// Enter on a record, as the user does it, and the queues served.
bool open(HWND container, const char* name) {
  // The result tells only whether the record was there to enter. The pump that follows delivers
  // the resulting messages, so callers can check browse_dir and the entry field at once.
  const bool found = os2test::enter_record(container, name);
  pump();
  return found;
}

TEST_F(Browser, EnterAndGoUpProposeThePathBelowTheChoice) {
  // Declared before the page so that it is destroyed after it: the page's destructor still makes
  // window calls.
  os2test::machine machine(drives("CD"));
  ASSERT_EQ(crt::mkdir("D:\\APPS"), 0);
  ASSERT_EQ(crt::mkdir("D:\\APPS\\TOOLS"), 0);
  write_file("D:\\APPS\\notes.txt", "a file, never listed");
  browser_page page;
  // dir_browser_list takes no path. It lists whatever browse_dir holds, so this has to be set
  // first.
  installer_copy_text(browse_dir, installer_path_capacity, "D:\\APPS");
  dir_browser_setup(page.container);
  dir_browser_list(page.container);

  EXPECT_FALSE(open(page.container, "notes.txt"));
  ASSERT_TRUE(open(page.container, "TOOLS"));
  EXPECT_STREQ(browse_dir, "D:\\APPS\\TOOLS");
  EXPECT_EQ(page.proposal(), "D:\\APPS\\TOOLS\\PROGRAMS\\TOOL");
  ASSERT_TRUE(open(page.container, ".."));
  EXPECT_STREQ(browse_dir, "D:\\APPS");
  ASSERT_TRUE(open(page.container, ".."));
  // A root keeps its backslash while D:\APPS has none at the end, and the proposal still has
  // exactly one between the parts.
  EXPECT_STREQ(browse_dir, "D:\\");
  EXPECT_EQ(page.proposal(), "D:\\PROGRAMS\\TOOL");
  EXPECT_FALSE(open(page.container, ".."));  // a root lists no ".."
  // Without a ".." record there is nothing for enter_record to act on, so the handler is called
  // directly.
  dir_browser_enter(page.container, "..", nullptr);
  EXPECT_STREQ(browse_dir, "D:\\");  // and going up stays there
  ASSERT_TRUE(open(page.container, "APPS"));
  EXPECT_STREQ(browse_dir, "D:\\APPS");
}

TEST_F(Browser, ChoosingADriveListsItsRoot) {
  os2test::machine machine(drives("CDE"));
  ASSERT_EQ(crt::mkdir("E:\\APPS"), 0);
  browser_page page;
  dir_browser_setup(page.container);
  dir_browser_list(page.container);
  drive_numbers[0] = 3;
  drive_numbers[1] = 5;
  zt_listbox_append(page.drives, "Drive C: 10 megabytes free.");
  zt_listbox_append(page.drives, "Drive E: 20 megabytes free.");
  // The page is wired by hand here; without this connection the choice would not reach
  // dir_browser_drive.
  zt_signal_connect(page.drives, "item-select", dir_browser_drive, nullptr);

  ASSERT_TRUE(os2test::select_item(page.drives, "Drive E: 20 megabytes free."));
  pump();
  EXPECT_STREQ(browse_dir, "E:\\");
  EXPECT_EQ(page.proposal(), "E:\\PROGRAMS\\TOOL");
  ASSERT_TRUE(open(page.container, "APPS"));
  EXPECT_EQ(page.proposal(), "E:\\APPS\\PROGRAMS\\TOOL");
}

TEST_F(Browser, AnUnreadableDirectoryLeavesTheContainerEmpty) {
  os2test::machine machine;
  browser_page page;
  dir_browser_setup(page.container);
  installer_copy_text(browse_dir, installer_path_capacity, "C:\\OS2");
  dir_browser_list(page.container);
  // Proves that the first listing filled the container, so the failed lookup of the same name
  // below shows that the old records were removed.
  EXPECT_TRUE(os2test::enter_record(page.container, "INSTALL"));
  installer_copy_text(browse_dir, installer_path_capacity, "Q:");  // no such drive
  dir_browser_list(page.container);
  // The path is completed with its backslash although the drive cannot be read.
  EXPECT_STREQ(browse_dir, "Q:\\");
  EXPECT_FALSE(os2test::enter_record(page.container, "INSTALL"));
  EXPECT_FALSE(os2test::enter_record(page.container, ".."));
}

TEST_F(Browser, AContainerThatCannotBeSetUpIsReported) {
  os2test::machine machine;
  // Has to exist before the setup call, because it presses the button of the message box that the
  // call puts up.
  box_answerer boxes;
  HWND not_a_container = zt_text_new("text", 0);
  dir_browser_setup(not_a_container);
  EXPECT_EQ(boxes.answered(), std::vector<std::string>{"Kestrune|Error Creating Container!|OK"});
  zt_window_destroy(not_a_container);
}

TEST_F(Browser, FreeSpaceInKilobytes) {
  os2test::machine_options options = drives("CDE");
  // 5000000 KB are 5,120,000,000 bytes, more than a 32-bit byte count can hold, and 6,000,000,000
  // KB do not even fit 32 bits as kilobytes.
  options.free_kb = {{'C', 5000000}, {'D', 1023}, {'E', 6000000000ull}};
  os2test::machine machine(options);
  box_answerer boxes;
  EXPECT_EQ(drive_free_kb(3), 5000000u);  // 4 KB clusters, no wrap at 4 GB
  EXPECT_EQ(drive_free_kb(4), 1023u);
  // Wrapping would give 1705032704 here, a plausible but wrong size, so the result is held at the
  // maximum.
  EXPECT_EQ(drive_free_kb(5), 0xFFFFFFFFu);  // more than 32 bits hold: the most
  EXPECT_EQ(drive_free_kb(1), 0u);           // A: has no medium
  EXPECT_EQ(drive_free_kb(17), 0u);          // Q: does not exist
  EXPECT_EQ(drive_free_kb(0), 5000000u);     // the current drive
  EXPECT_TRUE(boxes.answered().empty());     // never a pop-up
}

// The whole chooser as a page script sets it up.
TEST_F(Browser, DriveListOfAPageScript) {
  os2test::machine_options options = drives("CD");
  // C: has 1536 * 1024 = 1572864 KB, which the list shows as 1536 megabytes. D: has nothing free
  // and gets no line, hence the count of 1 below.
  options.free_kb = {{'C', 1536 * 1024}, {'D', 0}};
  os2test::machine machine(options);
  installer_file file(header_fields{},
                      {pack("scripts", {{"browse.cmd",
                                         "call inst_setdircontainer inst_findvar('c'), inst_findvar('e'), "
                                         "inst_findvar('l')\r\nreturn 0\r\n"}})});
  installer_header.default_path = "C:\\PROGRAMS\\TOOL";
  browser_page page;
  // Window handles travel to the script as decimal text in the variables c, e and l, which
  // browse.cmd reads back with inst_findvar.
  for (const auto& [name, window] : {std::pair{"c", page.container}, {"e", page.entry}, {"l", page.drives}}) {
    const std::string handle = std::to_string(window);
    install_var_save(name, handle.c_str(), static_cast<int32_t>(handle.size()));
  }
  EXPECT_EQ(run_script("browse.cmd"), 0);
  pump();

  EXPECT_EQ(LONGFROMMR(WinSendMsg(page.drives, LM_QUERYITEMCOUNT, 0, 0)), 1);
  char line[64] = "";
  zt_listbox_query_text(page.drives, 0, line, sizeof line);
  EXPECT_STREQ(line, "Drive C: 1536 megabytes free.");
  EXPECT_EQ(drive_numbers[0], 3u);
  EXPECT_EQ(page.proposal(), "C:\\PROGRAMS\\TOOL");  // browse_dir's drive chosen
  // The test never lists a directory itself: finding OS2 shows that the script's one call also
  // filled the container.
  EXPECT_TRUE(os2test::enter_record(page.container, "OS2"));
}

}  // namespace
