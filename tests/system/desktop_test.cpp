// Desktop objects from the header's object fields.
#include <wps_objects.h>

#include "system/system.h"
#include "system_fixture.h"

namespace {

using strings = std::vector<std::string>;

// Every test starts with C:\APP\README.TXT in place, as a target for shadows, and with the log
// open; a test that reads the log closes it first.
class desktop : public system_test {
 protected:
  void SetUp() override {
    system_test::SetUp();
    ASSERT_EQ(crt::mkdir("C:\\APP"), 0);
    write_file("C:\\APP\\README.TXT", "read me");
    ASSERT_EQ(install_log_open(), 0);
  }

  static const wps::object* by_title(const std::vector<wps::object>& objects, const char* title) {
    for (const auto& o : objects)
      if (o.title == title) return &o;
    return nullptr;
  }
};

TEST_F(desktop, folder_program_and_shadow) {
  // A folder entry is six items: package, title, icon, location, object id and setup string.
  // Programs put the program's path before the icon; shadows give title, target, location and id.
  installer_header.folders = "1,My App,,<WP_DESKTOP>,<MYAPP_FOLDER>,";
  installer_header.programs = "1,Tool,%INSTALLPATH%\\TOOL.EXE,,<MYAPP_FOLDER>,<MYAPP_TOOL>,";
  installer_header.shadows = "1,Read me,C:\\APP\\README.TXT,<WP_DESKTOP>,,";
  select({1});
  desktop_create_objects();
  install_log_close();

  auto objects = wps::list_objects();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].class_name, "WPFolder");
  EXPECT_EQ(objects[0].title, "My App");
  EXPECT_EQ(objects[0].location, "<WP_DESKTOP>");
  // The folder's separator before OBJECTID is written even with no icon, hence the leading ";". A
  // program leaves out the separators of empty items, and a shadow ends each item with one.
  EXPECT_EQ(objects[0].setup, ";OBJECTID=<MYAPP_FOLDER>");
  EXPECT_EQ(objects[1].class_name, "WPProgram");
  EXPECT_EQ(objects[1].setup, "EXENAME=C:\\APP\\TOOL.EXE;OBJECTID=<MYAPP_TOOL>");
  EXPECT_EQ(objects[1].location, "<MYAPP_FOLDER>");
  EXPECT_EQ(objects[2].class_name, "WPShadow");
  EXPECT_EQ(objects[2].setup, "SHADOWID=C:\\APP\\README.TXT;");
  EXPECT_EQ(log_lines(), (strings{
                             "<WPSFolderAdd>,My App,,<WP_DESKTOP>,<MYAPP_FOLDER>,",
                             "<WPSProgramAdd>,Tool,C:\\APP\\TOOL.EXE,,<MYAPP_FOLDER>,<MYAPP_TOOL>,",
                             "<WPSShadowAdd>,Read me,C:\\APP\\README.TXT,<WP_DESKTOP>,",
                         }));
}

TEST_F(desktop, setup_strings_of_every_item) {
  installer_header.folders = "1,F,C:\\APP\\F.ICO,<WP_DESKTOP>,<F>,NODELETE=YES";
  installer_header.programs = "1,P,C:\\APP\\P.EXE,C:\\APP\\P.ICO,<F>,<P>,STARTUPDIR=C:\\APP,1,Q,C:\\APP\\Q.EXE,,<F>,,";
  installer_header.shadows = "1,S,<P>,<F>,<S>";
  // Entries of this field carry their own class after the title. Data has no id, so its setup is
  // just ICONFILE=D.ICO with no separator.
  installer_header.objects = "1,Site,WPUrl,<F>,<U>,URL=http://example.org,1,Data,WPDataFile,<F>,,ICONFILE=D.ICO";
  select({1});
  desktop_create_objects();
  auto objects = wps::list_objects();
  struct {
    const char* title;
    const char* setup;
  } expected[] = {
      {"F", "ICONFILE=C:\\APP\\F.ICO;OBJECTID=<F>;NODELETE=YES"},
      {"P", "EXENAME=C:\\APP\\P.EXE;ICONFILE=C:\\APP\\P.ICO;OBJECTID=<P>;STARTUPDIR=C:\\APP"},
      {"Q", "EXENAME=C:\\APP\\Q.EXE"},
      {"S", "SHADOWID=<P>;OBJECTID=<S>;"},
      {"Site", "OBJECTID=<U>;URL=http://example.org"},
      {"Data", "ICONFILE=D.ICO"},
  };
  ASSERT_EQ(objects.size(), std::size(expected));
  // Matching is by position, so the order is checked too: folders, programs, shadows, then the
  // other objects, each field in its own order.
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i].title, expected[i].title);
    EXPECT_EQ(objects[i].setup, expected[i].setup) << expected[i].title;
  }
}

// Setup strings past the 200- and 400-byte buffers are kept whole.
TEST_F(desktop, long_setup_strings_not_cut) {
  // The icon path is 311 characters and the shadow id 422, and the folder's X= item alone is 252,
  // so each setup string outgrows its buffer size.
  std::string icon = "C:\\APP\\" + std::string(300, 'i') + ".ICO";
  std::string shadow_id = "<" + std::string(420, 's') + ">";
  installer_header.folders = "1,F,," + std::string("<WP_DESKTOP>,<F>,") + "X=" + std::string(250, 'x');
  installer_header.programs = "1,P,C:\\APP\\P.EXE," + icon + ",<F>,,";
  installer_header.shadows = "1,S,C:\\APP\\README.TXT,<F>," + shadow_id;
  select({1});
  desktop_create_objects();
  auto objects = wps::list_objects();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].key("X"), std::string(250, 'x'));
  EXPECT_EQ(objects[1].key("ICONFILE"), icon);
  EXPECT_EQ(objects[2].setup, "SHADOWID=C:\\APP\\README.TXT;OBJECTID=" + shadow_id + ";");
}

// Missing items count as empty; a failed creation is logged all the same;
// an empty class creates nothing and is logged.
TEST_F(desktop, missing_items_and_failed_creations) {
  // Link lacks only id and setup and is created; Nothing has an empty class; Lost ends after its
  // class, so its location is empty and the creation fails. The log has a line for each of the
  // three, while the desktop gets only Link.
  installer_header.objects = "1,Link,WPUrl,<WP_DESKTOP>,,,1,Nothing,,<WP_DESKTOP>,,,1,Lost,WPUrl";
  select({1});
  desktop_create_objects();
  install_log_close();
  auto objects = wps::list_objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].title, "Link");
  EXPECT_EQ(objects[0].class_name, "WPUrl");
  EXPECT_EQ(objects[0].setup, "");
  EXPECT_EQ(log_lines(), (strings{"<WPSObjectAdd>,Link,WPUrl,<WP_DESKTOP>,,", "<WPSObjectAdd>,Nothing,,<WP_DESKTOP>,,",
                                  "<WPSObjectAdd>,Lost,WPUrl,,,"}));
}

TEST_F(desktop, unselected_and_out_of_range_packages) {
  // 0 and 20 are out of range and 3 is not selected; " 2" counts as 2 despite the blank. Skipped
  // entries still use up their six items, or Two would be read from the wrong place.
  installer_header.folders =
      "0,Zero,,<WP_DESKTOP>,,,20,Twenty,,<WP_DESKTOP>,,,3,Three,,<WP_DESKTOP>,,,"
      " 2,Two,,<WP_DESKTOP>,,,,";
  installer_header.shadows = "3,S,C:\\APP\\README.TXT,<WP_DESKTOP>,";
  select({2});
  desktop_create_objects();
  install_log_close();
  auto objects = wps::list_objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].title, "Two");
  EXPECT_EQ(log_lines(), strings{"<WPSFolderAdd>,Two,,<WP_DESKTOP>,,"});
}

// Expansion comes before splitting: a macro value holding "," shifts the items.
TEST_F(desktop, macro_expanded_before_split) {
  // The field becomes "1,Left,Right,,<WP_DESKTOP>,<X>,", so Left is the title, Right the icon, the
  // location is empty, <WP_DESKTOP> is the id and <X> the setup string.
  installer_copy_text(user_path, installer_path_capacity, "Left,Right");
  installer_header.folders = "1,%USERPATH%,,<WP_DESKTOP>,<X>,";
  select({1});
  desktop_create_objects();
  install_log_close();
  EXPECT_EQ(log_lines(), strings{"<WPSFolderAdd>,Left,Right,,<WP_DESKTOP>,<X>"});
  EXPECT_TRUE(wps::list_objects().empty());  // the location became the object id
}

TEST_F(desktop, second_run_updates_objects) {
  installer_header.folders = "1,My App,,<WP_DESKTOP>,<MYAPP_FOLDER>,";
  installer_header.programs = "1,Tool,C:\\APP\\TOOL.EXE,,<MYAPP_FOLDER>,<MYAPP_TOOL>,";
  select({1});
  desktop_create_objects();
  auto first = wps::list_objects();
  // The object ids stay the same while the title and program change, so the objects must be
  // updated in place; equal handles and an unchanged count show that no new ones were made.
  installer_header.programs = "1,Tool 2,C:\\APP\\TOOL2.EXE,,<MYAPP_FOLDER>,<MYAPP_TOOL>,";
  desktop_create_objects();
  auto second = wps::list_objects();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].handle, first[0].handle);
  EXPECT_EQ(second[1].handle, first[1].handle);
  EXPECT_EQ(second[1].title, "Tool 2");
  EXPECT_EQ(second[1].key("EXENAME"), "C:\\APP\\TOOL2.EXE");
}

}  // namespace
