// Box packing and layout: the exact positions of the worked examples, and
// a table of packing and placement cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "helpers.h"

using tk::geometry;
using tk::geometry_of;

namespace {

// The installer's overwrite question in a 334 x 120 client.
TEST(Layout, QuestionWindowWorkedExample) {
  tk::window w(0x501);
  HWND v = zt_box_new(BOXVERT, 10);
  zt_box_pack_start(w.frame, v, 150, 70, 1, 1, 0);
  HWND text = zt_text_new("Overwrite the file?", 0);
  zt_box_pack_start(v, text, 130, 40, 1, 1, 2);
  HWND row = zt_box_new(BOXHORZ, 10);
  zt_box_pack_start(v, row, 140, 210, 1, 1, 0);
  const char* names[] = {"Yes", "No", "All", "Cancel"};
  HWND buttons[4];
  for (int i = 0; i < 4; ++i) {
    buttons[i] = zt_button_new(names[i], static_cast<USHORT>(1001 + i));
    zt_box_pack_start(row, buttons[i], 70, 30, 1, 1, 2);
  }
  zt_window_set_usize(w.frame, 340, 150);
  RECTL client;
  WinQueryWindowRect(w.client, &client);
  ASSERT_EQ(client.xRight, 334);
  ASSERT_EQ(client.yTop, 120);

  EXPECT_EQ(geometry_of(v), (geometry{0, 0, 336, 121}));
  EXPECT_EQ(geometry_of(row), (geometry{10, 10, 314, 55}));
  EXPECT_EQ(geometry_of(text), (geometry{12, 67, 311, 40}));
  const LONG xs[] = {12, 86, 160, 234};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(geometry_of(buttons[i]), (geometry{xs[i], 12, 70, 31})) << names[i];
  // The top box's ratios are 334/336 and 120/118 as 32-bit floats.
  zt_box* top = tk::box_record(w.client);
  EXPECT_EQ(top->xratio, static_cast<float>(334.0 / 336.0));
  EXPECT_EQ(top->yratio, static_cast<float>(120.0 / 118.0));
}

// The narrower button takes the wider one's width before scaling.
TEST(Layout, TwoButtonsShareTheClient) {
  tk::window w;
  HWND first = zt_button_new("First", 1);
  HWND second = zt_button_new("Second", 2);
  zt_box_pack_start(w.client, first, 100, 30, 1, 1, 2);
  zt_box_pack_start(w.client, second, 60, 30, 1, 1, 2);
  w.size_client(300, 200);
  EXPECT_EQ(geometry_of(first), (geometry{2, 103, 297, 97}));
  EXPECT_EQ(geometry_of(second), (geometry{2, 2, 297, 97}));
}

// Pack order: which neighbour ends up where.
TEST(Layout, PackOrderInBothBoxTypes) {
  // Item 0 sits at the bottom of a vertical box and at the left of a
  // horizontal one; "start" is item 0 in a vertical box and the end in any
  // other (the worked example's text, packed before its button row, ends up
  // above it).
  struct pack_case {
    LONG type;
    bool at_start;
    bool second_after;  // right of (horizontal) or above (vertical) the first
  };
  const pack_case cases[] = {
      {BOXVERT, true, false}, {BOXVERT, false, true}, {BOXHORZ, true, true}, {BOXHORZ, false, false}};
  for (const pack_case& c : cases) {
    tk::window w;
    HWND box = zt_box_new(c.type, 0);
    zt_box_pack_start(w.client, box, 100, 100, 1, 1, 0);
    auto pack = c.at_start ? zt_box_pack_start : zt_box_pack_end;
    HWND a = zt_button_new("A", 1);
    HWND b = zt_button_new("B", 2);
    pack(box, a, 40, 20, 0, 0, 0);
    pack(box, b, 40, 20, 0, 0, 0);
    w.size_client(200, 200);
    geometry ga = geometry_of(a), gb = geometry_of(b);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " start " << c.at_start);
    if (c.type == BOXHORZ) {
      EXPECT_EQ(ga.y, gb.y);
      EXPECT_EQ(c.second_after, gb.x > ga.x);
      EXPECT_EQ(std::abs(gb.x - ga.x), 40);
    } else {
      EXPECT_EQ(ga.x, gb.x);
      EXPECT_EQ(c.second_after, gb.y > ga.y);
      EXPECT_EQ(std::abs(gb.y - ga.y), 20);
    }
  }
}

TEST(Layout, PackingIntoAFramePacksIntoItsClient) {
  tk::window w;
  HWND button = zt_button_new("B", 1);
  zt_box_pack_start(w.frame, button, 10, 10, 0, 0, 0);
  ASSERT_EQ(tk::box_record(w.client)->count, 1);
  EXPECT_EQ(tk::box_record(w.client)->items[0].hwnd, button);
  EXPECT_EQ(WinQueryWindow(button, QW_PARENT), w.client);
  // Neither a box nor a frame with a boxed client: nothing happens.
  HWND plain = zt_button_new("P", 2);
  HWND other = zt_button_new("O", 3);
  zt_box_pack_start(plain, other, 10, 10, 0, 0, 0);
  EXPECT_NE(WinQueryWindow(other, QW_PARENT), plain);
}

// Packing that would make the item tree a cycle is refused.
TEST(Layout, NoBoxIsPackedIntoItself) {
  tk::window w;
  HWND a = zt_box_new(BOXVERT, 0);
  HWND b = zt_box_new(BOXHORZ, 0);
  HWND c = zt_box_new(BOXVERT, 0);
  zt_box_pack_start(a, a, 10, 10, 0, 0, 0);
  EXPECT_EQ(tk::box_record(a)->count, 0);
  zt_box_pack_start(b, a, 10, 10, 0, 0, 0);
  zt_box_pack_start(c, b, 10, 10, 0, 0, 0);
  zt_box_pack_start(c, a, 10, 10, 0, 0, 0);  // a moves on, b still lists it
  zt_box_pack_start(a, b, 10, 10, 0, 0, 0);  // b holds a: refused
  EXPECT_EQ(tk::box_record(a)->count, 0);
  zt_box_pack_start(w.client, c, 10, 10, 1, 1, 0);
  w.size_client(100, 100);  // the layout ends
  zt_window_show(w.frame);
}

TEST(Layout, OwnersOfPackedWindows) {
  tk::window w;
  HWND box = zt_box_new(BOXVERT, 0);
  zt_box_pack_start(w.client, box, 10, 10, 0, 0, 0);
  EXPECT_EQ(WinQueryWindow(box, QW_OWNER), w.frame);  // the client's owner

  HWND button = zt_button_new("B", 1);
  HWND entry = zt_entryfield_new("e", 2);
  zt_box_pack_start(box, button, 10, 10, 0, 0, 0);
  zt_box_pack_start(box, entry, 10, 10, 0, 0, 0);
  EXPECT_EQ(WinQueryWindow(button, QW_OWNER), w.frame);
  EXPECT_EQ(WinQueryWindow(entry, QW_OWNER), HWND{0});  // entry fields keep theirs

  HWND loose = zt_box_new(BOXHORZ, 0);  // a box without an owner
  HWND text = zt_text_new("t", 0);
  zt_box_pack_start(loose, text, 10, 10, 0, 0, 0);
  EXPECT_EQ(WinQueryWindow(text, QW_OWNER), loose);
  EXPECT_EQ(WinQueryWindow(text, QW_PARENT), loose);
  zt_window_destroy(loose);
}

// A row of two 50-pixel buttons around a spacer or a -1 item.
struct row {
  tk::window w;
  HWND box = 0, left = 0, middle = 0, right = 0;
  row(HWND middle_window, LONG middle_width, LONG middle_height) : middle(middle_window) {
    box = zt_box_new(BOXHORZ, 0);
    zt_box_pack_start(w.client, box, 200, 30, 0, 0, 0);
    left = zt_button_new("L", 1);
    right = zt_button_new("R", 2);
    zt_box_pack_start(box, left, 50, 30, 0, 0, 0);
    zt_box_pack_start(box, middle, middle_width, middle_height, 0, 0, 0);
    zt_box_pack_start(box, right, 50, 30, 0, 0, 0);
    w.size_client(300, 100);
  }
  LONG gap() const { return geometry_of(right).x - (geometry_of(left).x + geometry_of(left).cx); }
};

TEST(Layout, SpacersAndMinusOneWidths) {
  EXPECT_EQ(row(0, 20, 1).gap(), 20);
  EXPECT_EQ(row(0, 20, 0).gap(), 0);  // a height below 1 takes no room

  HWND text = zt_text_new("hidden", 0);
  geometry before = geometry_of(text);
  row with_minus_one(text, -1, 30);
  EXPECT_EQ(with_minus_one.gap(), 0);
  // Not placed and not shown: no size, so that it neither shows behind
  // the row at its creation size nor takes a click in a gap of it.
  EXPECT_EQ(geometry_of(text), (geometry{before.x, before.y, 0, 0}));
  // -1 adds nothing to the row's requested width: the box is 100 wide.
  EXPECT_EQ(geometry_of(with_minus_one.box).cx, 100);
}

TEST(Layout, ComboBoxAndEntryFieldPlacement) {
  tk::window w;
  HWND combo = zt_combobox_new("", 10);
  HWND entry = zt_entryfield_new("", 11);
  HWND text = zt_text_new("t", 0);
  zt_box_pack_start(w.client, combo, 100, 30, 0, 0, 0);
  zt_box_pack_start(w.client, entry, 100, 30, 0, 0, 0);
  zt_box_pack_start(w.client, text, 100, 30, 0, 0, 0);
  w.size_client(300, 200);
  // Packed at the start of a vertical box: the text is item 0, at the bottom.
  EXPECT_EQ(geometry_of(text), (geometry{0, 0, 100, 30}));
  EXPECT_EQ(geometry_of(entry), (geometry{3, 30 + 3, 94, 24}));
  EXPECT_EQ(geometry_of(combo), (geometry{0, 60 - 100, 100, 130}));
}

TEST(Layout, GroupFrameCoversTheGroupBox) {
  tk::window w;
  HWND group = zt_groupbox_new(BOXVERT, 8, "Group");
  HWND frame = tk::box_record(group)->group_frame;
  ASSERT_NE(frame, HWND{0});
  EXPECT_EQ(WinQueryWindow(frame, QW_PARENT), group);
  EXPECT_EQ(tk::box_record(group)->count, 0);  // the frame is no item
  HWND inner = zt_text_new("inside", 0);
  zt_box_pack_start(group, inner, 50, 20, 0, 0, 3);
  zt_box_pack_start(w.client, group, 100, 60, 1, 1, 0);
  for (LONG size : {200, 260}) {
    w.size_client(size, 150);
    geometry g = geometry_of(group);
    EXPECT_EQ(geometry_of(frame), (geometry{0, 0, g.cx, g.cy}));
    EXPECT_EQ(geometry_of(inner).x, 8 + 3);
    EXPECT_EQ(geometry_of(inner).y, 8 + 3);
  }
}

// The frame lies over the group's children: they are still the windows
// under the pointer.
TEST(Layout, ChildrenOfAGroupBoxTakeClicks) {
  tk::window w;
  HWND group = zt_groupbox_new(BOXVERT, 10, "Group");
  HWND button = zt_button_new("Inside", 7);
  zt_box_pack_start(group, button, 60, 30, 0, 0, 2);
  zt_box_pack_start(w.client, group, 100, 60, 1, 1, 0);
  w.size_client(200, 150);
  zt_window_show(w.frame);
  int clicks = 0;
  zt_signal_connect(
      button, "clicked", [](HWND, void* data) { return ++*static_cast<int*>(data); }, &clicks);
  EXPECT_TRUE(os2test::press(button));
  tk::pump();
  EXPECT_EQ(clicks, 1);
}

TEST(Layout, ZeroClientSizeLaysOutNothing) {
  tk::window w;
  HWND button = zt_button_new("B", 1);
  zt_box_pack_start(w.client, button, 40, 20, 1, 1, 0);
  geometry before = geometry_of(button);
  zt_box* box = tk::box_record(w.client);
  zt_box_layout(box, 0, 100);
  zt_box_layout(box, 100, 0);
  EXPECT_EQ(geometry_of(button), before);
  EXPECT_EQ(box->items[0].width, 40);
}

// No item expands, or the widest item does not: the top box's denominators
// are 0, and the ratio stays as it was (1 for a new box).
TEST(Layout, ZeroDenominatorsKeepTheRatio) {
  tk::window w;
  HWND wide = zt_button_new("Wide", 1);
  HWND narrow = zt_button_new("Narrow", 2);
  zt_box_pack_start(w.client, wide, 100, 30, 0, 0, 2);
  zt_box_pack_start(w.client, narrow, 60, 30, 1, 0, 2);
  w.size_client(300, 200);
  zt_box* box = tk::box_record(w.client);
  EXPECT_EQ(box->xratio, 1.0f);
  EXPECT_EQ(box->yratio, 1.0f);
  EXPECT_EQ(geometry_of(wide), (geometry{2, 36, 100, 30}));
  // The expanding narrow item takes the widest item's width, plus the 1 of
  // depth 0.
  EXPECT_EQ(geometry_of(narrow), (geometry{2, 2, 101, 30}));
}

// Nested boxes: children stay inside their box and do not overlap along it.
TEST(Layout, NestedBoxesKeepChildrenInside) {
  for (LONG size : {150, 333, 640}) {
    tk::window w;
    HWND outer = zt_box_new(BOXHORZ, 4);
    zt_box_pack_start(w.client, outer, 100, 100, 1, 1, 1);
    std::vector<HWND> columns;
    std::vector<HWND> buttons;
    for (int c = 0; c < 3; ++c) {
      HWND column = zt_box_new(BOXVERT, 3);
      zt_box_pack_start(outer, column, 30 + 10 * c, 50, 1, 1, 2);
      columns.push_back(column);
      for (int b = 0; b < 2; ++b) {
        HWND button = zt_button_new("b", static_cast<USHORT>(10 * c + b + 1));
        zt_box_pack_start(column, button, 20 + 5 * b, 15, 1, b, 1);
        buttons.push_back(button);
      }
    }
    w.size_client(size, size / 2);
    SCOPED_TRACE(size);
    geometry o = geometry_of(outer);
    LONG last_right = 0;
    for (int c = 0; c < 3; ++c) {
      geometry g = geometry_of(columns[c]);
      EXPECT_GE(g.x, last_right);
      EXPECT_LE(g.x + g.cx, o.cx);
      EXPECT_LE(g.y + g.cy, o.cy);
      last_right = g.x + g.cx;
      LONG last_top = 0;
      for (int b = 1; b >= 0; --b) {  // the button packed last is at the bottom
        geometry gb = geometry_of(buttons[2 * c + b]);
        EXPECT_GE(gb.y, last_top);
        EXPECT_LE(gb.x + gb.cx, g.cx);
        EXPECT_LE(gb.y + gb.cy, g.cy);
        last_top = gb.y + gb.cy;
      }
    }
  }
}

}  // namespace
