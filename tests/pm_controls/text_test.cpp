// Entry fields, MLEs, spin buttons, sliders and notebooks.
#include <algorithm>
#include <atomic>
#include <thread>

#include "fixture.h"

namespace {

using ctltest::codes_of;
using ctltest::notes;
using testsupport::pump;

// Drives entry fields, multi-line editors, sliders, spin buttons and a notebook through window
// messages, typed keys and clicks, and compares the answers with the views and the notifications
// that come back. The tests create controls with make, giving the ones whose notifications they
// check an id, and codes_of(id) later picks out that control's codes. The record of notes grows as
// a test runs, so an exact comparison of codes depends on what was sent before it, or since
// notes().clear(). One test also reads the views from a second thread while the controls change.
class text_controls : public ctltest::gui {};

TEST_F(text_controls, entry_field_holds_long_texts_whole) {
  HWND e = make(WC_ENTRYFIELD, ES_AUTOSCROLL | ES_MARGIN, 90, "", 10, 10, 200, 24);
  std::string t300(300, 'p'), t5000;
  // The repeating alphabet makes a lost or shifted piece visible, which a run of one letter would
  // not. The length of 5000 is chosen to exceed the 4096-byte buffer used below.
  for (int i = 0; i < 5000; ++i) t5000 += static_cast<char>('a' + i % 26);
  WinSetWindowText(e, t300.c_str());
  EXPECT_EQ(text(e), t300);
  WinSetWindowText(e, t5000.c_str());
  EXPECT_EQ(LONGFROMMR(WinQueryWindowTextLength(e)), 5000u);
  EXPECT_EQ(text(e), t5000);
  char small[4096];
  EXPECT_EQ(WinQueryWindowText(e, sizeof small, small), 4095);  // a 4096-byte buffer takes 4095
  EXPECT_EQ(std::string(small), t5000.substr(0, 4095));
  // A text limit cuts the text and stops typing.
  WinSendMsg(e, EM_SETTEXTLIMIT, MPFROMSHORT(3), 0);
  // The field still holds the 5000 characters, so the limit works on text already there and keeps
  // its first three.
  EXPECT_EQ(text(e), "abc");
  type_into(e, "xyz");
  EXPECT_EQ(text(e), "abc");
  // A limit from the control data.
  ENTRYFDATA data{sizeof(ENTRYFDATA), 5, 0, 0};
  // The 5 in the control data limits the creation text too: "too long a text" is cut to five
  // characters, the blank included.
  HWND f = make(WC_ENTRYFIELD, 0, 91, "too long a text", 10, 40, 200, 24, &data);
  EXPECT_EQ(os2test::entry_text(f), "too l");
  EXPECT_EQ(pm::text_of(f), "too l");  // the window record, as the tree dump shows it
}

TEST_F(text_controls, typing_edits_the_text_and_notifies) {
  HWND e = make(WC_ENTRYFIELD, 0, 92, "", 10, 10, 200, 24);
  type_into(e, "C:\\APPS");
  EXPECT_EQ(text(e), "C:\\APPS");
  // From "C:\APPS", Backspace gives "C:\APP", Home and "D" give "DC:\APP", and Delete then removes
  // the "C" behind the cursor position.
  key_into(e, "Backspace");
  key_into(e, "Home");
  type_into(e, "D");
  key_into(e, "Delete");
  EXPECT_EQ(text(e), "D:\\APP");
  key_into(e, "End");
  key_into(e, "Left");
  type_into(e, "_");
  EXPECT_EQ(text(e), "D:\\AP_P");
  // One EN_CHANGE per change (Home, End and Left change nothing).
  std::vector<USHORT> codes = codes_of(92);
  // The terms are the seven typed characters, Backspace, "D", Delete and "_", so 11 in all.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_CHANGE), 7 + 1 + 1 + 1 + 1);
  // The focus arrives before the first character does, so its code leads the record.
  EXPECT_EQ(codes.front(), EN_SETFOCUS);
  // WinSetWindowText notifies as well; read-only fields take no typing.
  notes().clear();
  WinSetWindowText(e, "new");
  // The whole list is compared, so this relies on the record having been cleared just before and
  // on exactly one note per call.
  EXPECT_EQ(codes_of(92), std::vector<USHORT>{EN_CHANGE});
  WinSendMsg(e, EM_SETREADONLY, MPFROMLONG(TRUE), 0);
  type_into(e, "x");
  key_into(e, "Backspace");
  EXPECT_EQ(text(e), "new");
  // EM_SETSEL then typing replaces the selection.
  WinSendMsg(e, EM_SETREADONLY, MPFROMLONG(FALSE), 0);
  WinSendMsg(e, EM_SETSEL, MPFROM2SHORT(0, 2), 0);
  // The low word is the start of the selection and the high word its end, which is exclusive: 0 to
  // 2 covers "ne", and typing "o" over it leaves "ow".
  EXPECT_EQ(LONGFROMMR(WinSendMsg(e, EM_QUERYSEL, 0, 0)), 0x00020000u);
  type_into(e, "o");
  EXPECT_EQ(text(e), "ow");
}

// The display reads views on its own thread while the owner changes the
// controls (TSan checks that every change is made under the views' lock).
TEST_F(text_controls, views_are_read_safely_while_the_controls_change) {
  HWND e = make(WC_ENTRYFIELD, 0, 150, "", 10, 10, 200, 24);
  HWND l = make(WC_LISTBOX, 0, 151, "", 10, 40, 200, 100);
  HWND m = make(WC_MLE, MLS_WORDWRAP, 152, "", 10, 150, 200, 100);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  // The lambda uses the window handles, the flag and the counter by reference, so the thread must
  // be joined before any of them goes out of scope.
  std::thread reader([&] {
    while (!stop) {
      pm::entryfield_view ev;
      pm::listbox_view lv;
      pm::mle_view mv;
      // A round counts only when all three views were obtained; the first refusal skips the rest
      // of the round.
      if (pm::entryfield_view_of(e, &ev) && pm::listbox_view_of(l, &lv) && pm::mle_view_of(m, &mv)) ++reads;
    }
  });
  for (int i = 0; i < 40; ++i) {
    type_into(e, "x");
    WinSendMsg(l, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), ctltest::mptext("item"));
    // In round i the list already holds i + 1 items, so index i % 5 names an existing item from
    // the first round on.
    WinSendMsg(l, LM_SELECTITEM, MPFROMSHORT(i % 5), MPFROMLONG(TRUE));
    type_into(m, "word ");
  }
  while (reads < 10) std::this_thread::yield();
  // The wait above makes sure that the reader completed ten rounds; without it the owner could
  // finish before the thread had read anything.
  stop = true;
  // Joining first means that the reader is no longer asking for views when the entry field is
  // destroyed.
  reader.join();
  WinDestroyWindow(e);  // a view of a window gone is refused, not read
  pm::entryfield_view ev;
  EXPECT_FALSE(pm::entryfield_view_of(e, &ev));
  // All 40 items have the same text, so this also shows that sorted insertion keeps duplicates.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(l, LM_QUERYITEMCOUNT, 0, 0)), 40u);
}

TEST_F(text_controls, unreadable_entry_field_shows_stars_and_keeps_the_text) {
  HWND e = make(WC_ENTRYFIELD, ES_UNREADABLE, 93, "", 10, 10, 200, 24);
  type_into(e, "secret");
  pm::entryfield_view v;
  ASSERT_TRUE(pm::entryfield_view_of(e, &v));
  EXPECT_EQ(v.display_text, "******");
  EXPECT_EQ(text(e), "secret");
}

TEST_F(text_controls, mle_imports_and_exports_with_line_breaks) {
  HWND m = make(WC_MLE, MLS_BORDER | MLS_VSCROLL, 95, "", 10, 10, 300, 200);
  char in[] = "first\r\nsecond\nthird";
  WinSendMsg(m, MLM_SETIMPORTEXPORT, MPFROMP(in), MPFROMLONG(sizeof in));
  IPT ipt = -1;
  // The length leaves out the closing NUL and is 19 bytes. The result is 18, because the "\r\n"
  // after "first" counts as one character: 5 + 1 + 6 + 1 + 5.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(m, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(sizeof in - 1))), 18u);
  EXPECT_EQ(ipt, 18);  // a line break counts one
  EXPECT_EQ(LONGFROMMR(WinSendMsg(m, MLM_QUERYLINECOUNT, 0, 0)), 3u);
  // The window text comes back with "\r\n" at both breaks, whichever form was imported, while
  // entry_text below shows the same breaks as "\n".
  EXPECT_EQ(text(m), "first\r\nsecond\r\nthird");
  ipt = -1;
  WinSendMsg(m, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(5));  // "first" again, at the cursor
  // The first import left the cursor at the end, so the second one appends.
  EXPECT_EQ(os2test::entry_text(m), "first\nsecond\nthirdfirst");
  EXPECT_EQ(pm::text_of(m), "first\nsecond\nthirdfirst");  // the window tree shows it too
  struct row {
    USHORT format;
    const char* exported;
  };
  for (const row& r :
       {row{MLFIE_CFTEXT, "first\r\nsecond\r\nthirdfirst"}, row{MLFIE_NOTRANS, "first\nsecond\nthirdfirst"}}) {
    WinSendMsg(m, MLM_FORMAT, MPFROMSHORT(r.format), 0);
    char out[64] = {};
    // Import and export share this one buffer setting, which is why the import after the loop has
    // to set its own buffer again.
    WinSendMsg(m, MLM_SETIMPORTEXPORT, MPFROMP(out), MPFROMLONG(sizeof out));
    IPT from = 0;
    ULONG count = sizeof out;
    ULONG n = LONGFROMMR(WinSendMsg(m, MLM_EXPORT, MPFROMP(&from), MPFROMP(&count)));
    // The string is built from the returned byte count: 25 for MLFIE_CFTEXT with its two "\r\n"
    // pairs, 23 for MLFIE_NOTRANS.
    EXPECT_EQ(std::string(out, n), r.exported);
    // The position advances by characters, not bytes, so it is 18 + 5 = 23 in both formats.
    EXPECT_EQ(from, 23);
  }
  // A text limit cuts an import; read-only MLEs take no typing.
  WinSetWindowText(m, "");
  WinSendMsg(m, MLM_SETTEXTLIMIT, MPFROMLONG(4), 0);
  WinSendMsg(m, MLM_SETIMPORTEXPORT, MPFROMP(in), MPFROMLONG(sizeof in));
  ipt = 0;
  EXPECT_EQ(LONGFROMMR(WinSendMsg(m, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(sizeof in - 1))), 4u);
  // Value and mask are the same bit, so the other style bits stay as they are.
  WinSetWindowBits(m, QWL_STYLE, MLS_READONLY, MLS_READONLY);
  type_into(m, "zz");
  EXPECT_EQ(os2test::entry_text(m), "firs");
  std::vector<USHORT> codes = codes_of(95);
  EXPECT_GT(std::count(codes.begin(), codes.end(), MLN_CHANGE), 0);
}

TEST_F(text_controls, mle_word_wrap_follows_the_width) {
  HWND m = make(WC_MLE, MLS_WORDWRAP, 96, "", 10, 10, 120, 200);
  std::string words;
  for (int i = 0; i < 20; ++i) words += "word ";
  WinSetWindowText(m, words.c_str());
  LONG narrow = static_cast<LONG>(LONGFROMMR(WinSendMsg(m, MLM_QUERYLINECOUNT, 0, 0)));
  // The 100 characters of text contain no line break, so every line beyond the first comes from
  // wrapping.
  EXPECT_GT(narrow, 2);
  WinSetWindowPos(m, 0, 0, 0, 480, 200, SWP_SIZE);
  LONG wide = static_cast<LONG>(LONGFROMMR(WinSendMsg(m, MLM_QUERYLINECOUNT, 0, 0)));
  // The text is not set again; the size change alone must cause the new wrapping.
  EXPECT_LT(wide, narrow);
  pm::mle_view v;
  ASSERT_TRUE(pm::mle_view_of(m, &v));
  // Taking substr(0, 1) instead of the first character lets an empty line pass without reading
  // outside the string.
  for (const std::string& l : v.lines) EXPECT_NE(l.substr(0, 1), " ");  // breaks at blanks
  WinSendMsg(m, MLM_SETWRAP, MPFROMLONG(FALSE), 0);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(m, MLM_QUERYLINECOUNT, 0, 0)), 1u);
}

TEST_F(text_controls, slider_shaft_follows_the_size_and_keeps_the_arm_in_it) {
  // The shaft is the width less an inset at each end, so adding both insets gives a shaft of
  // exactly 200.
  HWND s = make(WC_SLIDER, SLS_READONLY | SLS_RIBBONSTRIP, 97, "", 10, 10, 200 + 2 * SLIDER_SHAFT_INSET, 30);
  auto info = [&](USHORT form) {
    return LONGFROMMR(WinSendMsg(s, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, form), 0));
  };
  EXPECT_EQ(info(SMA_RANGEVALUE) >> 16, 200u);  // shaft length in the high word
  EXPECT_EQ(info(SMA_RANGEVALUE) & 0xFFFF, 0u);
  // The installer's progress: 3 of 10 files on a 200-pixel shaft.
  WinSendMsg(s, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPFROMLONG(60));
  // Three tenths of 200 is 60, held in the low word beneath the shaft length.
  EXPECT_EQ(info(SMA_RANGEVALUE), (200u << 16) | 60u);
  // SLS_READONLY stops the pointer, not messages: the arm moved, and the owner was told once.
  EXPECT_EQ(codes_of(97), std::vector<USHORT>{SLN_CHANGE});
  WinSendMsg(s, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPFROMLONG(500));
  EXPECT_EQ(info(SMA_RANGEVALUE) & 0xFFFF, 200u);  // held at the end of the shaft
  EXPECT_EQ(LONGFROMMR(WinSendMsg(s, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SHAFTDIMENSIONS, 0), 0)) & 0xFFFF, 200u);
  // Resizing changes the shaft; the arm stays inside it.
  WinSetWindowPos(s, 0, 0, 0, 100 + 2 * SLIDER_SHAFT_INSET, 30, SWP_SIZE);
  // The arm stood at 200, so the shorter shaft pulls it back to its new end at 100.
  EXPECT_EQ(info(SMA_RANGEVALUE), (100u << 16) | 100u);
  WinSetWindowPos(s, 0, 0, 0, 5, 30, SWP_SIZE);
  // A window too narrow for the insets gives a shaft of 0 and not a negative length, with the arm
  // at 0 as well.
  EXPECT_EQ(info(SMA_RANGEVALUE), 0u);
  // Increments divide the shaft (2 without control data: the two ends).
  WinSetWindowPos(s, 0, 0, 0, 100 + 2 * SLIDER_SHAFT_INSET, 30, SWP_SIZE);
  WinSendMsg(s, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(0));
  EXPECT_EQ(info(SMA_INCREMENTVALUE), 0u);
  // Eleven increments leave ten gaps on a 100-pixel shaft, 10 pixels each, so increment 3 lies at
  // 30.
  SLDCDATA data{sizeof(SLDCDATA), 11, 0, 0, 0};
  HWND t = make(WC_SLIDER, 0, 98, "", 10, 50, 100 + 2 * SLIDER_SHAFT_INSET, 30, &data);
  WinSendMsg(t, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPFROMLONG(3));
  EXPECT_EQ(
      LONGFROMMR(WinSendMsg(t, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), 0)) & 0xFFFF,
      30u);
  // A read-only slider ignores the pointer; another one follows it.
  click_at(s, 50, 15);
  EXPECT_EQ(info(SMA_RANGEVALUE) & 0xFFFF, 0u);
  // Pixel 70 is also an increment position (7 gaps of 10), so the check holds whether or not the
  // arm snaps to increments.
  click_at(t, SLIDER_SHAFT_INSET + 70, 15);
  EXPECT_EQ(
      LONGFROMMR(WinSendMsg(t, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), 0)) & 0xFFFF,
      70u);
}

TEST_F(text_controls, spin_button_steps_through_its_range) {
  HWND s = make(WC_SPINBUTTON, SPBS_MASTER | SPBS_NUMERICONLY, 99, "", 10, 10, 100, 24);
  // The upper limit comes first and the lower second; the button then shows the lower one.
  WinSendMsg(s, SPBM_SETLIMITS, MPFROMLONG(3), MPFROMLONG(1));
  EXPECT_EQ(text(s), "1");
  WinSendMsg(s, SPBM_SPINUP, MPFROMLONG(1), 0);
  EXPECT_EQ(text(s), "2");
  key_into(s, "Up");
  key_into(s, "Up");  // past the upper limit it wraps to the lower
  EXPECT_EQ(text(s), "1");
  LONG v = 0;
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(s, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_UPDATEIFVALID))));
  EXPECT_EQ(v, 1);
  key_into(s, "Backspace");
  type_into(s, "x7");  // letters are refused
  // Typing does not check the range: 7 stays in the field although the limits are 1 to 3, and only
  // the query below refuses it.
  EXPECT_EQ(text(s), "7");
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(s, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_UPDATEIFVALID))));
}

TEST_F(text_controls, notebook_shows_the_window_of_its_top_page) {
  HWND nb = make(WC_NOTEBOOK, 0, 100, "", 10, 10, 300, 200);
  ULONG p1 = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, 0, MPFROM2SHORT(BKA_MAJOR, BKA_LAST)));
  ULONG p2 = LONGFROMMR(WinSendMsg(nb, BKM_INSERTPAGE, 0, MPFROM2SHORT(BKA_MAJOR, BKA_LAST)));
  ASSERT_NE(p1, 0u);
  ASSERT_NE(p2, p1);
  HWND w1 = make(WC_STATIC, SS_TEXT, 0, "one");
  HWND w2 = make(WC_STATIC, SS_TEXT, 0, "two");
  WinSendMsg(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(p1), MPFROMHWND(w1));
  WinSendMsg(nb, BKM_SETPAGEWINDOWHWND, MPFROMLONG(p2), MPFROMHWND(w2));
  // The focus walk's query: top page, major tab.
  ULONG top = LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEID, 0, MPFROMLONG(0x00400020)));
  // The first page inserted becomes the top page without any turn.
  EXPECT_EQ(top, p1);
  EXPECT_EQ(HWNDFROMMP(WinSendMsg(nb, BKM_QUERYPAGEWINDOWHWND, MPFROMLONG(top), 0)), w1);
  // Attaching a window to a page makes the notebook its parent, whatever parent it was created
  // with.
  EXPECT_EQ(WinQueryWindow(w1, QW_PARENT), nb);
  EXPECT_TRUE(WinIsWindowVisible(w1));
  EXPECT_FALSE(WinIsWindowVisible(w2));
  WinSendMsg(nb, BKM_TURNTOPAGE, MPFROMLONG(p2), 0);
  EXPECT_FALSE(WinIsWindowVisible(w1));
  EXPECT_TRUE(WinIsWindowVisible(w2));
  // Only the turn notifies; inserting the pages and attaching their windows added no codes.
  EXPECT_EQ(codes_of(100), std::vector<USHORT>{BKN_PAGESELECTED});
  EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGEID, MPFROMLONG(p1), MPFROM2SHORT(BKA_NEXT, 0))), p2);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(nb, BKM_QUERYPAGECOUNT, 0, 0)), 2u);
}

}  // namespace
