// National characters on the screen: texts are the machine's code-page
// bytes (850 here, as the test's machine is), measured and drawn as their
// characters in every control and in a message box. A golden picture holds
// the look; ink where each national letter stands shows it is drawn at all.
#include <gtest/gtest.h>

#include <os2test_ctl.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixture.h"

namespace {

constexpr int kChannelTolerance = 48;
constexpr long kAllowedPixels = 4;
const display::render_options bare{false, false};

// ä ö ü ß é è and capitals, in code page 850.
constexpr char kLetters[] = "\x84\x94\x81\xe1\x82\x8a";
constexpr char kSentence[] =
    "Gr\x94\xe1"
    "e f\x81r M\x9aLL: \x84\x94\x81 \xe1 \x82\x8a";

std::string golden_path(const char* name) { return std::string(GOLDEN_DIR) + "/" + name + ".png"; }

long against_golden(const char* name, const display::picture& p) {
  if (std::getenv("OS2_GOLDEN_UPDATE")) {
    EXPECT_TRUE(display::write_png(p, golden_path(name)));
    return 0;
  }
  display::picture g;
  if (!display::read_png(golden_path(name), &g)) return -2;
  return display::count_differences(p, g, kChannelTolerance);
}

HWND place(HWND client, HWND control, LONG x, LONG y, LONG cx, LONG cy) {
  WinSetParent(control, client, FALSE);
  WinSetWindowPos(control, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
  return control;
}

struct national_page {
  HWND frame = 0, entry = 0;
};

// Every control with a national text.
national_page every_control(const char* entry_text =
                                "D:\\\x9a"
                                "BERSETZER") {
  national_page pg;
  pg.frame = zt_window_new(HWND_DESKTOP,
                           "\x9a"
                           "bersetzer: Gr\x94\xe1"
                           "e",
                           FCF_TITLEBAR | FCF_DLGBORDER);
  zt_window_set_usize(pg.frame, 460, 330);
  HWND c = WinWindowFromID(pg.frame, FID_CLIENT);
  place(c, zt_text_new(kSentence, 1), 10, 270, 430, 24);
  pg.entry = place(c, zt_entryfield_new(entry_text, 2), 10, 238, 200, 26);
  place(c,
        zt_button_new("Zur\x81"
                      "ck",
                      3),
        220, 236, 80, 28);
  place(c,
        zt_button_new("Schlie\xe1"
                      "en",
                      4),
        310, 236, 100, 28);
  HWND check = place(c,
                     zt_checkbox_new("\x9a"
                                     "bernehmen",
                                     5),
                     10, 204, 140, 24);
  zt_checkbox_set(check, 1);
  place(c, zt_radiobutton_new("F\x81r alle", 6), 160, 204, 100, 24);
  HWND list = place(c, zt_listbox_new(7, 0), 10, 90, 200, 104);
  for (const char* item : {"Basis", "Erg\x84nzungen", "Dokumentation (\x82\x8a)",
                           "Gr\x94\xe1"
                           "ere Beispiele"})
    zt_listbox_append(list, item);
  zt_listbox_select(list, 1, 1);
  place(c, zt_combobox_new("Laufwerk \x84", 8), 220, 160, 200, 34);
  HWND mle = place(c, zt_mle_new(9), 220, 10, 220, 140);
  zt_mle_import(mle,
                "\x9a"
                "ber diese Anwendung: f\x81r Gr\x94\xe1"
                "e und Stra\xe1"
                "en, Caf\x82 und Cr\x8a"
                "me.",
                -1);
  place(c, zt_spinbutton_new("\x84", 10), 10, 50, 80, 26);
  WinSetFocus(HWND_DESKTOP, pg.entry);
  return pg;
}

display::picture shown(HWND frame) {
  dt::settle();
  return display::render_window(frame, bare);
}

// Dark pixels of a picture.
long ink(const display::picture& p) {
  long n = 0;
  for (uint32_t px : p.pixels) {
    const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    if (r + g + b < 3 * 128) ++n;
  }
  return n;
}

TEST(National, EveryControlShowsItsNationalText) {
  national_page pg = every_control();
  dt::top_window w(pg.frame);
  EXPECT_LE(against_golden("national-controls", shown(w.frame)), kAllowedPixels);
}

// Fault class: a national letter drawn as nothing (here: left out).
TEST(National, ComparisonSeesOneLetterMissing) {
  if (std::getenv("OS2_GOLDEN_UPDATE")) GTEST_SKIP() << "updating the golden pictures";
  national_page pg = every_control("D:\\BERSETZER");
  dt::top_window w(pg.frame);
  EXPECT_GT(against_golden("national-controls", shown(w.frame)), kAllowedPixels);
}

// Each national letter alone leaves ink where it stands, and is measured as
// one character of its own width: OS/2 counts bytes, the display draws them.
TEST(National, InkWhereEachLetterStands) {
  const pm::font f = pm::font_from_name("9.WarpSans");
  for (const char* p = kLetters; *p != '\0'; ++p) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(*p)));
    const char letter[2] = {*p, '\0'};
    HWND frame = zt_window_new(HWND_DESKTOP, "", 0);
    dt::top_window w(frame);
    zt_window_set_usize(frame, 40, 30);
    HWND c = WinWindowFromID(frame, FID_CLIENT);
    place(c, zt_text_new(letter, 1), 0, 0, 40, 30);
    EXPECT_GT(ink(shown(frame)), 8);
    const LONG width = pm::text_width(f, letter, 1);
    EXPECT_GE(width, 4);
    EXPECT_LE(width, 12);
  }
  // Größe is five characters: as wide as the same letters measured one by one.
  LONG sum = 0;
  for (const char* p =
           "Gr\x94\xe1"
           "e";
       *p != '\0'; ++p)
    sum += pm::text_width(f, p, 1);
  EXPECT_NEAR(pm::text_width(f,
                             "Gr\x94\xe1"
                             "e",
                             5),
              sum, 3);
}

// The message box fits its national text and shows its OK button.
TEST(National, MessageBoxIsSizedForItsText) {
  display::picture box, ascii_box;
  auto capture = [&](const char* text, display::picture& out) {
    std::thread presser([&] {
      const HWND frame = os2test::wait_message_box(text, 20000);
      if (frame != 0) {
        for (int i = 0; i < 200 && !pm::all_idle(); ++i) pm::wait_idle(10);
        out = display::render_window(frame, bare);
      }
      os2test::answer_message_box(text, "OK");
    });
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text,
                  "Gr\x94\xe1"
                  "e",
                  0, MB_OK);
    presser.join();
  };
  capture(kSentence, box);
  capture("Grosse fur MULL: aou s ee", ascii_box);
  ASSERT_GT(box.width, 0);
  EXPECT_NEAR(box.width, ascii_box.width, 24);  // ß is wider than s: within a few characters
  EXPECT_EQ(box.height, ascii_box.height);
  EXPECT_GT(ink(box), ink(ascii_box) * 9 / 10);  // the text and the OK button are drawn
  EXPECT_LE(against_golden("national-box", box), kAllowedPixels);
}

}  // namespace
