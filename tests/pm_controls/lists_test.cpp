// List boxes and combo boxes: items, selection queries, notifications,
// pointer and keys.
#include <string>

#include "fixture.h"

namespace {

using ctltest::codes_of;
using ctltest::notes;
using testsupport::pump;

class lists : public ctltest::gui {
 protected:
  HWND list_of(ULONG style, std::initializer_list<const char*> items, USHORT id = 70) {
    HWND l = make(WC_LISTBOX, style, id, "", 10, 10, 200, 200);
    for (const char* t : items) WinSendMsg(l, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext(t));
    return l;
  }
  LONG query_selection(HWND l, SHORT from) {
    return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(l, LM_QUERYSELECTION, MPFROMSHORT(from), 0)));
  }
  std::string item(HWND l, SHORT i, USHORT size = 100) {
    char buf[100] = "unchanged";
    WinSendMsg(l, LM_QUERYITEMTEXT, MPFROM2SHORT(i, size), MPFROMP(buf));
    return buf;
  }
  // Centre of item i of a list box, in its window's coordinates.
  POINTL item_point(HWND l, LONG i) {
    pm::listbox_view v;
    EXPECT_TRUE(pm::listbox_view_of(l, &v));
    RECTL r;
    WinQueryWindowRect(l, &r);
    return POINTL{r.xRight / 2, r.yTop - 2 - (i - v.top) * v.item_height - v.item_height / 2};
  }
};

TEST_F(lists, multiple_selection_is_walked_from_lit_first) {
  HWND l = list_of(LS_MULTIPLESEL, {"a", "b", "c", "d"});
  WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(3), MPFROMLONG(TRUE));
  EXPECT_EQ(query_selection(l, LIT_FIRST), 1);
  EXPECT_EQ(query_selection(l, 1), 3);
  EXPECT_EQ(query_selection(l, 3), LIT_NONE);
  EXPECT_EQ(query_selection(l, LIT_CURSOR), 3);
  // Deselecting one keeps the other; LIT_NONE with FALSE clears all.
  WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(FALSE));
  EXPECT_EQ(query_selection(l, LIT_FIRST), 3);
  WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE));
  EXPECT_EQ(query_selection(l, LIT_FIRST), LIT_NONE);
  // Each change of the selection reached the owner; a repeated one not.
  WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE));
  EXPECT_EQ(codes_of(70), (std::vector<USHORT>(4, LN_SELECT)));
}

TEST_F(lists, single_selection_keeps_one_item) {
  HWND l = list_of(0, {"a", "b", "c"});
  EXPECT_EQ(query_selection(l, LIT_FIRST), LIT_NONE);
  EXPECT_EQ(query_selection(l, LIT_CURSOR), 0);  // the cursor starts on the first item
  WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
  WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
  EXPECT_EQ(query_selection(l, LIT_FIRST), 2);
  EXPECT_EQ(query_selection(l, 2), LIT_NONE);  // a loop from LIT_FIRST ends
  EXPECT_EQ(query_selection(l, LIT_CURSOR), 2);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(9), MPFROMLONG(TRUE))), ULONG(FALSE));
}

TEST_F(lists, items_are_inserted_queried_and_deleted) {
  HWND l = list_of(0, {});
  struct row {
    SHORT where;
    const char* text;
    LONG index;
  };
  const row rows[] = {
      {LIT_END, "Delta", 0},
      {LIT_SORTASCENDING, "alpha", 0},  // sorted without regard to case
      {LIT_SORTASCENDING, "Charlie", 1},
      {LIT_END, "bravo", 3},
      {1, "one", 1},
      {9, "far", LIT_ERROR},
      {LIT_CURSOR, "bad", LIT_ERROR},
  };
  for (const row& r : rows)
    EXPECT_EQ(
        static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(l, LM_INSERTITEM, MPFROMSHORT(r.where), ctltest::mptext(r.text)))),
        r.index)
        << r.text;
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_QUERYITEMCOUNT, 0, 0)), 5u);
  EXPECT_EQ(item(l, 0), "alpha");
  EXPECT_EQ(item(l, 1), "one");
  EXPECT_EQ(item(l, 4), "bravo");
  EXPECT_EQ(item(l, 2, 4), "Cha");  // cut to the buffer, terminated
  EXPECT_EQ(item(l, 7), "");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(2), 0)), 7u);
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(l, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(5), 0))), LIT_ERROR);
  WinSendMsg(l, LM_SETITEMHANDLE, MPFROMSHORT(3), MPFROMLONG(0xBEEF));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_QUERYITEMHANDLE, MPFROMSHORT(3), 0)), 0xBEEFu);
  EXPECT_EQ(static_cast<SHORT>(
                SHORT1FROMMR(WinSendMsg(l, LM_SEARCHSTRING, MPFROM2SHORT(0, LIT_FIRST), ctltest::mptext("CHARLIE")))),
            2);
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(
                WinSendMsg(l, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), ctltest::mptext("br")))),
            4);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_DELETEITEM, MPFROMSHORT(0), 0)), 4u);
  EXPECT_EQ(item(l, 0), "one");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_DELETEALL, 0, 0)), ULONG(TRUE));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_QUERYITEMCOUNT, 0, 0)), 0u);
  EXPECT_EQ(query_selection(l, LIT_CURSOR), LIT_NONE);
}

TEST_F(lists, pointer_and_keys_select_and_enter) {
  HWND l = list_of(0, {"C:", "D:", "E:"}, 71);
  POINTL p = item_point(l, 1);
  click_at(l, p.x, p.y);
  EXPECT_EQ(query_selection(l, LIT_FIRST), 1);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), l);
  key_into(l, "Down");
  EXPECT_EQ(query_selection(l, LIT_FIRST), 2);
  key_into(l, "Enter");
  p = item_point(l, 0);
  click_at(l, p.x, p.y, true);
  EXPECT_EQ(query_selection(l, LIT_FIRST), 0);
  EXPECT_EQ(codes_of(71), (std::vector<USHORT>{LN_SETFOCUS, LN_SELECT, LN_SELECT, LN_ENTER, LN_SELECT, LN_ENTER}));
  // In a multiple-selection list a click toggles the item; the test
  // action selects and deselects by text.
  HWND m = list_of(LS_MULTIPLESEL, {"Base", "Extras", "Docs"}, 72);
  p = item_point(m, 2);
  click_at(m, p.x, p.y);
  click_at(m, p.x, p.y);
  EXPECT_EQ(query_selection(m, LIT_FIRST), LIT_NONE);
  EXPECT_TRUE(os2test::select_item(m, "Base"));
  EXPECT_TRUE(os2test::select_item(m, "Docs"));
  EXPECT_TRUE(os2test::deselect_item(m, "Base"));
  EXPECT_FALSE(os2test::select_item(m, "Missing"));
  EXPECT_EQ(query_selection(m, LIT_FIRST), 2);
  EXPECT_EQ(query_selection(m, 2), LIT_NONE);
}

TEST_F(lists, extended_selection_clicks_select_one_and_ctrl_clicks_add) {
  HWND l = list_of(LS_EXTENDEDSEL, {"a", "b", "c"}, 74);
  auto click = [&](LONG i, USHORT kc) {
    POINTL p = item_point(l, i);
    WinSendMsg(l, WM_BUTTON1DOWN, MPFROM2SHORT(p.x, p.y), MPFROM2SHORT(HT_NORMAL, kc));
  };
  click(0, 0);
  click(2, 0);
  EXPECT_EQ(query_selection(l, LIT_FIRST), 2);
  EXPECT_EQ(query_selection(l, 2), LIT_NONE);
  click(0, KC_CTRL);
  EXPECT_EQ(query_selection(l, LIT_FIRST), 0);
  EXPECT_EQ(query_selection(l, 0), 2);
  click(2, KC_CTRL);
  EXPECT_EQ(query_selection(l, 0), LIT_NONE);
}

TEST_F(lists, long_lists_scroll_by_keys_and_the_scroll_bar) {
  HWND l = make(WC_LISTBOX, 0, 73, "", 10, 10, 150, 100);
  std::vector<std::string> texts;
  for (int i = 0; i < 30; ++i) texts.push_back("item " + std::to_string(i));
  for (const std::string& t : texts) WinSendMsg(l, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext(t.c_str()));
  pm::listbox_view v;
  ASSERT_TRUE(pm::listbox_view_of(l, &v));
  LONG rows = (100 - 4) / v.item_height;
  key_into(l, "End");
  ASSERT_TRUE(pm::listbox_view_of(l, &v));
  EXPECT_EQ(v.cursor, 29);
  EXPECT_EQ(v.top, 30 - rows);  // the cursor is kept in view
  key_into(l, "Home");
  click_at(l, 150 - 6, 30);  // the shaft below the slider: a page down
  ASSERT_TRUE(pm::listbox_view_of(l, &v));
  EXPECT_EQ(v.top, rows);
  click_at(l, 150 - 6, 10);  // the down arrow: a line
  ASSERT_TRUE(pm::listbox_view_of(l, &v));
  EXPECT_EQ(v.top, rows + 1);
  click_at(l, 150 - 6, 100 - 6);  // the up arrow
  ASSERT_TRUE(pm::listbox_view_of(l, &v));
  EXPECT_EQ(v.top, rows);
  EXPECT_EQ(query_selection(l, LIT_FIRST), 0);  // scrolling selects nothing
  POINTL p = item_point(l, rows);
  click_at(l, p.x, p.y);
  EXPECT_EQ(query_selection(l, LIT_FIRST), rows);
}

TEST_F(lists, combo_box_reports_typing_and_chosen_items) {
  HWND c = make(WC_COMBOBOX, CBS_DROPDOWN, 80, "", 10, 10, 200, 150);
  for (const char* t : {"Drive C:", "Drive D:"}) WinSendMsg(c, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext(t));
  type_into(c, "Dr");
  EXPECT_EQ(text(c), "Dr");
  EXPECT_EQ(codes_of(80), (std::vector<USHORT>{CBN_EFCHANGE, CBN_EFCHANGE}));
  // Choosing an item puts its text into the entry: CBN_EFCHANGE, then
  // CBN_LBSELECT; the cursored item is the chosen one.
  notes().clear();
  WinSendMsg(c, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  EXPECT_EQ(text(c), "Drive D:");
  EXPECT_EQ(codes_of(80), (std::vector<USHORT>{CBN_EFCHANGE, CBN_LBSELECT}));
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(c, LM_QUERYSELECTION, MPFROMSHORT(LIT_CURSOR), 0))), 1);
  // The list drops down from the button and an item is clicked.
  notes().clear();
  RECTL r;
  WinQueryWindowRect(c, &r);
  pm::combobox_view v;
  ASSERT_TRUE(pm::combobox_view_of(c, &v));
  click_at(c, r.xRight - 8, (v.entry_rect.yBottom + v.entry_rect.yTop) / 2);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(c, CBM_ISLISTSHOWING, 0, 0)), ULONG(TRUE));
  click_at(c, 20, v.list_rect.yTop - v.list.item_height / 2);
  EXPECT_EQ(text(c), "Drive C:");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(c, CBM_ISLISTSHOWING, 0, 0)), ULONG(FALSE));
  EXPECT_EQ(codes_of(80), (std::vector<USHORT>{CBN_SHOWLIST, CBN_EFCHANGE, CBN_LBSELECT}));
  // While the list is hidden, the area below the entry lets the pointer through.
  EXPECT_EQ(static_cast<LONG>(LONGFROMMR(WinSendMsg(c, WM_HITTEST, MPFROM2SHORT(20, 10), 0))), HT_TRANSPARENT);
  EXPECT_TRUE(os2test::select_item(c, "Drive D:"));
  EXPECT_EQ(os2test::entry_text(c), "Drive D:");
}

// A dropped-down list is cut off neither by the box's parent nor by a
// sibling over it: an item outside the parent and under the sibling is
// clicked and chosen.
TEST_F(lists, dropped_down_list_lies_over_its_parent_and_siblings) {
  HWND panel =
      WinCreateWindow(owner, "ctltest.owner", "", WS_VISIBLE, 10, 200, 220, 40, owner, HWND_TOP, 90, nullptr, nullptr);
  ASSERT_NE(panel, 0u);
  // The box's window reaches 110 pixels below the panel; its list lies there.
  HWND c = WinCreateWindow(panel, WC_COMBOBOX, "", WS_VISIBLE | CBS_DROPDOWNLIST, 10, -110, 200, 145, owner, HWND_TOP,
                           81, nullptr, nullptr);
  ASSERT_NE(c, 0u);
  for (const char* t : {"Drive C:", "Drive D:", "Drive E:"})
    WinSendMsg(c, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext(t));
  HWND cover = make(WC_BUTTON, BS_PUSHBUTTON, 82, "Cover", 10, 130, 220, 70);  // over the list's place
  ASSERT_NE(cover, 0u);
  WinSendMsg(c, CBM_SHOWLIST, MPFROMLONG(TRUE), nullptr);
  pump(hab);
  pm::combobox_view v;
  ASSERT_TRUE(pm::combobox_view_of(c, &v));
  ASSERT_TRUE(v.list_showing);
  // The second item: below the panel, where the cover lies.
  click_at(c, 20, v.list_rect.yTop - v.list.item_height - v.list.item_height / 2);
  EXPECT_EQ(text(c), "Drive D:");
  EXPECT_EQ(LONGFROMMR(WinSendMsg(c, CBM_ISLISTSHOWING, 0, 0)), ULONG(FALSE));
  EXPECT_TRUE(codes_of(82).empty());  // the cover saw no click
}

// A dropped list has the scroll bar of a list box: the wheel over it and a
// click on its down arrow scroll it; neither chooses an item or closes it.
TEST_F(lists, dropped_list_scrolls_by_its_scroll_bar_and_the_wheel) {
  HWND c = make(WC_COMBOBOX, CBS_DROPDOWNLIST, 83, "", 10, 10, 200, 145);
  for (int i = 0; i < 20; ++i)
    WinSendMsg(c, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext(("Drive " + std::to_string(i)).c_str()));
  WinSendMsg(c, CBM_SHOWLIST, MPFROMLONG(TRUE), nullptr);
  pump(hab);
  pm::combobox_view v;
  ASSERT_TRUE(pm::combobox_view_of(c, &v));
  ASSERT_TRUE(v.list_showing);
  RECTL r = pm::desktop_rect(c);
  os2test::move_pointer(r.xLeft + 40, r.yBottom + (v.list_rect.yBottom + v.list_rect.yTop) / 2);
  os2test::mouse_wheel(-1);
  pump(hab);
  ASSERT_TRUE(pm::combobox_view_of(c, &v));
  EXPECT_EQ(v.list.top, 3);
  click_at(c, v.list_rect.xRight - 8, v.list_rect.yBottom + 6);  // the down arrow
  ASSERT_TRUE(pm::combobox_view_of(c, &v));
  EXPECT_EQ(v.list.top, 4);
  EXPECT_TRUE(v.list_showing);
  EXPECT_EQ(text(c), "");
}

}  // namespace

// The wheel scrolls the list, MLE or container under the pointer, three
// lines a notch, and nothing else.
TEST_F(lists, the_wheel_scrolls_what_lies_under_the_pointer) {
  HWND l = make(WC_LISTBOX, 0, 74, "", 10, 10, 150, 100);
  HWND other = make(WC_LISTBOX, 0, 75, "", 200, 10, 150, 100);
  for (HWND w : {l, other})
    for (int i = 0; i < 30; ++i) WinSendMsg(w, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext("item"));
  HWND mle = make(WC_MLE, MLS_VSCROLL | MLS_WORDWRAP, 76, "", 10, 150, 150, 60);
  std::string lines;
  for (int i = 0; i < 20; ++i) lines += "line " + std::to_string(i) + "\n";
  WinSetWindowText(mle, lines.c_str());
  auto wheel_at = [&](HWND w, int notches) {
    RECTL r = pm::desktop_rect(w);
    os2test::move_pointer((r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2);
    os2test::mouse_wheel(notches);
    pump(hab);
  };
  pm::listbox_view v;
  wheel_at(l, -1);
  ASSERT_TRUE(pm::listbox_view_of(l, &v));
  EXPECT_EQ(v.top, 3);
  ASSERT_TRUE(pm::listbox_view_of(other, &v));
  EXPECT_EQ(v.top, 0);
  wheel_at(l, 2);  // back up, and no further than the first item
  ASSERT_TRUE(pm::listbox_view_of(l, &v));
  EXPECT_EQ(v.top, 0);
  pm::mle_view m;
  wheel_at(mle, -1);
  ASSERT_TRUE(pm::mle_view_of(mle, &m));
  EXPECT_EQ(m.first_line, 3);
}
