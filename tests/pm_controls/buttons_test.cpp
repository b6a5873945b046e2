// Buttons and statics: clicks by pointer and keys, the owner's WM_COMMAND
// and BN_CLICKED, automatic check boxes and radio groups.
#include "fixture.h"

namespace {

using ctltest::codes_of;
using ctltest::note;
using ctltest::notes;
using testsupport::pump;

class buttons : public ctltest::gui {};

TEST_F(buttons, push_button_click_posts_wm_command_with_its_id) {
  HWND b = make(WC_BUTTON, BS_PUSHBUTTON, 1001, "Yes", 10, 10, 80, 30);
  ASSERT_TRUE(os2test::press(b));
  pump(hab);
  ASSERT_EQ(codes_of(1001, WM_COMMAND), std::vector<USHORT>{CMDSRC_PUSHBUTTON});
  // Space and Enter on the focused button click it too; the focus came
  // with the pointer press.
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), b);
  key_into(b, "Space");
  key_into(b, "Enter");
  EXPECT_EQ(codes_of(1001, WM_COMMAND).size(), 3u);
  // Pressed, dragged off and released outside: no click.
  RECTL r = pm::desktop_rect(b);
  os2test::move_pointer((r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2);
  os2test::mouse_down();
  pump(hab);
  EXPECT_EQ(WinSendMsg(b, BM_QUERYHILITE, 0, 0), MRFROMLONG(TRUE));
  os2test::move_pointer(r.xRight + 50, r.yTop + 50);
  os2test::mouse_up();
  pump(hab);
  EXPECT_EQ(codes_of(1001, WM_COMMAND).size(), 3u);
  // A disabled button does nothing.
  WinEnableWindow(b, FALSE);
  WinSendMsg(b, BM_CLICK, 0, 0);
  pump(hab);
  EXPECT_EQ(codes_of(1001, WM_COMMAND).size(), 3u);
}

// The character after "~" is a button's mnemonic, matched in either case;
// Alt and that letter at the button do nothing more (PM matches mnemonics
// only for dialogs).
TEST_F(buttons, mnemonic_is_matched_by_its_character) {
  struct mnemonic_case {
    const char* text;
    USHORT character;
    bool matches;
  } cases[] = {
      {"~Next", 'n', true}, {"~Next", 'N', true}, {"~Next", 'e', false}, {"Create ~icons", 'I', true},
      {"Next", 'n', false}, {"Next~", 0, false},  {"~Next", 0, false},   {"A~~B", '~', true},
  };
  for (const mnemonic_case& c : cases) {
    HWND b = make(WC_BUTTON, BS_PUSHBUTTON, 1, c.text, 10, 10, 80, 30);
    EXPECT_EQ(WinSendMsg(b, WM_MATCHMNEMONIC, MPFROMSHORT(c.character), 0), MRFROMLONG(c.matches ? TRUE : FALSE))
        << c.text << " " << char(c.character);
    WinDestroyWindow(b);
  }
  HWND next = make(WC_BUTTON, BS_PUSHBUTTON, 1002, "~Next", 10, 10, 80, 30);
  WinSetFocus(HWND_DESKTOP, next);
  WinSendMsg(next, WM_CHAR, MPFROM2SHORT(KC_CHAR | KC_ALT, 1), MPFROM2SHORT('n', 0));
  pump(hab);
  EXPECT_TRUE(codes_of(1002, WM_COMMAND).empty());
}

TEST_F(buttons, help_and_syscommand_buttons_send_their_messages) {
  HWND h = make(WC_BUTTON, BS_PUSHBUTTON | BS_HELP, 7, "Help", 10, 10, 80, 30);
  WinSendMsg(h, BM_CLICK, 0, 0);
  pump(hab);
  EXPECT_EQ(codes_of(7, WM_HELP).size(), 1u);
  EXPECT_TRUE(codes_of(7, WM_COMMAND).empty());
}

TEST_F(buttons, automatic_check_boxes_toggle_and_notify) {
  struct row {
    ULONG style;
    std::vector<USHORT> states;  // after each of three clicks
  };
  const row rows[] = {
      {BS_AUTOCHECKBOX, {1, 0, 1}},
      {BS_AUTO3STATE, {1, 2, 0}},
      {BS_CHECKBOX, {0, 0, 0}},  // not automatic: the owner decides
  };
  USHORT id = 200;
  for (const row& r : rows) {
    HWND c = make(WC_BUTTON, r.style, ++id, "Create icons", 10, 10, 150, 20);
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(os2test::press(c));
      pump(hab);
      EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_QUERYCHECK, 0, 0)), r.states[i]) << r.style << " " << i;
    }
    EXPECT_EQ(codes_of(id), (std::vector<USHORT>(3, BN_CLICKED)));
    EXPECT_TRUE(codes_of(id, WM_COMMAND).empty());
    WinDestroyWindow(c);
  }
  // BM_SETCHECK answers the previous state; a two-state box can be set
  // indeterminate too (scripts do that), and a click then clears it.
  HWND c = make(WC_BUTTON, BS_AUTOCHECKBOX, 300, "x", 10, 10, 150, 20);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_SETCHECK, MPFROMSHORT(1), 0)), 0u);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_SETCHECK, MPFROMSHORT(2), 0)), 1u);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_QUERYCHECK, 0, 0)), 2u);
  EXPECT_TRUE(codes_of(300).empty());  // setting by message does not notify
  WinSendMsg(c, BM_CLICK, 0, 0);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(c, BM_QUERYCHECK, 0, 0)), 0u);
  // Push buttons have no check state.
  HWND p = make(WC_BUTTON, BS_PUSHBUTTON, 301, "p", 10, 40, 80, 20);
  WinSendMsg(p, BM_SETCHECK, MPFROMSHORT(1), 0);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(p, BM_QUERYCHECK, 0, 0)), 0u);
}

TEST_F(buttons, automatic_radio_buttons_check_one_of_their_group) {
  // Children enumerate from the top of the z-order, the last created
  // first: E, D, then C (WS_GROUP) starts the second group C, B, A.
  HWND a = make(WC_BUTTON, BS_AUTORADIOBUTTON, 11, "A", 10, 10, 80, 20);
  HWND b = make(WC_BUTTON, BS_AUTORADIOBUTTON, 12, "B", 10, 40, 80, 20);
  HWND c = make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 13, "C", 10, 70, 80, 20);
  HWND d = make(WC_BUTTON, BS_AUTORADIOBUTTON, 14, "D", 10, 100, 80, 20);
  HWND e = make(WC_BUTTON, BS_AUTORADIOBUTTON, 15, "E", 10, 130, 80, 20);
  auto checks = [&] {
    std::vector<ULONG> v;
    for (HWND w : {a, b, c, d, e}) v.push_back(LONGFROMMR(WinSendMsg(w, BM_QUERYCHECK, 0, 0)));
    return v;
  };
  ASSERT_TRUE(os2test::press(d));
  pump(hab);
  ASSERT_TRUE(os2test::press(b));
  pump(hab);
  EXPECT_EQ(checks(), (std::vector<ULONG>{0, 1, 0, 1, 0}));
  ASSERT_TRUE(os2test::press(a));
  pump(hab);
  EXPECT_EQ(checks(), (std::vector<ULONG>{1, 0, 0, 1, 0}));
  // Clicking the checked one again keeps it and still notifies.
  ASSERT_TRUE(os2test::press(a));
  pump(hab);
  EXPECT_EQ(checks(), (std::vector<ULONG>{1, 0, 0, 1, 0}));
  EXPECT_EQ(codes_of(11), (std::vector<USHORT>{BN_CLICKED, BN_CLICKED}));
  ASSERT_TRUE(os2test::press(e));
  pump(hab);
  EXPECT_EQ(checks(), (std::vector<ULONG>{1, 0, 0, 0, 1}));
  // Index of the checked one within its group, in group order.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(b, BM_QUERYCHECKINDEX, 0, 0)), 2u);  // C, B, A
}

// Clicks by position, as raw pointer input routed through WM_HITTEST.
void click_centre(HWND w) {
  RECTL r = pm::desktop_rect(w);
  os2test::move_pointer((r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2);
  os2test::mouse_down();
  os2test::mouse_up();
}

TEST_F(buttons, statics_and_a_closed_combo_list_let_clicks_through) {
  HWND b = make(WC_BUTTON, BS_PUSHBUTTON, 1002, "Next", 20, 20, 80, 30);
  HWND group = make(WC_STATIC, SS_GROUPBOX, 0, "Group", 10, 10, 200, 60);  // on top of the button
  ASSERT_EQ(pm::window_at(pm::desktop_rect(b).xLeft + 40, pm::desktop_rect(b).yBottom + 15), group);
  click_centre(b);
  pump(hab);
  EXPECT_EQ(codes_of(1002, WM_COMMAND).size(), 1u);
  // A combo box placed over the button, its list closed.
  HWND c = make(WC_COMBOBOX, CBS_DROPDOWN, 81, "", 10, 10, 200, 150);
  click_centre(b);
  pump(hab);
  EXPECT_EQ(codes_of(1002, WM_COMMAND).size(), 2u);
  // os2test::press finds its target by the same routing.
  ASSERT_TRUE(os2test::press(b));
  pump(hab);
  EXPECT_EQ(codes_of(1002, WM_COMMAND).size(), 3u);
  WinSendMsg(c, CBM_SHOWLIST, MPFROMLONG(TRUE), 0);  // open, the list takes the click
  click_centre(b);
  pump(hab);
  EXPECT_EQ(codes_of(1002, WM_COMMAND).size(), 3u);
  EXPECT_FALSE(os2test::press(b));
  pump(hab);
  EXPECT_EQ(codes_of(1002, WM_COMMAND).size(), 3u);
  WinSendMsg(c, CBM_SHOWLIST, MPFROMLONG(FALSE), 0);
  WinDestroyWindow(c);
  ASSERT_TRUE(os2test::press(b));  // under the group box alone
  pump(hab);
  EXPECT_EQ(codes_of(1002, WM_COMMAND).size(), 4u);
}

TEST_F(buttons, static_keeps_its_handle_and_kind) {
  HWND s = make(WC_STATIC, SS_TEXT | DT_CENTER | DT_VCENTER, 0, "Hello", 10, 10, 100, 20);
  pm::static_view v;
  ASSERT_TRUE(pm::static_view_of(s, &v));
  EXPECT_EQ(v.kind, ULONG(SS_TEXT));
  EXPECT_EQ(v.text_flags, ULONG(DT_CENTER | DT_VCENTER));
  WinSetWindowBits(s, QWL_STYLE, SS_BITMAP, SS_KINDMASK);
  WinSendMsg(s, SM_SETHANDLE, MPFROMLONG(42), 0);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(s, SM_QUERYHANDLE, 0, 0)), 42u);
  ASSERT_TRUE(pm::static_view_of(s, &v));
  EXPECT_EQ(v.kind, ULONG(SS_BITMAP));
  EXPECT_EQ(v.handle, 42u);
  WinSetWindowText(s, "Changed");
  EXPECT_EQ(text(s), "Changed");
  EXPECT_FALSE(pm::static_view_of(owner, &v));  // not a static
}

}  // namespace

namespace {

class painting : public ctltest::gui {};

// Every control draws its state in WM_PAINT, which is what the display
// shows.
TEST_F(painting, controls_draw_their_texts) {
  HWND b = make(WC_BUTTON, BS_PUSHBUTTON, 1, "Install", 10, 10, 80, 30);
  HWND c = make(WC_BUTTON, BS_AUTOCHECKBOX, 2, "Create icons", 10, 50, 150, 20);
  HWND t = make(WC_STATIC, SS_TEXT, 0, "Target directory", 10, 80, 150, 20);
  HWND e = make(WC_ENTRYFIELD, ES_UNREADABLE, 3, "pw", 10, 110, 150, 24);
  HWND l = make(WC_LISTBOX, 0, 4, "", 200, 10, 150, 100);
  WinSendMsg(l, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext("Base"));
  WinSendMsg(l, LM_INSERTITEM, MPFROMSHORT(LIT_END), ctltest::mptext("Extras"));
  HWND m = make(WC_MLE, 0, 5, "line one\nline two", 200, 120, 200, 100);
  pump(hab);
  struct row {
    HWND w;
    std::vector<std::string> texts;
  };
  for (const row& r : {row{b, {"Install"}}, row{c, {"Create icons"}}, row{t, {"Target directory"}}, row{e, {"**"}},
                       row{l, {"Base", "Extras"}}, row{m, {"line one", "line two"}}})
    EXPECT_EQ(ctltest::painted_texts(r.w), r.texts);
}

}  // namespace

namespace {

class title_bar : public ctltest::gui {};

TEST_F(title_bar, dragging_the_title_bar_moves_the_frame) {
  ULONG fcf = FCF_TITLEBAR | FCF_DLGBORDER;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, nullptr, "Package Selection", 0, 0, 0, nullptr);
  ASSERT_NE(frame, 0u);
  WinSetWindowPos(frame, HWND_TOP, 200, 200, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER);
  HWND title = WinWindowFromID(frame, FID_TITLEBAR);
  ASSERT_NE(title, 0u);
  pump(hab);
  EXPECT_EQ(ctltest::painted_texts(title), std::vector<std::string>{"Package Selection"});
  RECTL r = pm::desktop_rect(title);
  LONG x = (r.xLeft + r.xRight) / 2, y = (r.yBottom + r.yTop) / 2;
  os2test::move_pointer(x, y);
  os2test::mouse_down();
  pump(hab);
  os2test::move_pointer(x + 30, y - 20);
  pump(hab);
  os2test::mouse_up();
  pump(hab);
  SWP swp{};
  WinQueryWindowPos(frame, &swp);
  EXPECT_EQ(swp.x, 230);
  EXPECT_EQ(swp.y, 180);
  EXPECT_EQ(swp.cx, 300);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
  WinSetWindowText(frame, "Renamed");  // the frame passes its title on
  EXPECT_EQ(text(title), "Renamed");
  WinDestroyWindow(frame);
}

}  // namespace
