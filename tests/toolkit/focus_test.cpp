// Keyboard focus navigation: Tab order through boxes, wrapping, the first
// focus of a shown window, windows without focusable controls.
#include <gtest/gtest.h>

#include "helpers.h"
#include "gallery.h"

namespace {

// The tests pack controls into windows, show them and follow the focus while Tab presses are
// pumped through. The expected walk goes in reading order, top to bottom and left to right, and
// wraps at the end. Showing a window focuses the last focusable control of that order, so the
// first Tab lands on the first one.
HWND focus() { return WinQueryFocus(HWND_DESKTOP); }

// The focus moves only when the queued key is pumped. A failed ASSERT leaves this helper, not the
// test.
void tab() {
  ASSERT_TRUE(os2test::key("Tab"));
  tk::pump();
}

// The installer's overwrite question: a text above Yes, No, All, Cancel.
struct question {
  tk::window w{0x501};
  HWND yes, no, all, cancel;
  question() {
    HWND v = zt_box_new(BOXVERT, 10);
    zt_box_pack_start(w.frame, v, 150, 70, 1, 1, 0);
    zt_box_pack_start(v, zt_text_new("Overwrite?", 0), 130, 40, 1, 1, 2);
    HWND row = zt_box_new(BOXHORZ, 10);
    zt_box_pack_start(v, row, 140, 210, 1, 1, 0);
    HWND* buttons[] = {&yes, &no, &all, &cancel};
    const char* names[] = {"Yes", "No", "All", "Cancel"};
    // The pointer array lets one loop fill the four members, packed from left to right with ids
    // 1001 to 1004.
    for (int i = 0; i < 4; ++i) {
      *buttons[i] = zt_button_new(names[i], static_cast<USHORT>(1001 + i));
      zt_box_pack_start(row, *buttons[i], 70, 30, 1, 1, 2);
    }
    zt_window_set_usize(w.frame, 340, 150);
  }
};

TEST(Focus, ShowFocusesCancelThenTabGoesToYesAndNo) {
  question q;
  zt_window_show(q.w.frame);
  // Cancel is the rightmost button and so the last in the walk; the next Tab wraps round to Yes.
  EXPECT_EQ(focus(), q.cancel);
  tab();
  EXPECT_EQ(focus(), q.yes);
  tab();
  EXPECT_EQ(focus(), q.no);
  tab();
  EXPECT_EQ(focus(), q.all);
  tab();
  EXPECT_EQ(focus(), q.cancel);
}

// Three entry fields, top to bottom in reading order: top, middle, bottom.
struct column {
  tk::window w;
  HWND top, middle, bottom;
  column() {
    bottom = zt_entryfield_new("bottom", 1);
    middle = zt_entryfield_new("middle", 2);
    top = zt_entryfield_new("top", 3);
    // Each field packed at the end lands above the one before, so the bottom one goes in first.
    // Creation order and ids thus run against the reading order, and a walk that followed either
    // would fail the tests.
    for (HWND e : {bottom, middle, top}) zt_box_pack_end(w.client, e, 100, 24, 1, 0, 2);
    // Packed at the start, the text lies below all the fields. It would be last in the walk if
    // texts could take the focus.
    zt_box_pack_start(w.client, zt_text_new("not focusable", 0), 100, 20, 1, 0, 2);
    w.size_client(200, 150);
  }
};

TEST(Focus, TabFollowsReadingOrderAndWraps) {
  column c;
  // Heights grow upwards, so the top field has the larger y.
  ASSERT_GT(tk::geometry_of(c.top).y, tk::geometry_of(c.bottom).y);
  zt_window_show(c.w.frame);
  EXPECT_EQ(focus(), c.bottom);  // the last one in reading order
  tab();
  EXPECT_EQ(focus(), c.top);  // wraps to the first
  tab();
  EXPECT_EQ(focus(), c.middle);
  tab();
  EXPECT_EQ(focus(), c.bottom);
}

TEST(Focus, TabOnTheClientFocusesTheFirstControl) {
  column c;
  zt_window_show(c.w.frame);
  // The client is not one of the controls in the walk, so Tab has no place to continue from and
  // begins with the first.
  WinSetFocus(HWND_DESKTOP, c.w.client);
  tab();
  EXPECT_EQ(focus(), c.top);
}

TEST(Focus, WindowWithoutFocusableControls) {
  tk::window w;
  zt_box_pack_start(w.client, zt_text_new("only text", 0), 100, 20, 1, 0, 2);
  w.size_client(200, 100);
  zt_window_show(w.frame);
  // With nothing to focus inside, the frame itself keeps the focus, and a Tab on the client below
  // changes nothing.
  EXPECT_EQ(focus(), w.frame);
  WinSetFocus(HWND_DESKTOP, w.client);
  tab();
  EXPECT_EQ(focus(), w.client);
}

// An entry field above a notebook; each of its two pages is a box holding
// an entry field. Only the top page takes part in the walk.
TEST(Focus, OnlyTheNotebooksTopPageTakesPart) {
  tk::window w;
  HWND outside = zt_entryfield_new("outside", 1);
  // Created under the object window, outside the visible tree, until the packing below moves it
  // into the client.
  HWND notebook = WinCreateWindow(HWND_OBJECT, WC_NOTEBOOK, nullptr, WS_VISIBLE, 0, 0, 2000, 1000, 0, HWND_TOP, 2,
                                  nullptr, nullptr);
  ASSERT_NE(notebook, HWND{0});
  zt_box_pack_start(w.client, outside, 100, 24, 1, 0, 2);
  zt_box_pack_start(w.client, notebook, 200, 150, 1, 1, 2);
  HWND entries[2];
  ULONG pages[2];
  for (int i = 0; i < 2; ++i) {
    HWND page = zt_box_new(BOXVERT, 4);
    entries[i] = zt_entryfield_new(i == 0 ? "first page" : "second page", static_cast<USHORT>(10 + i));
    zt_box_pack_start(page, entries[i], 100, 24, 1, 0, 2);
    // The insert message returns the new page's id, which is needed to attach the box and later to
    // turn to the page.
    pages[i] = LONGFROMMR(WinSendMsg(notebook, BKM_INSERTPAGE, MPVOID, MPFROM2SHORT(BKA_MAJOR, BKA_LAST)));
    WinSendMsg(notebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(pages[i]), MPFROMHWND(page));
  }
  w.size_client(300, 250);
  EXPECT_EQ(zt_notebook_query_top_page(notebook), pages[0]);
  zt_window_show(w.frame);
  // Reading order is the outside field, then the entry of page 0, so the latter is the last and
  // gets the focus.
  EXPECT_EQ(focus(), entries[0]);

  WinSendMsg(notebook, BKM_TURNTOPAGE, MPFROMLONG(pages[1]), MPVOID);
  EXPECT_EQ(zt_notebook_query_top_page(notebook), pages[1]);
  // Starts from the outside field: one Tab reaches the entry of the page now on top, the next
  // wraps back, so the hidden page's entry is not in the walk.
  WinSetFocus(HWND_DESKTOP, outside);
  tab();
  EXPECT_EQ(focus(), entries[1]);
  tab();
  EXPECT_EQ(focus(), outside);
}

// A button packed with width -1 in a row gets no room and is not shown:
// Tab passes it by and Space, pressed wherever Tab leads, never presses it.
TEST(Focus, ItemPackedWithoutRoomIsPassedBy) {
  tk::window w;
  HWND row = zt_box_new(BOXHORZ, 0);
  zt_box_pack_start(w.client, row, 300, 30, 1, 0, 0);
  HWND left = zt_button_new("Left", 1);
  HWND hidden = zt_button_new("Hidden", 2);
  HWND right = zt_button_new("Right", 3);
  zt_box_pack_start(row, left, 80, 28, 0, 0, 2);
  zt_box_pack_start(row, hidden, -1, 28, 0, 0, 2);
  zt_box_pack_start(row, right, 80, 28, 0, 0, 2);
  int presses = 0;
  zt_signal_connect(
      hidden, "clicked", [](HWND, void* data) -> int { return ++*static_cast<int*>(data), 0; }, &presses);
  w.size_client(300, 100);
  zt_window_show(w.frame);
  EXPECT_EQ(focus(), right);
  for (int i = 0; i < 4; ++i) {
    tab();
    EXPECT_NE(focus(), hidden) << "Tab " << i + 1;
    ASSERT_TRUE(os2test::key("Space"));
    tk::pump();
  }
  EXPECT_EQ(presses, 0);
  tab();
  EXPECT_EQ(focus(), left);
  tab();
  EXPECT_EQ(focus(), right);
}

// Tab from each control of the gallery focuses the next one in reading
// order, past the disabled check box and the button packed without room,
// and from the last back to the first. The MLE is no walk item (it is
// packed as a box item): with MLS_IGNORETAB it passes Tab up, and the walk,
// which never meets it, ends on the first control, as from the client.
TEST(Focus, TabFromEachGalleryControlReachesTheNext) {
  gallery::windows g = gallery::build();
  zt_window_show(g.frame);
  tk::pump();
  const std::pair<HWND, const char*> order[] = {
      {g.full, "Full"},     {g.minimal, "Minimal"}, {g.icons, "icons"}, {g.name, "Name"}, {g.path, "Path"},
      {g.copies, "Copies"}, {g.list, "list"},       {g.back, "Back"},   {g.next, "Next"}, {g.cancel, "Cancel"}};
  const size_t n = sizeof order / sizeof order[0];
  for (size_t i = 0; i < n; ++i) {
    WinSetFocus(HWND_DESKTOP, order[i].first);
    tab();
    EXPECT_EQ(focus(), order[(i + 1) % n].first) << "Tab from " << order[i].second;
  }
  WinSetFocus(HWND_DESKTOP, g.mle);
  tab();
  EXPECT_EQ(focus(), g.full);
  WinDestroyWindow(g.frame);
}

// A container and a slider are in the walk but not subclassed: they hand
// Tab to their owner, the frame, which gives it to its client, and the walk
// goes on from them. Were the key kept, a keyboard user would be caught in
// the first control of the destination page (its directory browser).
TEST(Focus, TabLeadsOnFromAContainerAndASlider) {
  for (HWND passer : {zt_container_new(2), zt_slider_new(2)}) {
    tk::window w;
    HWND above = zt_entryfield_new("above", 1);
    HWND below = zt_entryfield_new("below", 3);
    for (HWND c : {above, passer, below}) zt_box_pack_start(w.client, c, 100, 40, 1, 0, 2);
    w.size_client(200, 200);
    zt_window_show(w.frame);
    ASSERT_GT(tk::geometry_of(above).y, tk::geometry_of(below).y);
    WinSetFocus(HWND_DESKTOP, above);
    tab();
    EXPECT_EQ(focus(), passer) << zt::class_name(passer).text;
    tab();
    EXPECT_EQ(focus(), below) << zt::class_name(passer).text;
    // First in reading order, as the browser on the destination page.
    WinSetFocus(HWND_DESKTOP, below);
    tab();
    EXPECT_EQ(focus(), above);
  }
}

TEST(Focus, FocusableClasses) {
  struct focus_case {
    HWND window;
    bool focusable;
  };
  const focus_case cases[] = {
      {zt_combobox_new("", 1), true},   {zt_button_new("", 2), true}, {zt_checkbox_new("", 3), true},
      {zt_entryfield_new("", 4), true}, {zt_listbox_new(5, 0), true}, {zt_mle_new(6), true},
      {zt_spinbutton_new("", 7), true}, {zt_container_new(8), true},  {zt_text_new("", 9), false},
      {zt_slider_new(10), true},  // "#38": the two-character "#3" test takes it in       {zt_box_new(BOXVERT, 0),
                                  // false}, {0, false},
  };
  for (const focus_case& c : cases) {
    EXPECT_EQ(zt_is_focusable(c.window), c.focusable) << zt::class_name(c.window).text;
    // No window owns these controls, so each is destroyed once it has been checked; a handle of 0
    // has nothing to destroy.
    if (c.window != 0) zt_window_destroy(c.window);
  }
}

TEST(Focus, WalkIgnoresAWindowWithoutRecord) {
  // Created directly and not through zt_window_new, so the toolkit keeps no record for this frame,
  // and the button is put into it by hand.
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, nullptr, nullptr, "plain", 0, 0, 0, nullptr);
  HWND button = zt_button_new("b", 1);
  WinSetParent(button, frame, FALSE);
  WinSetFocus(HWND_DESKTOP, button);
  zt_focus_next(button);
  zt_focus_first(frame);
  // Neither call finds a box to walk, so both leave the focus alone.
  EXPECT_EQ(focus(), button);
  WinDestroyWindow(frame);
}

}  // namespace
