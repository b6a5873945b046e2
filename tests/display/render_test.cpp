// The renderer: where pictures land on the screen, z-order and clipping,
// text inside the box GPI measures, the desktop's objects, the pointer,
// PNG files.
#include <gtest/gtest.h>
#include <os2test_pm.h>
#include <os2wps.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "fixture.h"

namespace {

// Written as 0xRRGGBB, the form in which dt::rgb_at returns a pixel.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00,
                   kDesktop = 0x008080;

// The first flag draws the pointer and the second the desktop's objects. The pointer and desktop
// tests each turn one of them on.
const display::render_options bare{false, false};

// A window class whose painting each test chooses.
std::function<void(HWND, HPS)> paint_with;
// Fills the window with white and then lets paint_with draw over it. It runs when messages are
// dispatched, so a drawing's effects and any values it records exist only after dt::settle().
MRESULT painted_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Beginning the paint also validates the update region; without it WM_PAINT would keep coming
  // back.
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  WinFillRect(hps, &r, CLR_WHITE);
  if (paint_with) paint_with(hwnd, hps);
  WinEndPaint(hps);
  return nullptr;
}

HWND painted(HWND parent, LONG x, LONG y, LONG cx, LONG cy) {
  // Static, so the class is registered on the first call only and later windows reuse the result.
  static bool registered = WinRegisterClass(zt::state.hab, "display.painted", painted_proc, 0, 8);
  EXPECT_TRUE(registered);
  return WinCreateWindow(parent, "display.painted", "", WS_VISIBLE, x, y, cx, cy, 0, HWND_TOP, 0, nullptr, nullptr);
}

// A window that is all one colour.
HWND solid(HWND parent, LONG x, LONG y, LONG cx, LONG cy, LONG color) {
  HWND h =
      WinCreateWindow(parent, WC_STATIC, "", WS_VISIBLE | SS_FGNDRECT, x, y, cx, cy, 0, HWND_TOP, 0, nullptr, nullptr);
  // SS_FGNDRECT fills the window with its foreground colour, which is passed by address as a LONG
  // colour index.
  WinSetPresParam(h, PP_FOREGROUNDCOLORINDEX, sizeof(LONG), &color);
  return h;
}

class Render : public ::testing::Test {
 protected:
  // A test's function may hold references to its local variables, so it must not stay callable
  // once the test has ended.
  void TearDown() override { paint_with = nullptr; }
};

TEST_F(Render, LinesAndBoxesLandOnThePixelsPmNames) {
  paint_with = [](HWND, HPS hps) {
    POINTL a{10, 5}, b{10, 30};
    GpiSetColor(hps, CLR_BLACK);
    GpiMove(hps, &a);
    GpiLine(hps, &b);  // both end points drawn
    POINTL c{20, 10}, d{30, 20};
    GpiSetColor(hps, CLR_RED);
    GpiMove(hps, &c);
    GpiBox(hps, DRO_OUTLINE, &d, 0, 0);
  };
  // Window point (10, 5) is screen point (110, 55). The line from y 5 to 30 covers screen rows 55
  // to 80, and the box covers 120 to 130 across and 60 to 70 up.
  dt::top_window w(painted(HWND_DESKTOP, 100, 50, 60, 40));
  dt::settle();
  display::picture s = display::render_screen(bare);
  ASSERT_EQ(s.width, 1024);
  ASSERT_EQ(s.height, 768);
  // The probes sit in pairs on both sides of an edge. The window is 60 by 40 at (100, 50), so its
  // last column is 159 and its last row 89; 160 and 90 already belong to the desktop.
  struct probe {
    LONG x, y;
    uint32_t color;
  } probes[] = {
      {110, 55, kBlack}, {110, 80, kBlack}, {110, 81, kWhite},   {110, 54, kWhite},   {111, 60, kWhite},
      {120, 60, kRed},   {130, 70, kRed},   {125, 65, kWhite},   {131, 70, kWhite},   {99, 50, kDesktop},
      {100, 50, kWhite}, {159, 89, kWhite}, {160, 89, kDesktop}, {159, 90, kDesktop},
  };
  for (const probe& p : probes) {
    EXPECT_EQ(dt::rgb_at(s, p.x, p.y), p.color) << "at " << p.x << "," << p.y;
  }
}

TEST_F(Render, WindowsStackByZOrderAndChildrenStayInsideTheirParent) {
  dt::top_window a(solid(HWND_DESKTOP, 200, 200, 100, 100, CLR_RED));
  dt::top_window b(solid(HWND_DESKTOP, 250, 250, 100, 100, CLR_BLUE));
  // On the screen the child spans x 280 to 329 and y 180 to 229, while its parent spans 200 to 299
  // both ways. Only x 280 to 299 and y 200 to 229 can show.
  HWND child = solid(a.frame, 80, -20, 50, 50, CLR_GREEN);  // sticks out right and below
  ASSERT_NE(child, 0u);
  dt::settle();
  display::picture s = display::render_screen(bare);
  EXPECT_EQ(dt::rgb_at(s, 275, 275), kBlue);  // b is on top of a
  EXPECT_EQ(dt::rgb_at(s, 225, 225), kRed);
  EXPECT_EQ(dt::rgb_at(s, 290, 210), kGreen);    // the child inside a
  EXPECT_EQ(dt::rgb_at(s, 305, 210), kDesktop);  // ... clipped at a's right edge
  EXPECT_EQ(dt::rgb_at(s, 290, 195), kDesktop);  // ... and at its bottom

  // Only SWP_ZORDER is given, so the zeros for position and size are ignored.
  WinSetWindowPos(a.frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  dt::settle();
  // (275, 275) lies in both windows, so its colour tells which one is on top.
  EXPECT_EQ(dt::rgb_at(display::render_screen(bare), 275, 275), kRed);

  WinShowWindow(a.frame, FALSE);  // a hidden parent hides its child too
  dt::settle();
  s = display::render_screen(bare);
  EXPECT_EQ(dt::rgb_at(s, 275, 275), kBlue);
  EXPECT_EQ(dt::rgb_at(s, 290, 210), kDesktop);
}

// Ink of text drawn with WinDrawText stays in the box DT_QUERYEXTENT and
// GpiQueryTextBox report, for every alignment.
TEST_F(Render, TextInkFitsTheMeasuredBox) {
  struct alignment {
    const char* name;
    ULONG flags;
  } cases[] = {
      {"left top", DT_LEFT | DT_TOP}, {"centre", DT_CENTER | DT_VCENTER}, {"right bottom", DT_RIGHT | DT_BOTTOM}};
  const char* text = "Hxg Install Wjq";
  for (const alignment& c : cases) {
    SCOPED_TRACE(c.name);
    RECTL extent{};
    LONG box_width = 0;
    paint_with = [&](HWND, HPS hps) {
      RECTL r{10, 10, 290, 70};
      // DT_QUERYEXTENT writes the measured box back into its rectangle and draws nothing. It gets
      // a copy so that the real drawing below still aligns within the full r.
      RECTL q = r;
      WinDrawText(hps, -1, const_cast<PCH>(text), &q, CLR_BLACK, CLR_WHITE, c.flags | DT_QUERYEXTENT);
      extent = q;
      WinDrawText(hps, -1, const_cast<PCH>(text), &r, CLR_BLACK, CLR_WHITE, c.flags);
      POINTL box[TXTBOX_COUNT];
      GpiQueryTextBox(hps, LONG(strlen(text)), const_cast<PCH>(text), TXTBOX_COUNT, box);
      box_width = box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x;
    };
    dt::top_window w(painted(HWND_DESKTOP, 300, 300, 300, 80));
    // The painting happens here, so extent and box_width are still zero before this line.
    dt::settle();
    display::picture p = display::render_window(w.frame, bare);
    ASSERT_EQ(p.width, 300);
    // The limits start out reversed, so the first ink pixel sets all four. A right of -1
    // afterwards means that none was found.
    LONG left = 1000, right = -1, bottom = 1000, top = -1;
    for (LONG y = 0; y < 80; ++y) {
      for (LONG x = 0; x < 300; ++x) {
        // Text is black on white, so one channel is enough to judge by. Faint edge pixels, lighter
        // than the middle, do not count as ink.
        if ((dt::rgb_at(p, x, y) & 0xFF) < 128) {
          left = std::min(left, x), right = std::max(right, x);
          bottom = std::min(bottom, y), top = std::max(top, y);
        }
      }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_EQ(extent.xRight - extent.xLeft, box_width);
    // Ink may stand one pixel outside at the left and, as xRight is itself just past the box, one
    // at the right. No such slack is given at top and bottom.
    EXPECT_GE(left, extent.xLeft - 1);
    EXPECT_LE(right, extent.xRight);
    EXPECT_GE(bottom, extent.yBottom);
    EXPECT_LT(top, extent.yTop);
    // For a box 100 wide the ink must span at least 90. The height need only reach half, as
    // letters do not fill the whole line height.
    EXPECT_GE(right - left, (extent.xRight - extent.xLeft) * 9 / 10);  // the box is not far too wide
    EXPECT_GE(top - bottom, (extent.yTop - extent.yBottom) / 2);
  }
}

TEST_F(Render, PointerIsDrawnAtItsPositionOnRequest) {
  // The shape is set explicitly because the probes below depend on the arrow, which extends right
  // and down from its hot spot.
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  os2test::move_pointer(600, 100);
  dt::settle();
  display::picture with = display::render_screen({true, false});
  display::picture without = display::render_screen(bare);
  // y counts upward, so (602, 95) is 2 to the right of the position and 5 below it. Bare desktop
  // here without the pointer shows that the other picture's colour comes from the arrow.
  EXPECT_EQ(dt::rgb_at(without, 602, 95), kDesktop);
  EXPECT_NE(dt::rgb_at(with, 602, 95), kDesktop);   // just below and right of the hot spot
  EXPECT_EQ(dt::rgb_at(with, 590, 110), kDesktop);  // nothing above and left of it
  EXPECT_GT(display::count_differences(with, without, 0), 50);
}

TEST_F(Render, DesktopShowsItsObjectsAsIconsWithTitles) {
  // Taken with objects drawn as well, so whatever is on the desktop already cancels out in the
  // comparison.
  display::picture before = display::render_screen({false, true});
  // The OBJECTID lets the next call name this folder as its location, so the folder must be
  // created first. A handle of 0 means failure.
  ASSERT_NE(WinCreateObject("WPFolder", "Tools Folder", "OBJECTID=<DISPLAY_TOOLS>", "<WP_DESKTOP>", CO_REPLACEIFEXISTS),
            0u);
  ASSERT_NE(WinCreateObject("WPProgram", "Hidden Inside", "EXENAME=C:\\X.EXE", "<DISPLAY_TOOLS>", CO_REPLACEIFEXISTS),
            0u);
  display::picture after = display::render_screen({false, true});
  long changed = display::count_differences(before, after, 0);
  EXPECT_GT(changed, 300);  // an icon and its title
  // Everything that changed lies in the first icon cell, top left: the
  // program object inside the folder is not on the desktop.
  long outside = 0;
  bool folder_colour = false, title_ink = false;
  // Here y counts from the top of the picture, unlike in dt::rgb_at: the rows under 50 hold the
  // icon and those below it the title.
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      uint32_t c = after.at(x, y) & 0xFFFFFF;
      if (c == (before.at(x, y) & 0xFFFFFF)) continue;
      if (x >= 100 || y >= 100) ++outside;
      // Much red and green with little blue is yellow: 0xFFFF00 would pass, while white fails on
      // its blue.
      if (y < 50 && (c >> 16) > 0xD0 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) < 0x80) folder_colour = true;
      if (y > 50 && (c >> 16) > 0xE0 && ((c >> 8) & 0xFF) > 0xE0 && (c & 0xFF) > 0xE0) title_ink = true;  // white text
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(folder_colour);
  EXPECT_TRUE(title_ink);
}

TEST_F(Render, PngFilesRoundTripAndDifferencesAreCounted) {
  dt::top_window w(solid(HWND_DESKTOP, 10, 10, 30, 20, CLR_RED));
  dt::settle();
  display::picture p = display::render_window(w.frame, bare);
  ASSERT_EQ(p.width, 30);
  ASSERT_EQ(p.height, 20);
  // The process id keeps test runs that go on at the same time from sharing a file.
  const std::string path =
      std::filesystem::temp_directory_path() / ("display-png-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(display::write_png(p, path));
  display::picture back;
  ASSERT_TRUE(display::read_png(path, &back));
  std::filesystem::remove(path);
  EXPECT_EQ(display::count_differences(p, back, 0), 0);
  // Against red 0xFF0000 the channels now differ by 239, 32 and 48. That is one differing pixel at
  // tolerance 0 and none at 255, which no channel can exceed.
  back.pixels[5] = 0xFF000000 | 0x102030;
  EXPECT_EQ(display::count_differences(p, back, 0), 1);
  EXPECT_EQ(display::count_differences(p, back, 255), 0);
  display::picture other = display::render_screen(bare);
  // 30 by 20 against the whole screen: pictures of different size are not compared, and -1 keeps
  // that apart from a count of 0.
  EXPECT_EQ(display::count_differences(p, other, 0), -1);

  // Failures come back as values, an empty picture or false, so callers have to check the result.
  EXPECT_TRUE(display::render_window(0x8FFFFFF0, bare).pixels.empty());
  EXPECT_FALSE(display::screenshot("/nonexistent-folder/x.png"));
  EXPECT_FALSE(display::read_png("/nonexistent-folder/x.png", &back));
}

}  // namespace
