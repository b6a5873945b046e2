// The overwrite question, the package selection and the file viewer,
// driven through the platform's test interface: buttons pressed, list items
// chosen, windows closed, by a thread that plays the user.

#include "controls.h"
#include "tests/runs/install_fixture.h"

namespace {

using namespace fixture;

// Climbs from parent to parent and returns the last window before the chain ends in 0 or in the
// handle 0x80000001. A control gives the frame it sits in, and a frame gives itself.
HWND top_level(HWND window) {
  for (;;) {
    const HWND parent = WinQueryWindow(window, QW_PARENT);
    if (parent == 0 || parent == static_cast<HWND>(0x80000001)) return window;
    window = parent;
  }
}

std::string title_of(HWND frame) {
  char* text = zt_window_get_text(WinWindowFromID(frame, FID_TITLEBAR));
  // The text is copied before it is freed, and a null result becomes an empty title.
  std::string title = text != nullptr ? text : "";
  std::free(text);
  return title;
}

SWP position_of(HWND window) {
  // Zeroed first, so a failed query gives a size of 0 by 0 rather than stray values.
  SWP swp{};
  WinQueryWindowPos(window, &swp);
  return swp;
}

// The visible window of that class and text inside frame, or 0.
HWND find_in(HWND frame, const char* class_name, const char* text) {
  // The search covers all windows, and several dialogs can have an "Ok" or a "Yes". Comparing the
  // top-level window keeps the match to the one frame. A null class name or text matches any.
  for (HWND w : os2test::find_windows(class_name, text)) {
    if (top_level(w) == frame) return w;
  }
  return 0;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_install_state();
    installer_header = installer_header_record{};
    installer_header.title = "My Title";
  }
  void TearDown() override {
    reset_install_state();
    // An overwrite_preset of "no" left behind would make a later question answer itself without a
    // window.
    installer_header = installer_header_record{};
  }
};

// ---------------------------------------------------------------------------
// Overwrite question

struct asked {
  // Written by the worker and polled by the GUI thread, hence atomic. -1 means not answered yet,
  // so no ask_ value may be -1.
  std::atomic<int> answer{-1};
};

void* ask_on_worker(void* argument) {
  // Stored only after installer_ask has returned. The caller keeps the struct on its stack and
  // must not leave its scope before the answer is in.
  static_cast<asked*>(argument)->answer =
      installer_ask("File \"%s%s\" has a newer modification time. Overwrite?", "C:\\APP\\", "a.txt");
  return nullptr;
}

// A preset of "no" means that no question is put: the answer is ask_all, not ask_no, whatever the
// letter case. Nobody plays the user here, so a question that did open would never be answered.
TEST_F(Dialogs, OverwritePresetNoAnswersAllWithoutAWindow) {
  for (const char* preset : {"no", "No", "NO"}) {
    installer_header.overwrite_preset = preset;
    const size_t windows = os2test::find_windows(nullptr, nullptr).size();
    EXPECT_EQ(installer_ask("File \"%s\" has a newer modification time. Overwrite?", "x"), ask_all) << preset;
    EXPECT_EQ(os2test::find_windows(nullptr, nullptr).size(), windows);
  }
}

TEST_F(Dialogs, OverwriteQuestionOnTheWorkerThread) {
  const std::pair<const char*, int> buttons[] = {
      {"Yes", ask_yes}, {"No", ask_no}, {"All", ask_all}, {"Cancel", ask_cancel}};
  for (const auto& [button, answer] : buttons) {
    asked a;
    ASSERT_NE(zt_thread_new(ask_on_worker, &a, 32768), -1);
    HWND yes = 0;
    // The worker waits inside the question while this thread serves the windows, so every wait
    // here has to go on pumping.
    ASSERT_TRUE(pump_until([&] { return (yes = os2test::find_window("#3", "Yes")) != 0; }));
    const HWND frame = top_level(yes);
    EXPECT_EQ(title_of(frame), "My Title");
    EXPECT_EQ(position_of(frame).cx, 340);
    EXPECT_EQ(position_of(frame).cy, 150);
    EXPECT_EQ(WinWindowFromID(frame, FID_SYSMENU), HWND{0});  // only the buttons end it
    EXPECT_NE(find_in(frame, nullptr, "File \"C:\\APP\\a.txt\" has a newer modification time. Overwrite?"), HWND{0});
    // Left to right with their ids ("Cancel" shares the id of "No").
    LONG x = -1;
    const std::pair<const char*, USHORT> row[] = {{"Yes", 1001}, {"No", 1002}, {"All", 1003}, {"Cancel", 1002}};
    for (const auto& [text, id] : row) {
      const HWND b = find_in(frame, "#3", text);
      ASSERT_NE(b, HWND{0}) << text;
      EXPECT_EQ(WinQueryWindowUShort(b, QWS_ID), id) << text;
      // Each button must lie strictly to the right of the one before. The start value of -1 lets
      // the first one stand at 0.
      EXPECT_GT(position_of(b).x, x) << text;
      x = position_of(b).x;
    }
    // Picked by its text, since the id 1002 fits both "No" and "Cancel".
    const HWND target = find_in(frame, "#3", button);
    std::thread user([target] { EXPECT_TRUE(press_soon(target)); });
    // Pumping comes before the join: the press needs this thread's message loop, and joining first
    // could leave both threads waiting.
    EXPECT_TRUE(pump_until([&] { return a.answer != -1; }));
    user.join();
    EXPECT_EQ(a.answer.load(), answer) << button;
    // The next round looks for a "Yes" button anywhere, so the old frame must be gone or its
    // button could be found again.
    EXPECT_TRUE(pump_until([&] { return !WinIsWindow(0, frame); }));
  }
}

TEST_F(Dialogs, OverwriteQuestionOnTheGuiThread) {
  // A single-member run asks on the GUI thread: the question's own loop runs there.
  std::thread user([] {
    HWND no = os2test::wait_for_window("#3", "No", 10000);
    EXPECT_NE(no, HWND{0});
    EXPECT_TRUE(press_soon(no));
  });
  // Does not return until the question is answered, so the thread that presses the button has to
  // be running already.
  EXPECT_EQ(installer_ask("File \"%s\" has a newer modification time. Overwrite?", "C:\\x"), ask_no);
  user.join();
}

// The question's text breaks into lines inside its 311 x 40 box: however
// the path breaks, "Overwrite?" is on a line that shows, and a path as wide
// as the box is whole on one line.
TEST_F(Dialogs, OverwriteQuestionShowsOverwriteWhateverThePath) {
  for (const char* path : {"D:\\STARTER\\README.TXT", "C:\\PROGRAMS\\SKYLINE\\DOCS\\EXAMPLES\\README.TXT",
                           "C:\\PROGRAMS\\SKYLINE\\DOCUMENTATION\\EXAMPLES\\LONGNAMES\\README.TXT"}) {
    SCOPED_TRACE(path);
    const std::string question = std::string("File \"") + path + "\" has a newer modification time. Overwrite?";
    std::thread user([&] {
      HWND yes = os2test::wait_for_window("#3", "Yes", 10000);
      // The box is pressed whatever is found: a failed check must not leave
      // the question waiting for ever.
      struct press_at_end {
        HWND& button;
        ~press_at_end() { EXPECT_TRUE(press_soon(button)); }
      } press{yes};
      HWND text = 0;
      for (int i = 0; i < 1000 && (text = find_in(top_level(yes), "#5", question.c_str())) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_NE(text, HWND{0});
      for (int i = 0; i < 1000 && position_of(text).cx != 311; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(position_of(text).cx, 311);
      EXPECT_EQ(position_of(text).cy, 40);
      const ULONG style = WinQueryWindowULong(text, QWL_STYLE);
      EXPECT_EQ(style & (DT_VCENTER | DT_WORDBREAK), ULONG(DT_VCENTER | DT_WORDBREAK));
      // The lines as the static draws them, centred in the box.
      const pm::font font = pm::window_font(text);
      const pm::font_metrics m = pm::metrics(font);
      std::vector<std::string> lines = pm::wrap_text(font, question, 311, pm::long_words::whole);
      const LONG bottom = (40 - m.height * LONG(lines.size())) / 2;
      EXPECT_GE(bottom + m.descent, 0) << "the last line's baseline is below the box";
      EXPECT_NE(lines.back().find("Overwrite?"), std::string::npos);
      const std::string quoted = std::string("\"") + path + "\"";
      if (pm::text_width(font, quoted.c_str(), LONG(quoted.size())) <= 311) {
        bool whole = false;
        for (const std::string& l : lines) whole = whole || l.find(quoted) != std::string::npos;
        EXPECT_TRUE(whole) << "the path is broken";
      }
    });
    EXPECT_EQ(installer_ask("File \"%s\" has a newer modification time. Overwrite?", path), ask_yes);
    user.join();
  }
}

// ---------------------------------------------------------------------------
// Package selection

struct selection_case {
  const char* name;
  std::vector<int> before;         // selected of packages 1..3, and any_selected
  std::vector<std::string> steps;  // "+item" selects, "-item" deselects, anything else is a button
  // In the cases below 0 follows "Ok" and 1 follows "Cancel".
  int result;
  // Laid out like before: three packages, then any_selected.
  std::vector<int> after;
};
// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const selection_case& c, std::ostream* os) { *os << c.name; }

class PackageSelection : public ::testing::TestWithParam<selection_case> {
 protected:
  void SetUp() override { reset_install_state(); }
  void TearDown() override { reset_install_state(); }
};

TEST_P(PackageSelection, OkCancelAndTheSelectButtons) {
  const selection_case& c = GetParam();
  installer_header = installer_header_record{};
  installer_header.archive_count = 4;
  installer_header.package_name_count = 4;
  const char* names[] = {"scripts", "Base", "Extras", "Docs"};
  for (int n = 0; n < 4; ++n) installer_header.package_names[n] = names[n];
  for (int i = 0; i < 3; ++i) selected[i] = c.before[static_cast<size_t>(i)];
  any_selected = c.before[3];

  std::thread user([&c] {
    const HWND list = os2test::wait_for_window("#7", nullptr, 10000);
    ASSERT_NE(list, HWND{0});
    const HWND frame = top_level(list);
    EXPECT_EQ(title_of(frame), "Package Selection");
    EXPECT_EQ(position_of(frame).cx, 450);
    EXPECT_EQ(position_of(frame).cy, 350);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)), 3);
    char line[32];
    zt_listbox_query_text(list, 2, line, sizeof line);
    EXPECT_STREQ(line, "Docs");
    // Holds even when before has packages selected. That is why the case OkWithNothingChosen goes
    // from 1, 1, 1, 1 to all zeros.
    EXPECT_EQ(zt_listbox_next_selected(list, -1), -1);  // no line starts selected
    for (const std::string& step : c.steps) {
      // The first character decides the action and is skipped in the item's name: "+Docs" selects
      // "Docs". A button's text must not begin with either sign.
      if (step[0] == '+') {
        EXPECT_TRUE(os2test::select_item(list, step.c_str() + 1)) << step;
      } else if (step[0] == '-') {
        EXPECT_TRUE(os2test::deselect_item(list, step.c_str() + 1)) << step;
      } else {
        EXPECT_TRUE(press_soon(find_in(frame, "#3", step.c_str()))) << step;
      }
    }
  });
  // Runs the dialog on this thread until a button ends it, while the user thread started above
  // works through the steps.
  const int result = package_selection();
  user.join();

  EXPECT_EQ(result, c.result);
  EXPECT_EQ((std::vector<int>{selected[0], selected[1], selected[2], any_selected}), c.after);
  EXPECT_EQ(os2test::find_window("#7", nullptr), HWND{0});  // the dialog is gone
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageSelection,
    ::testing::Values(selection_case{"LinesZeroAndTwo", {0, 0, 0, 0}, {"+Base", "+Docs", "Ok"}, 0, {1, 0, 1, 1}},
                      selection_case{"OkWithNothingChosen", {1, 1, 1, 1}, {"Ok"}, 0, {0, 0, 0, 0}},
                      selection_case{"CancelKeepsTheEarlierChoice", {0, 1, 0, 1}, {"+Base", "Cancel"}, 1, {0, 1, 0, 1}},
                      selection_case{"SelectAll", {0, 0, 0, 0}, {"Select All", "Ok"}, 0, {1, 1, 1, 1}},
                      selection_case{
                          "SelectNone", {0, 0, 0, 0}, {"+Base", "Select All", "Select None", "Ok"}, 0, {0, 0, 0, 0}},
                      selection_case{"Deselect", {0, 0, 0, 0}, {"+Base", "+Extras", "-Base", "Ok"}, 0, {0, 1, 0, 1}}),
    [](const ::testing::TestParamInfo<selection_case>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// File viewer

// Dispatches what is waiting; true when a WM_QUIT came through.
bool pump_saw_quit() {
  bool quit = false;
  QMSG qmsg;
  // WinPeekMsg returns at once when nothing waits and, unlike WinGetMsg, does not signal WM_QUIT
  // by its result. The loop therefore drains the whole queue and can report a quit found on the
  // way.
  while (WinPeekMsg(0, &qmsg, 0, 0, 0, PM_REMOVE)) {
    if (qmsg.msg == WM_QUIT) quit = true;
    WinDispatchMsg(0, &qmsg);
  }
  return quit;
}

TEST_F(Dialogs, FileViewersShowTheirMemberUntilClosed) {
  os2test::machine machine;
  const std::string readme = "Line one\r\nLine two\r\n";  // the editor keeps lines, not CR LF
  // The member is stored as README.TXT but asked for as readme.txt: the lookup ignores case, and
  // the title shows the name as it was asked for.
  installer_file file(header_fields{}, {pack("scripts", {{"page1.cmd", "x"}, {"README.TXT", readme}})});

  // Returns with its window still open, so a second viewer can be started from the same thread.
  // The pumps below serve both.
  file_viewer("readme.txt");
  file_viewer("missing.txt");  // several at once; a missing member leaves it empty
  EXPECT_FALSE(pump_saw_quit());
  std::vector<HWND> frames;
  for (HWND mle : os2test::find_windows("#10", nullptr)) frames.push_back(top_level(mle));
  ASSERT_EQ(frames.size(), 2u);
  // The order in which the windows are found is not relied on; the title tells the two frames
  // apart.
  const HWND shown = title_of(frames[0]) == "readme.txt" ? frames[0] : frames[1];
  const HWND empty = shown == frames[0] ? frames[1] : frames[0];
  EXPECT_EQ(title_of(empty), "missing.txt");
  EXPECT_EQ(position_of(shown).cx, 600);
  EXPECT_EQ(position_of(shown).cy, 400);
  EXPECT_EQ(os2test::entry_text(find_in(shown, "#10", nullptr)), "Line one\nLine two\n");
  EXPECT_EQ(os2test::entry_text(find_in(empty, "#10", nullptr)), "");

  // The viewer shown last is on top: its Ok closes it alone.
  const HWND ok = find_in(empty, "#3", "Ok");
  std::thread user([ok] { EXPECT_TRUE(press_soon(ok)); });
  EXPECT_TRUE(pump_until([&] { return !WinIsWindow(0, empty); }));
  user.join();
  EXPECT_TRUE(WinIsWindow(0, shown));

  // Closing a viewer's frame closes that viewer, not the installer.
  WinPostMsg(shown, WM_CLOSE, 0, 0);
  // The default handling of WM_CLOSE posts WM_QUIT, which would end the message loop of the whole
  // program. This call also dispatches the posted close, so it must come before the check that the
  // frame is gone.
  EXPECT_FALSE(pump_saw_quit());
  EXPECT_FALSE(WinIsWindow(0, shown));
}

}  // namespace
