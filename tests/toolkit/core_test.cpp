// Toolkit core: signal names and matching, dispatch rules, the posted
// click, bubble help, modal waits, message boxes, calls from another
// thread and the tear-down of a window tree.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "box_answerer.h"
#include "helpers.h"

namespace {

// The tests send, post or simulate input, pump the test thread's queue and compare what the
// handlers recorded with what should have arrived. A handler's data pointer is usually a local
// record of the test, and the same pointer serves as the key by which a connection can be dropped.
// Since a modal wait blocks the test body, whatever ends it is queued or handed to another thread
// before the wait starts. The thread tests keep the GUI thread dispatching until the worker
// reports its end through an atomic flag.
struct calls {
  std::vector<std::string> names;
  std::vector<HWND> windows;
  std::vector<int> values;
};

// Returns 1, unlike the other recorders, so that a test can show that a non-zero result does not
// hold back the default processing.
int record_plain(HWND window, void* data) {
  auto* c = static_cast<calls*>(data);
  c->names.push_back("plain");
  c->windows.push_back(window);
  return 1;
}

int record_other(HWND window, void* data) {
  auto* c = static_cast<calls*>(data);
  c->names.push_back("other");
  c->windows.push_back(window);
  return 0;
}

// Width goes in before height, so the latest size is always the last two entries of values.
int record_size(HWND window, int width, int height, void* data) {
  auto* c = static_cast<calls*>(data);
  c->names.push_back("size");
  c->windows.push_back(window);
  c->values.push_back(width);
  c->values.push_back(height);
  return 0;
}

int record_index(HWND window, int index, void* data) {
  auto* c = static_cast<calls*>(data);
  c->names.push_back("item");
  c->windows.push_back(window);
  c->values.push_back(index);
  return 0;
}

// How long a test waits for another thread's event at most: the loops end
// as soon as it comes, so only a fault waits this long.
std::chrono::steady_clock::time_point deadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }

// Walks the toolkit's list under its lock, because a worker may be connecting or disconnecting
// meanwhile. The lock is a plain std::mutex, so a caller must not already hold it. The window is
// only compared, never used, so the handle of a destroyed window may be passed too.
size_t handlers_of(HWND window) {
  std::lock_guard<std::mutex> guard(zt::state.lock);
  size_t n = 0;
  for (const zt_signal_handler* r = zt::state.head; r != nullptr; r = r->next) n += r->window == window;
  return n;
}

// A shown window with one push button.
struct button_window {
  tk::window w;
  HWND button;
  // The button is packed before the window is sized and shown, so it already has its place when a
  // test presses it.
  explicit button_window(const char* text = "Press") {
    button = zt_button_new(text, 1001);
    zt_box_pack_start(w.client, button, 80, 30, 0, 0, 5);
    w.size_client(200, 100);
    zt_window_show(w.frame);
  }
  // The press only queues the click; the handler runs inside the pump. A failed ASSERT leaves this
  // method but not the calling test.
  void click() {
    ASSERT_TRUE(os2test::press(button));
    tk::pump();
  }
};

TEST(Signals, LookupIgnoresCaseAndUnknownNamesMapToZero) {
  EXPECT_EQ(zt_signal_lookup("clicked"), 32u);
  EXPECT_EQ(zt_signal_lookup("CLICKED"), 32u);
  EXPECT_EQ(zt_signal_lookup("Item-Select"), 1u);
  EXPECT_EQ(zt_signal_lookup("configure_event"), 7u);
  EXPECT_EQ(zt_signal_lookup("key_press_event"), 122u);
  EXPECT_EQ(zt_signal_lookup("delete_event"), 41u);
  EXPECT_EQ(zt_signal_lookup("container-select"), 106u);
  EXPECT_EQ(zt_signal_lookup("container-context"), 119u);
  // The whole name has to match, apart from case: a shortened name or one with a trailing blank
  // gives 0, as an absent name does.
  EXPECT_EQ(zt_signal_lookup("click"), 0u);
  EXPECT_EQ(zt_signal_lookup("clicked "), 0u);
  EXPECT_EQ(zt_signal_lookup(nullptr), 0u);
}

TEST(Signals, ConnectIgnoresUnusableArguments) {
  button_window bw;
  calls c;
  // Each of these four calls spoils one argument: an unknown name, no name, no window, no handler.
  zt_signal_connect(bw.button, "click", record_plain, &c);
  zt_signal_connect(bw.button, nullptr, record_plain, &c);
  zt_signal_connect(0, "clicked", record_plain, &c);
  // The cast names the handler's type, because a bare nullptr cannot tell one handler shape from
  // another.
  zt_signal_connect(bw.button, "clicked", static_cast<zt_plain_handler>(nullptr), &c);
  EXPECT_EQ(handlers_of(bw.button), 0u);
  bw.click();
  EXPECT_TRUE(c.names.empty());
}

TEST(Signals, UpperCaseClickedRunsAfterTheButtonsOwnClick) {
  button_window bw;
  calls c;
  zt_signal_connect(bw.button, "CLICKED", record_plain, &c);
  bw.click();
  // Has to stop the test on a mismatch, since the next line reads windows[0].
  ASSERT_EQ(c.names, std::vector<std::string>{"plain"});
  EXPECT_EQ(c.windows[0], bw.button);
  // Enter and Space click too.
  WinSetFocus(HWND_DESKTOP, bw.button);
  os2test::key("Enter");
  tk::pump();
  os2test::key("Space");
  tk::pump();
  // One call each for the mouse, Enter and Space. Counting a key's release as well would give more
  // than 3.
  EXPECT_EQ(c.names.size(), 3u);
}

TEST(Signals, FirstOfTwoHandlersWinsUntilDisconnected) {
  button_window bw;
  calls c;
  // Both records carry the same data pointer, so a single disconnect by data has to remove the two
  // of them.
  calls* both = &c;
  zt_signal_connect(bw.button, "clicked", record_plain, both);
  zt_signal_connect(bw.button, "clicked", record_other, both);
  bw.click();
  bw.click();
  EXPECT_EQ(c.names, (std::vector<std::string>{"plain", "plain"}));
  calls d;
  // This record comes third in connection order. It gets its turn only when the two before it are
  // gone, which is why the next click adds "other" to d and leaves c at two entries.
  zt_signal_connect(bw.button, "clicked", record_other, &d);
  zt_signal_disconnect_by_data(bw.button, both);
  bw.click();
  EXPECT_EQ(c.names.size(), 2u);
  EXPECT_EQ(d.names, std::vector<std::string>{"other"});
  // Removal by name ignores case just as connecting does.
  zt_signal_disconnect_by_name(bw.button, "CLICKED");
  EXPECT_EQ(handlers_of(bw.button), 0u);
}

TEST(Signals, PostedClickWhoseRecordIsGoneCallsNothing) {
  button_window bw;
  calls c;
  zt_signal_connect(bw.button, "clicked", record_plain, &c);
  // Uses press and not click(), which would pump the message through while the record still
  // exists.
  ASSERT_TRUE(os2test::press(bw.button));
  // The click's WM_USER is queued; the record goes before it arrives.
  zt_signal_disconnect_by_window(bw.button);
  tk::pump();
  EXPECT_TRUE(c.names.empty());
}

TEST(Signals, DeleteEventOnTheFrameAndConfigureEventOnlyOnTheClient) {
  tk::window w;
  calls on_frame, on_client;
  zt_signal_connect(w.frame, "delete_event", record_plain, &on_frame);
  // A configure_event record on the frame as well: the sizing below must leave it silent, while
  // the client's record gets the size.
  zt_signal_connect(w.frame, "configure_event", record_size, &on_frame);
  zt_signal_connect(w.client, "configure_event", record_size, &on_client);
  w.size_client(250, 120);
  EXPECT_EQ(on_frame.names, std::vector<std::string>{});
  ASSERT_FALSE(on_client.names.empty());
  // Reads the last width and height pair, whatever sizes were signalled before it.
  EXPECT_EQ(on_client.values[on_client.values.size() - 2], 250);
  EXPECT_EQ(on_client.values.back(), 120);

  // The message goes to the client, yet the record connected to the frame takes it.
  WinSendMsg(w.client, WM_CLOSE, MPVOID, MPVOID);
  ASSERT_EQ(on_frame.names, std::vector<std::string>{"plain"});
  EXPECT_EQ(on_frame.windows[0], w.frame);  // the handler gets its own window
  // Draining the queue here also keeps that message from ending a wait or loop in a later test on
  // this thread.
  tk::pump();                               // the default WM_CLOSE posted WM_QUIT
}

// A handler of one window resizes another: that window gets no signal
// dispatch for it, but is laid out all the same.
struct nested_case {
  tk::window* other;
  int resizes = 0;
};

int resize_other(HWND, int, int, void* data) {
  auto* n = static_cast<nested_case*>(data);
  ++n->resizes;
  // Every run asks for another width, 181 on the first and 182 on the second, so the final width
  // shows that the last resize was really laid out.
  n->other->size_client(180 + n->resizes, 90);
  return 0;
}

TEST(Signals, NoNestedDispatchButTheLayoutStillHappens) {
  tk::window first, second;
  HWND button = zt_button_new("B", 1);
  zt_box_pack_start(second.client, button, 50, 20, 1, 1, 0);
  calls second_calls;
  // Connected before the first window is sized, so an empty list afterwards means that the
  // dispatch was withheld, not that there was no record.
  zt_signal_connect(second.client, "configure_event", record_size, &second_calls);
  nested_case n{&second};
  zt_signal_connect(first.client, "configure_event", resize_other, &n);
  first.size_client(120, 60);
  ASSERT_GE(n.resizes, 1);
  EXPECT_TRUE(second_calls.names.empty());
  // The handler may run more than once, so the expected width follows from the number of runs.
  LONG width = 180 + n.resizes;
  // The button expands to the client's width, and scaling may add one pixel: after a single run it
  // is 181 or 182 wide.
  EXPECT_GE(tk::geometry_of(button).cx, width);
  EXPECT_LE(tk::geometry_of(button).cx, width + 1);
  // Outside a handler the second window's signal is delivered.
  second.size_client(150, 70);
  // Exactly one signal: without frame controls the client gets the requested size at once, so
  // size_client has no second, correcting call to make.
  EXPECT_EQ(second_calls.names.size(), 1u);
}

TEST(Signals, WithoutHookTheDefaultProcessingFollowsTheHandler) {
  tk::window w;
  calls c;
  // The handler returns 1; WM_CLOSE still reaches WinDefWindowProc, which
  // posts WM_QUIT.
  zt_signal_connect(w.client, "delete_event", record_plain, &c);
  WinSendMsg(w.client, WM_CLOSE, MPVOID, MPVOID);
  EXPECT_EQ(c.names.size(), 1u);
  // Reads the queue by hand to see the message numbers. The messages are removed without being
  // dispatched, so nothing is left for the next test.
  QMSG qmsg;
  bool quit = false;
  while (WinPeekMsg(zt::state.hab, &qmsg, 0, 0, 0, PM_REMOVE)) quit = quit || qmsg.msg == WM_QUIT;
  EXPECT_TRUE(quit);
}

TEST(Signals, CommandIdsMatchClickedThroughWmCommand) {
  tk::window w;
  calls c;
  // 77 is a command id, not a real window. A WM_COMMAND matches a "clicked" record whose window
  // value equals the id it carries, so 78 finds nothing and 77 finds this one.
  zt_signal_connect(static_cast<HWND>(77), "clicked", record_plain, &c);
  WinSendMsg(w.client, WM_COMMAND, MPFROMSHORT(78), MPVOID);
  EXPECT_TRUE(c.names.empty());
  WinSendMsg(w.client, WM_COMMAND, MPFROMSHORT(77), MPVOID);
  EXPECT_EQ(c.names.size(), 1u);
  // No window is ever destroyed under this value, so the record would outlive the test and keep a
  // pointer to its local c.
  zt_signal_disconnect_by_window(77);
}

TEST(Signals, ComboBoxItemSelectOnlyForAChosenItem) {
  tk::window w;
  HWND combo = zt_combobox_new("", 301);
  zt_listbox_append(combo, "Alpha");
  zt_listbox_append(combo, "Beta");
  zt_box_pack_start(w.client, combo, 120, 30, 1, 0, 2);
  w.size_client(200, 200);
  zt_window_show(w.frame);
  calls c;
  zt_signal_connect(combo, "item-select", record_index, &c);

  ASSERT_TRUE(os2test::choose_item(combo, "Beta"));
  tk::pump();
  ASSERT_EQ(c.names, std::vector<std::string>{"item"});
  EXPECT_EQ(c.windows[0], combo);
  // Items count from 0 in the order they were appended: Alpha is 0, Beta is 1.
  EXPECT_EQ(c.values[0], 1);

  // Typing changes the entry (CBN_EFCHANGE, the same code) but matches no
  // cursored item.
  WinSetFocus(HWND_DESKTOP, combo);
  os2test::type("x");
  tk::pump();
  // Shows that the key did reach the entry, so the unchanged count below is not merely lost input.
  EXPECT_EQ(tk::text_of(combo), "Betax");
  EXPECT_EQ(c.names.size(), 1u);
}

TEST(Signals, ListBoxItemSelectPassesTheCursoredIndex) {
  tk::window w;
  HWND list = zt_listbox_new(302, 0);
  for (const char* t : {"one", "two", "three"}) zt_listbox_append(list, t);
  zt_box_pack_start(w.client, list, 120, 80, 1, 1, 2);
  w.size_client(200, 200);
  zt_window_show(w.frame);
  calls c;
  zt_signal_connect(list, "item-select", record_index, &c);
  ASSERT_TRUE(os2test::choose_item(list, "three"));
  tk::pump();
  ASSERT_FALSE(c.values.empty());
  // "three" is item 2, counted from 0. Only the last index is checked; how many selections were
  // signalled on the way is left open.
  EXPECT_EQ(c.values.back(), 2);
}

// ---------------------------------------------------------------------------
// Bubble help

HWND bubble_with(const char* text) { return os2test::find_window("#5", text); }

TEST(Bubble, ShownBelowTheButtonAndReplacedByTheNext) {
  tk::window w;
  HWND with_tip = zt_button_new("One", 1);
  HWND other_tip = zt_button_new("Two", 2);
  HWND no_tip = zt_button_new("Three", 3);
  zt_button_set_bubble(with_tip, "first tip");
  zt_button_set_bubble(other_tip, "second tip");
  for (HWND b : {with_tip, other_tip, no_tip}) zt_box_pack_start(w.client, b, 60, 30, 0, 0, 4);
  w.size_client(300, 200);
  zt_window_show(w.frame);

  // A button without a tip comes first, while no bubble is up yet, so the 0 cannot be the result
  // of an earlier bubble being removed.
  WinSendMsg(no_tip, WM_MOUSEENTER, MPFROMHWND(no_tip), MPVOID);
  EXPECT_EQ(zt::state.bubble.load(), HWND{0});

  // The message is sent, not posted, so the bubble exists when the call returns and needs no pump.
  WinSendMsg(with_tip, WM_MOUSEENTER, MPFROMHWND(with_tip), MPVOID);
  HWND first = bubble_with("first tip");
  ASSERT_NE(first, HWND{0});
  EXPECT_EQ(WinQueryWindow(first, QW_PARENT), HWND_DESKTOP_WINDOW);
  // Window coordinates start at the bottom left, so this is the button's lower left corner, mapped
  // to the desktop. The bubble's top edge, y + cy, has to meet it: with the corner at height 100,
  // a bubble 20 high sits at y = 80.
  POINTL anchor = {0, 0};
  WinMapWindowPoints(with_tip, HWND_DESKTOP, &anchor, 1);
  tk::geometry g = tk::geometry_of(first);
  EXPECT_EQ(g.x, anchor.x);
  EXPECT_EQ(g.y + g.cy, anchor.y);
  // The text is measured in the bubble's own presentation space, so that the same font applies; 9
  // is the length of "first tip". The bubble is 8 larger each way: a text of 50 by 14 gives 58 by
  // 22.
  POINTL box[TXTBOX_COUNT];
  HPS hps = WinGetPS(first);
  GpiQueryTextBox(hps, 9, const_cast<PCH>("first tip"), TXTBOX_COUNT, box);
  WinReleasePS(hps);
  EXPECT_EQ(g.cx, box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x + 8);
  EXPECT_EQ(g.cy, box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y + 8);

  WinSendMsg(other_tip, WM_MOUSEENTER, MPFROMHWND(other_tip), MPVOID);
  // The old bubble must be destroyed, not just hidden, before its successor counts as the only
  // one.
  EXPECT_FALSE(WinIsWindow(0, first));
  HWND second = bubble_with("second tip");
  ASSERT_NE(second, HWND{0});
  WinSendMsg(other_tip, WM_MOUSELEAVE, MPFROMHWND(other_tip), MPVOID);
  EXPECT_FALSE(WinIsWindow(0, second));
  // The stored handle is cleared along with the window, so it never names a destroyed bubble.
  EXPECT_EQ(zt::state.bubble.load(), HWND{0});
}

// ---------------------------------------------------------------------------
// Modal waits, calls from another thread, message boxes

struct dismissal {
  zt_dialog* dialog;
  LONG value;
};

void dismiss(void* argument) {
  auto* d = static_cast<dismissal*>(argument);
  zt_dialog_dismiss(d->dialog, d->value);
}

TEST(Dialog, WaitReturnsTheDismissValue) {
  tk::window w;
  zt_dialog* dialog = zt_dialog_new(&w);
  EXPECT_EQ(dialog->data, &w);
  dismissal d{dialog, 42};
  // Carries a function and its argument in the two message parameters. It is posted so that it
  // runs inside the wait below; d may live on the stack because the wait returns only after the
  // function has read it.
  WinPostMsg(w.client, WM_USER, reinterpret_cast<MPARAM>(&dismiss), &d);
  EXPECT_EQ(zt_dialog_wait(dialog), 42);
}

TEST(Dialog, QuitEndsTheWaitWithTheValueSoFar) {
  zt_dialog* dialog = zt_dialog_new(nullptr);
  // Posted to no window, the message lands in this thread's own queue. Nobody has dismissed the
  // dialog, so the wait ends with 0.
  WinPostMsg(0, WM_QUIT, MPVOID, MPVOID);
  EXPECT_EQ(zt_dialog_wait(dialog), 0);
}

struct gui_call_case {
  zt_dialog* dialog;
  std::atomic<ULONG> ran_on{0};
};

// Stores the thread id before dismissing, because the test reads it as soon as the wait ends.
void note_thread(void* argument) {
  auto* g = static_cast<gui_call_case*>(argument);
  g->ran_on = zt_thread_id();
  zt_dialog_dismiss(g->dialog, 7);
}

// Body of the worker thread: passes note_thread to the thread that owns the window, along with the
// case that it fills.
void* call_gui(void* argument) {
  auto* pair = static_cast<std::pair<HWND, gui_call_case*>*>(argument);
  zt_gui_call(pair->first, note_thread, pair->second);
  return nullptr;
}

TEST(Dialog, GuiCallRunsOnTheGuiThreadWhileTheCallerWaits) {
  tk::window w;
  gui_call_case g{zt_dialog_new(nullptr)};
  std::pair<HWND, gui_call_case*> args{w.client, &g};
  // Must stop the test on failure: without the worker nobody would dismiss the dialog, and the
  // wait below would not end.
  ASSERT_NE(zt_thread_new(call_gui, &args, 32768), -1);
  EXPECT_EQ(zt_dialog_wait(g.dialog), 7);
  EXPECT_EQ(g.ran_on.load(), zt_thread_id());
}

// Answers the message boxes showing `part` from another thread.
testsupport::answer_rules answer(const char* part, const char* button) {
  return {{{part, button}}, testsupport::otherwise::leave, nullptr};
}

TEST(MessageBox, LongTextIsCutAt1023Characters) {
  std::string long_text(5000, 'a');
  // Replaces six of the 5000 characters, so the length stays the same. The marker stands at the
  // front, where it survives the cut and lets the answerer recognise the box.
  long_text.replace(0, 6, "marker");
  int length;
  std::string shown;
  {
    // The answerer must exist before the box opens, since the call blocks until a button is
    // pressed. The text is copied out before the answerer goes at the end of the block.
    testsupport::box_answerer a(answer("marker", "OK"));
    length = zt_messagebox("Title", "%s", long_text.c_str());
    ASSERT_EQ(a.answered().size(), 1u);
    shown = a.answered()[0].text;
  }
  // The result is the length of the text as shown, not the 5000 characters passed in.
  EXPECT_EQ(length, 1023);
  EXPECT_EQ(shown, long_text.substr(0, 1023));
  {
    testsupport::box_answerer a(answer("short 12", "OK"));
    length = zt_messagebox("Title", "short %d", 12);
  }
  // "short 12" is five letters, a blank and two digits: 8 characters after formatting.
  EXPECT_EQ(length, 8);
}

TEST(MessageBox, YesNoIsOneExactlyForYes) {
  int yes, no;
  {
    testsupport::box_answerer a(answer("Continue?", "Yes"));
    yes = zt_yesno("Title", "Continue?");
  }
  {
    testsupport::box_answerer a(answer("Continue?", "No"));
    no = zt_yesno("Title", "Continue?");
  }
  // The result is 1 or 0, not the id of the pressed button.
  EXPECT_EQ(yes, 1);
  EXPECT_EQ(no, 0);
}

// ---------------------------------------------------------------------------
// Tear-down

TEST(TearDown, DestroyingATopLevelWindowRemovesEveryHandlerInside) {
  // Allocated on the heap so that the window tree can be torn down in the middle of the test.
  auto* w = new tk::window;
  HWND box = zt_box_new(BOXVERT, 2);
  HWND button = zt_button_new("B", 1);
  HWND entry = zt_entryfield_new("e", 2);
  HWND list = zt_listbox_new(3, 0);
  // The button and the entry field sit two levels down, the list directly in the client, so the
  // clean-up has to reach nested boxes as well.
  zt_box_pack_start(w->client, box, 50, 50, 1, 1, 0);
  zt_box_pack_start(box, button, 20, 20, 0, 0, 0);
  zt_box_pack_start(box, entry, 20, 20, 0, 0, 0);
  zt_box_pack_start(w->client, list, 20, 20, 0, 0, 0);
  calls c;
  const HWND windows[] = {w->client, box, button, entry, list};
  for (HWND h : windows) zt_signal_connect(h, "clicked", record_plain, &c);
  // Gives the client a second record: all of a window's records have to go, not just the first one
  // found.
  zt_signal_connect(w->client, "configure_event", record_size, &c);
  // Never packed and so not part of the tree. Its record must survive the deletion, and it is
  // removed by hand at the end.
  HWND outside = zt_button_new("outside", 9);
  zt_signal_connect(outside, "clicked", record_plain, &c);

  // Saved because w cannot be read once it is deleted.
  HWND frame = w->frame;
  delete w;
  EXPECT_FALSE(WinIsWindow(0, frame));
  for (HWND h : windows) EXPECT_EQ(handlers_of(h), 0u) << h;
  EXPECT_EQ(handlers_of(outside), 1u);
  zt_signal_disconnect_by_window(outside);
  zt_window_destroy(outside);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The message loop and its hook

std::vector<ULONG> hooked;
// A hook has no data argument, hence the list at namespace scope, which the test clears before
// use. no_result() passes a message on to the usual path; any other value is final, and the 5
// comes back to the sender.
MRESULT swallow_close(HWND, ULONG msg, MPARAM, MPARAM) {
  if (msg != WM_CLOSE) return zt::no_result();
  hooked.push_back(msg);
  return reinterpret_cast<MRESULT>(5);
}

TEST(MainLoop, AHookResultReplacesDispatchAndDefaultProcessing) {
  tk::window w;
  calls c;
  zt_signal_connect(w.client, "delete_event", record_plain, &c);
  hooked.clear();
  WinPostMsg(w.client, WM_CLOSE, MPVOID, MPVOID);
  // Queued behind the WM_CLOSE, which is therefore handled first. The loop needs it to end,
  // because the hook keeps the default processing from posting one.
  WinPostMsg(0, WM_QUIT, MPVOID, MPVOID);
  EXPECT_EQ(zt_main(zt::state.hab, swallow_close), 0);
  EXPECT_EQ(hooked, std::vector<ULONG>{WM_CLOSE});
  EXPECT_TRUE(c.names.empty());
  // The hook stays in force after zt_main has returned, so a message sent directly gets its result
  // too.
  EXPECT_EQ(WinSendMsg(w.client, WM_CLOSE, MPVOID, MPVOID), reinterpret_cast<MRESULT>(5));
  // Without the hook again: the handler runs, and the default WM_CLOSE
  // posts the WM_QUIT that ends this loop.
  WinPostMsg(w.client, WM_CLOSE, MPVOID, MPVOID);
  EXPECT_EQ(zt_main(zt::state.hab, nullptr), 0);
  EXPECT_EQ(c.names.size(), 1u);
  // Each zt_main call sets the hook it is given, so the null one has taken swallow_close out
  // before later tests run.
  EXPECT_EQ(zt::state.hook.load(), nullptr);
}

// ---------------------------------------------------------------------------
// A question built and answered on a worker thread while the GUI thread
// keeps dispatching its own signals.

struct worker_question {
  zt_dialog* dialog = nullptr;
  HWND frame = 0;
  std::atomic<HWND> no_button{0};
  std::atomic<LONG> answer{-1};
  std::atomic<bool> finished{false};
};

// Runs on the worker from within its wait. The value 2 differs from the 0 of the other button and
// from the initial -1, so the answer shows which handler ran. Destroying the frame also removes
// the records of both buttons.
int answer_no(HWND, void* data) {
  auto* q = static_cast<worker_question*>(data);
  zt_dialog_dismiss(q->dialog, 2);
  zt_window_destroy(q->frame);
  return 0;
}

int answer_yes(HWND, void* data) {
  auto* q = static_cast<worker_question*>(data);
  zt_dialog_dismiss(q->dialog, 0);
  zt_window_destroy(q->frame);
  return 0;
}

// Everything is created on this thread, so the windows belong to its queue, and its own
// zt_dialog_wait dispatches their messages.
void* ask_on_worker(void* argument) {
  auto* q = static_cast<worker_question*>(argument);
  q->dialog = zt_dialog_new(nullptr);
  q->frame = zt_window_new(HWND_DESKTOP, "Worker question", 0x501);
  HWND row = zt_box_new(BOXHORZ, 10);
  zt_box_pack_start(q->frame, row, 140, 40, 1, 1, 0);
  HWND yes = zt_button_new("Worker Yes", 1001);
  HWND no = zt_button_new("Worker No", 1002);
  zt_box_pack_start(row, yes, 70, 30, 1, 1, 2);
  zt_box_pack_start(row, no, 70, 30, 1, 1, 2);
  zt_signal_connect(yes, "clicked", answer_yes, q);
  zt_signal_connect(no, "clicked", answer_no, q);
  zt_window_set_usize(q->frame, 340, 150);
  zt_window_set_pos(q->frame, 600, 50);  // clear of the GUI thread's window, whichever is on top
  zt_window_show(q->frame);
  // Published only after the window is shown: the test presses the button as soon as it sees this
  // handle.
  q->no_button = no;
  q->answer = zt_dialog_wait(q->dialog);
  // Set after the answer, so whoever sees it true reads the final value.
  q->finished = true;
  return nullptr;
}

TEST(Threads, WorkerQuestionWhileTheGuiThreadDispatches) {
  button_window bw("GUI button");
  calls c;
  zt_signal_connect(bw.button, "clicked", record_plain, &c);
  worker_question q;
  ASSERT_NE(zt_thread_new(ask_on_worker, &q, 32768), -1);
  // Pumps while it waits, so that the GUI thread stays responsive, and sleeps a millisecond per
  // round instead of spinning.
  for (auto end = deadline(); q.no_button == 0 && std::chrono::steady_clock::now() < end;) {
    tk::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(q.no_button.load(), HWND{0});
  os2test::wait_idle();
  bw.click();                                // the GUI thread walks the handler list...
  ASSERT_TRUE(os2test::press(q.no_button));  // ...the worker answers and tears down
  for (auto end = deadline(); !q.finished && std::chrono::steady_clock::now() < end;) {
    bw.click();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(q.finished);
  EXPECT_EQ(q.answer.load(), 2);
  EXPECT_GE(c.names.size(), 2u);
  // The button no longer exists; its handle is just the key to look for leftover records.
  EXPECT_EQ(handlers_of(q.no_button), 0u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Container and key signals

struct container_calls {
  std::vector<std::string> texts;
  std::vector<LONG> xs, ys;
};

// A null text is recorded as "(none)", because a std::string cannot be built from a null pointer.
int on_enter(HWND, const char* text, void* data) {
  static_cast<container_calls*>(data)->texts.push_back(text != nullptr ? text : "(none)");
  return 0;
}

int on_context(HWND, const char* text, int x, int y, void* data) {
  auto* c = static_cast<container_calls*>(data);
  c->texts.push_back(text != nullptr ? text : "(none)");
  c->xs.push_back(x);
  c->ys.push_back(y);
  return 0;
}

TEST(Signals, ContainerSelectAndContextPassTheRecordText) {
  tk::window w;
  HWND box = zt_box_new(BOXVERT, 4);  // the control is found inside boxes
  HWND container = zt_container_new(401);
  zt_box_pack_start(w.client, box, 200, 150, 1, 1, 0);
  zt_box_pack_start(box, container, 200, 150, 1, 1, 0);
  zt_container_setup_files(container, nullptr, nullptr, 0);
  zt_container_set_view(container, 0x8028, 16, 16);
  static const char* names[] = {"..", "TOOLS"};
  PRECORDCORE records = zt_container_alloc(container, 2);
  for (int i = 0; i < 2; ++i) {
    zt_container_set_file(container, records, i, names[i], 0);
    zt_container_set_row_title(records, i, names[i]);
  }
  zt_container_insert(container, records, 2);
  w.size_client(300, 200);
  zt_window_show(w.frame);
  container_calls c;
  zt_signal_connect(container, "container-select", on_enter, &c);
  zt_signal_connect(container, "container-context", on_context, &c);

  ASSERT_TRUE(os2test::open_record(container, "TOOLS"));
  tk::pump();
  EXPECT_EQ(c.texts, std::vector<std::string>{"TOOLS"});

  // Two different coordinates, so that swapped x and y would show.
  os2test::move_pointer(123, 234);
  // Sent to the client with the container's id, as a control's notification. The record pointer is
  // the first record, ".."; the call after it has no record and hands the handler a null text.
  WinSendMsg(w.client, WM_CONTROL, MPFROM2SHORT(401, CN_CONTEXTMENU), records);
  WinSendMsg(w.client, WM_CONTROL, MPFROM2SHORT(401, CN_CONTEXTMENU), MPVOID);
  ASSERT_EQ(c.texts.size(), 3u);
  EXPECT_EQ(c.texts[1], "..");
  EXPECT_EQ(c.texts[2], "(none)");
  // The first context call: it is entry 0 here but entry 1 of the texts, which "TOOLS" opened.
  EXPECT_EQ(c.xs[0], 123);
  EXPECT_EQ(c.ys[0], 234);
  // Another id, or a notification of another code, reaches no handler.
  WinSendMsg(w.client, WM_CONTROL, MPFROM2SHORT(402, CN_CONTEXTMENU), records);
  WinSendMsg(w.client, WM_CONTROL, MPFROM2SHORT(401, CN_EMPHASIS), records);
  EXPECT_EQ(c.texts.size(), 3u);
  zt_container_clear(container);
}

int on_key(HWND, int character, void* data) {
  static_cast<calls*>(data)->values.push_back(character);
  return 0;
}

TEST(Signals, KeyPressEventOnTheClient) {
  tk::window w;
  w.size_client(100, 100);
  zt_window_show(w.frame);
  calls c;
  zt_signal_connect(w.client, "key_press_event", on_key, &c);
  // Keys go to the window with the focus, so the client needs it before anything is typed.
  WinSetFocus(HWND_DESKTOP, w.client);
  os2test::type("a");
  tk::pump();
  ASSERT_FALSE(c.values.empty());
  EXPECT_EQ(c.values[0], 'a');
}

}  // namespace

namespace {

// The worker changes the handler list while the GUI thread walks it: it
// starts once the GUI thread has dispatched, and goes on until the GUI
// thread has walked the list many times during its changes.
struct churn {
  HWND window;
  std::atomic<int> dispatches{0};
  std::atomic<bool> done{false};
};

void* connect_and_disconnect(void* argument) {
  auto* c = static_cast<churn*>(argument);
  while (c->dispatches.load() == 0) std::this_thread::yield();
  int start = c->dispatches.load();
  int tag = 0;
  // Runs at least 300 rounds, then on until 50 more dispatches have been counted since the start.
  // The second limit ends the loop even if the GUI thread stops dispatching.
  for (int i = 0; i < 300 || (c->dispatches.load() - start < 50 && i < 1000000); ++i) {
    // The address of tag is only a key for the removal. record_plain would take it for a calls
    // record, so neither signal may ever fire on this window.
    zt_signal_connect(c->window, "clicked", record_plain, &tag);
    zt_signal_connect(c->window, "delete_event", record_plain, &tag);
    zt_signal_disconnect_by_data(c->window, &tag);
  }
  c->done = true;
  return nullptr;
}

TEST(Threads, HandlerListChangesWhileTheGuiThreadDispatches) {
  tk::window w;
  calls c;
  zt_signal_connect(w.client, "configure_event", record_size, &c);
  HWND elsewhere = zt_button_new("worker's", 1);
  churn state{elsewhere};
  ASSERT_NE(zt_thread_new(connect_and_disconnect, &state, 32768), -1);
  LONG n = 0;
  while (!state.done) {
    // The width runs from 101 to 499, then 100 and up again, so it differs from the one before in
    // every round and each sizing has something to signal.
    w.size_client(100 + ++n % 400, 80);
    tk::pump();
    // Only this thread touches c; the worker sees just the copied count.
    state.dispatches = static_cast<int>(c.names.size());
  }
  // The worker starts from a count of at least 1 and waits for 50 more, which makes 51.
  EXPECT_GE(c.names.size(), 51u);
  EXPECT_EQ(handlers_of(elsewhere), 0u);
  zt_window_destroy(elsewhere);
}

}  // namespace
