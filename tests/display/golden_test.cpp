// Golden pictures: windows the installer shows, rendered and compared with
// committed PNGs (tests/data/golden) with a small tolerance. Set
// OS2_GOLDEN_UPDATE=1 to write them anew after a deliberate change of the
// look. The comparison must see a control that is drawn wrongly, moved or
// missing: the mutation test proves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <os2test_pm.h>

#include "fixture.h"
#include "resources/resources.h"
#include "gallery.h"

namespace {

const display::render_options bare{false, false};
constexpr int kChannelTolerance = 48;
constexpr long kAllowedPixels = 4;  // a check mark alone is 8 pixels

bool updating() { return std::getenv("OS2_GOLDEN_UPDATE") != nullptr; }

std::string golden_path(const char* name) { return std::string(GOLDEN_DIR) + "/" + name + ".png"; }

// Differing pixels against the golden picture (written instead when
// updating); -1 for a size mismatch, -2 without a golden file.
long against_golden(const char* name, const display::picture& p) {
  if (updating()) {
    EXPECT_TRUE(display::write_png(p, golden_path(name)));
    return 0;
  }
  display::picture g;
  if (!display::read_png(golden_path(name), &g)) return -2;
  return display::count_differences(p, g, kChannelTolerance);
}

void pack(HWND box, HWND item, LONG w, LONG h, LONG hs, LONG vs, LONG pad) {
  zt_box_pack_start(box, item, w, h, hs, vs, pad);
}

// The overwrite question as the installer builds it: Yes, No, All and
// Cancel under the question, its text broken into lines in a box of 311 x 40.
constexpr char kQuestion[] = "File \"D:\\STARTER\\README.TXT\" has a newer modification time. Overwrite?";
constexpr ULONG kQuestionStyle = DT_VCENTER | DT_WORDBREAK;
HWND question_text = 0;

HWND question_window() {
  HWND w = zt_window_new(HWND_DESKTOP, "Sample Installer", FCF_TITLEBAR | FCF_DLGBORDER | FCF_SHELLPOSITION);
  HWND v = zt_box_new(1, 10);
  pack(w, v, 150, 70, 1, 1, 0);
  HWND t = question_text = zt_text_new(kQuestion, 0);
  zt_window_set_style(t, kQuestionStyle, kQuestionStyle);
  pack(v, t, 130, 40, 1, 1, 2);
  HWND h = zt_box_new(0, 10);
  pack(v, h, 140, 210, 1, 1, 0);
  const char* buttons[] = {"Yes", "No", "All", "Cancel"};
  USHORT ids[] = {1001, 1002, 1003, 1002};
  for (int i = 0; i < 4; ++i) pack(h, zt_button_new(buttons[i], ids[i]), 70, 30, 1, 1, 2);
  zt_window_set_usize(w, 340, 150);
  return w;
}

// The package selection dialog: buttons in a column beside a list box.
HWND list_dialog() {
  HWND w = zt_window_new(HWND_DESKTOP, "Package Selection", FCF_TITLEBAR | FCF_SIZEBORDER | FCF_SHELLPOSITION);
  HWND h = zt_box_new(0, 0);
  pack(w, h, 0, 0, 1, 1, 0);
  HWND v = zt_box_new(1, 0);
  pack(h, v, 100, 75, 0, 1, 4);
  for (const char* b : {"Ok", "Cancel", "Select All", "Select None"}) pack(v, zt_button_new(b, 1003), 100, 30, 0, 0, 4);
  pack(v, 0, 10, 10, 1, 1, 0);
  HWND l = zt_listbox_new(0, 1);
  pack(h, l, 10, 10, 1, 1, 4);
  for (const char* p : {"Base Program", "Documentation", "Examples", "Source Code"}) zt_listbox_append(l, p);
  zt_listbox_select(l, 0, 1);
  zt_listbox_select(l, 2, 1);
  zt_window_set_usize(w, 450, 350);
  return w;
}

// One page with every kind of control, in the states that change their
// look, each placed at a fixed spot of the client; the handles of the ones
// the mutation test changes.
struct control_page {
  HWND frame = 0, check = 0, list = 0, entry = 0, slider = 0, disabled = 0;
};
HWND place(HWND client, HWND control, LONG x, LONG y, LONG cx, LONG cy) {
  WinSetParent(control, client, FALSE);
  WinSetWindowPos(control, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
  return control;
}
control_page every_control() {
  control_page pg;
  pg.frame = zt_window_new(HWND_DESKTOP, "Every Control", FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX | FCF_SIZEBORDER);
  zt_window_set_usize(pg.frame, 560, 420);
  zt_window_set_icon(pg.frame, IDP_INSTALLER);  // shown on the system menu
  HWND c = WinWindowFromID(pg.frame, FID_CLIENT);

  HWND bitmap = place(c, zt_bitmap_new(1), 8, 105, 100, 275);
  zt_window_set_bitmap(bitmap, IDB_SIDE);

  HWND label = place(c, zt_text_new("Install path:", 1), 116, 350, 90, 26);
  zt_window_set_style(label, DT_RIGHT | DT_VCENTER, DT_RIGHT | DT_VCENTER | DT_CENTER);
  pg.entry = place(c, zt_entryfield_new("C:\\SAMPLE", 2), 212, 350, 200, 26);
  place(c, zt_entryfield_password_new("secret", 3), 418, 350, 110, 26);

  pg.check = place(c, zt_checkbox_new("Create icons", 4), 116, 316, 110, 24);
  zt_checkbox_set(pg.check, 1);
  HWND full = place(c, zt_radiobutton_new("Full", 5), 230, 316, 60, 24);
  place(c, zt_radiobutton_new("Minimal", 6), 294, 316, 80, 24);
  zt_checkbox_set(full, 1);
  pg.disabled = place(c, zt_button_new("Disabled", 7), 378, 314, 80, 28);
  zt_window_disable(pg.disabled);
  place(c, zt_button_new("Next", 8), 462, 314, 70, 28);

  HWND group = WinCreateWindow(c, WC_STATIC, "Packages", WS_VISIBLE | SS_GROUPBOX, 116, 200, 160, 105, 0, HWND_TOP, 0,
                               nullptr, nullptr);
  zt_window_set_font(group, "9.WarpSans");
  pg.list = place(c, zt_listbox_new(9, 0), 124, 208, 144, 80);
  for (const char* p : {"Base", "Extras", "Docs", "Tools", "Sources"}) zt_listbox_append(pg.list, p);
  zt_listbox_select(pg.list, 1, 1);
  place(c, zt_combobox_new("Drive C:", 10), 286, 230, 150, 70);
  place(c, zt_spinbutton_new("5", 11), 446, 274, 80, 26);
  HWND centred = place(c, zt_text_new("Centred on yellow", 12), 286, 200, 240, 24);
  zt_window_set_color(centred, CLR_DARKBLUE, CLR_YELLOW);
  zt_window_set_style(centred, DT_CENTER | DT_VCENTER, DT_CENTER | DT_VCENTER | DT_RIGHT);

  HWND mle = place(c, zt_mle_new(13), 116, 50, 200, 140);
  zt_mle_import(mle,
                "This sample installer puts the program and its documentation into the folder of your "
                "choice. Lines wrap at the edge of the editor, and the scroll bar shows that more text "
                "follows below.\nSecond paragraph.\nThird.\nFourth.\nFifth.",
                -1);
  HWND cnr = place(c, zt_container_new(14), 326, 50, 210, 140);
  zt_container_setup_files(cnr, nullptr, nullptr, 0);
  zt_container_set_view(cnr, 0x8028, 16, 16);
  PRECORDCORE rec = zt_container_alloc(cnr, 3);
  HPOINTER folder = WinLoadPointer(HWND_DESKTOP, 0, IDP_FOLDER);
  static const char* names[] = {"..", "BIN", "DOCS"};
  for (int i = 0; i < 3; ++i) {
    zt_container_set_file(cnr, rec, i, names[i], folder);
    zt_container_set_row_title(rec, i, names[i]);
  }
  zt_container_insert(cnr, rec, 3);

  pg.slider = place(c, zt_slider_new(15), 116, 10, 420, 30);
  zt_window_set_style(pg.slider, SLS_RIBBONSTRIP, SLS_RIBBONSTRIP);
  dt::settle();
  zt_slider_set_pos(pg.slider, zt_slider_query_range(pg.slider) * 2 / 3);
  WinSetFocus(HWND_DESKTOP, pg.entry);
  return pg;
}

display::picture shown(HWND frame) {
  dt::settle();
  return display::render_window(frame, bare);
}

TEST(Golden, QuestionWithYesNoAllCancel) {
  dt::top_window w(question_window());
  EXPECT_LE(against_golden("question", shown(w.frame)), kAllowedPixels);
  // The question is wider than its box: only its lines make it whole.
  RECTL box;
  WinQueryWindowRect(question_text, &box);
  EXPECT_EQ(box.xRight, 311);
  LONG width = pm::text_width(pm::font_from_name("9.WarpSans"), kQuestion, LONG(sizeof kQuestion - 1));
  EXPECT_GT(width, box.xRight - box.xLeft);
  // Drawn on one line, as DT_VCENTER alone draws it, "Overwrite?" is cut.
  if (updating()) return;
  zt_window_set_style(question_text, 0, DT_WORDBREAK);
  EXPECT_GT(against_golden("question", shown(w.frame)), kAllowedPixels);
}

TEST(Golden, ListBoxDialog) {
  dt::top_window w(list_dialog());
  EXPECT_LE(against_golden("list-dialog", shown(w.frame)), kAllowedPixels);
}

TEST(Golden, PageWithEveryControl) {
  control_page pg = every_control();
  dt::top_window w(pg.frame);
  EXPECT_LE(against_golden("every-control", shown(w.frame)), kAllowedPixels);
}

// The gallery with the focus in the spin button: its cursor drawn, the
// buttons' mnemonics underlined, the disabled check box halftoned, the
// MLE's scroll bar disabled (its text fits) and the list box's enabled, the
// frame's sizing border cut at its corners.
gallery::windows focused_gallery() {
  gallery::windows g = gallery::build();
  zt_window_show(g.frame);
  dt::settle();
  WinSetFocus(HWND_DESKTOP, g.copies);
  return g;
}

TEST(Golden, GalleryShowsFocusMnemonicsHalftoneScrollBarsAndSizingBorder) {
  gallery::windows g = focused_gallery();
  dt::top_window w(g.frame);
  EXPECT_LE(against_golden("gallery", shown(w.frame)), kAllowedPixels);
}

// Each look of the gallery is seen by the comparison.
TEST(Golden, GalleryComparisonSeesEachLook) {
  if (updating()) GTEST_SKIP() << "updating the golden pictures";
  struct mutation {
    const char* name;
    std::function<void(const gallery::windows&)> change;
  } cases[] = {
      {"focus in the MLE", [](const gallery::windows& g) { WinSetFocus(HWND_DESKTOP, g.mle); }},
      {"mnemonic gone", [](const gallery::windows& g) { zt_window_set_text(g.next, "Next"); }},
      {"check box enabled", [](const gallery::windows& g) { zt_window_enable(g.config); }},
      {"list box disabled", [](const gallery::windows& g) { zt_window_disable(g.list); }},
      {"dialog border",
       [](const gallery::windows& g) {
         WinSetWindowBits(g.frame, QWL_STYLE, FS_DLGBORDER, FS_SIZEBORDER | FS_DLGBORDER);
       }},
      {"list short enough to fit",
       [](const gallery::windows& g) {
         while (WinSendMsg(g.list, LM_QUERYITEMCOUNT, 0, 0) != MRFROMLONG(3))
           WinSendMsg(g.list, LM_DELETEITEM, MPFROMSHORT(3), 0);
       }},
      {"wheel over the list",
       [](const gallery::windows& g) {
         RECTL r = pm::desktop_rect(g.list);
         os2test::move_pointer((r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2);
         os2test::mouse_wheel(-1);
         dt::settle();
         EXPECT_GT(LONGFROMMR(WinSendMsg(g.list, LM_QUERYTOPINDEX, 0, 0)), 0) << "the wheel scrolls the list";
       }},
  };
  for (const mutation& m : cases) {
    SCOPED_TRACE(m.name);
    gallery::windows g = focused_gallery();
    dt::top_window w(g.frame);
    m.change(g);
    WinInvalidateRect(g.frame, nullptr, TRUE);
    EXPECT_GT(against_golden("gallery", shown(w.frame)), kAllowedPixels);
  }
}

// Disabled text is halftoned in the text's colour (every other pixel of
// its ink), not drawn flat dark grey; the sizing border is cut across at its
// corners, the dialog border is not.
TEST(Golden, HalftonedTextAndTheSizingBorder) {
  gallery::windows g = focused_gallery();
  dt::top_window w(g.frame);
  display::picture p = shown(w.frame);
  RECTL frame = pm::desktop_rect(g.frame), box = pm::desktop_rect(g.config);
  long ink = 0;  // pixels darker than flat grey text could be
  for (LONG y = box.yBottom; y < box.yTop; ++y)
    for (LONG x = box.xLeft + 16; x < box.xRight; ++x)
      ink += dt::rgb_at(p, x - frame.xLeft, y - frame.yBottom) < 0x404040;
  EXPECT_GT(ink, 10) << "halftoned text keeps the text's colour";
  const LONG cut = FRAME_CYTITLEBAR;
  EXPECT_NE(dt::rgb_at(p, cut, 2), dt::rgb_at(p, cut + 8, 2)) << "the sizing border is cut at its corners";
  WinSetWindowBits(g.frame, QWL_STYLE, FS_DLGBORDER, FS_SIZEBORDER | FS_DLGBORDER);
  WinInvalidateRect(g.frame, nullptr, TRUE);
  display::picture d = shown(w.frame);
  EXPECT_EQ(dt::rgb_at(d, cut, 2), dt::rgb_at(d, cut + 8, 2)) << "a dialog border is not cut";
}

// A control drawn wrongly, moved or missing makes the comparison fail.
TEST(Golden, ComparisonSeesAControlChangedMovedOrMissing) {
  if (updating()) GTEST_SKIP() << "updating the golden pictures";
  struct mutation {
    const char* name;
    std::function<void(const control_page&)> change;
  } cases[] = {
      {"check box cleared", [](const control_page& p) { zt_checkbox_set(p.check, 0); }},
      {"check box moved 3 pixels",
       [](const control_page& p) {
         SWP s;
         WinQueryWindowPos(p.check, &s);
         WinSetWindowPos(p.check, 0, s.x + 3, s.y, 0, 0, SWP_MOVE);
       }},
      {"list box missing", [](const control_page& p) { WinShowWindow(p.list, FALSE); }},
      {"other list item selected", [](const control_page& p) { zt_listbox_select(p.list, 3, 1); }},
      {"entry text changed", [](const control_page& p) { zt_window_set_text(p.entry, "D:\\SAMPLE"); }},
      {"slider arm moved", [](const control_page& p) { zt_slider_set_pos(p.slider, 10); }},
      {"button enabled", [](const control_page& p) { zt_window_enable(p.disabled); }},
  };
  for (const mutation& m : cases) {
    SCOPED_TRACE(m.name);
    control_page pg = every_control();
    dt::top_window w(pg.frame);
    m.change(pg);
    EXPECT_GT(against_golden("every-control", shown(w.frame)), kAllowedPixels);
  }
}

}  // namespace
