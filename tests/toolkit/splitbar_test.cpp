// The split bar: packing, and drags that share a box anew between the
// items before and after the bar.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <utility>

#include "helpers.h"

namespace {

// A horizontal box: left item, split bar, right item.
struct split {
  tk::window w;
  HWND box, left, right, bar;
  explicit split(LONG expand) {
    box = zt_box_new(BOXHORZ, 0);
    zt_box_pack_start(w.client, box, 100, 50, 1, 1, 0);
    left = zt_text_new("left", 0);
    right = zt_text_new("right", 0);
    zt_box_pack_start(box, left, 100, 30, expand, 1, 0);
    zt_splitbar_pack_start(box);
    zt_box_pack_start(box, right, 100, 30, expand, 1, 0);
    bar = tk::box_record(box)->items[1].hwnd;
    w.size_client(300, 100);
    zt_window_show(w.frame);
  }
  zt_box_item& item(int i) { return tk::box_record(box)->items[i]; }
  // Drags the bar by dx pixels with the mouse: another thread moves the
  // mouse while this one tracks the bar inside a modal wait.
  void drag(LONG dx) {
    POINTL centre = {1, 20};
    WinMapWindowPoints(bar, HWND_DESKTOP, &centre, 1);
    // Paint first: a tracking thread paints nothing, and pending paints
    // would keep its queue from ever looking idle.
    tk::pump();
    zt_dialog* wait = zt_dialog_new(nullptr);
    std::thread user([&] {
      os2test::move_pointer(centre.x, centre.y);
      os2test::mouse_down();
      os2test::wait_idle();
      os2test::move_pointer(centre.x + dx, centre.y);
      os2test::mouse_up();
      os2test::wait_idle();
      WinPostMsg(w.client, WM_USER, reinterpret_cast<MPARAM>(&end_wait), wait);
    });
    zt_dialog_wait(wait);
    user.join();
  }
  static void end_wait(void* dialog) { zt_dialog_dismiss(static_cast<zt_dialog*>(dialog), 0); }
};

TEST(SplitBar, PackedAcrossTheBoxDirection) {
  tk::window w;
  HWND vertical = zt_box_new(BOXVERT, 0);
  HWND horizontal = zt_box_new(BOXHORZ, 0);
  zt_splitbar_pack_start(vertical);
  zt_splitbar_pack_start(horizontal);
  zt_splitbar_pack_start(w.frame);  // the client's box
  HWND text = zt_text_new("no box", 0);
  zt_splitbar_pack_start(text);
  EXPECT_EQ(WinQueryWindow(text, QW_PARENT), HWND_OBJECT_WINDOW);
  zt_window_destroy(text);
  const zt_box_item& v = tk::box_record(vertical)->items[0];
  const zt_box_item& h = tk::box_record(horizontal)->items[0];
  EXPECT_EQ(zt::class_name(v.hwnd).text, std::string("ztsplitbar"));
  EXPECT_EQ((std::array<LONG, 5>{v.width, v.height, v.hsize, v.vsize, v.pad}), (std::array<LONG, 5>{1, 3, 1, 0, 0}));
  EXPECT_EQ((std::array<LONG, 5>{h.width, h.height, h.hsize, h.vsize, h.pad}), (std::array<LONG, 5>{3, 1, 0, 1, 0}));
  EXPECT_EQ(tk::box_record(w.client)->count, 1);
  zt_window_destroy(vertical);
  zt_window_destroy(horizontal);
}

TEST(SplitBar, DragRightWidensTheLeftAndNarrowsTheRight) {
  split s(1);
  tk::geometry left_before = tk::geometry_of(s.left), right_before = tk::geometry_of(s.right);
  LONG offset = tk::geometry_of(s.bar).x;
  ASSERT_GT(offset, 0);
  s.drag(30);
  LONG position = offset + 30;
  LONG percent = position * 100 / offset;
  EXPECT_EQ(s.item(0).width, 100 * percent / 100);
  EXPECT_EQ(s.item(2).width, 100 * (offset * 100 / position) / 100);
  // Laid out again at once.
  EXPECT_GT(tk::geometry_of(s.left).cx, left_before.cx);
  EXPECT_LT(tk::geometry_of(s.right).cx, right_before.cx);
  EXPECT_GT(tk::geometry_of(s.bar).x, offset);
}

TEST(SplitBar, DragToTheEdgeGivesPositionOne) {
  split s(1);
  LONG offset = tk::geometry_of(s.bar).x;
  s.drag(-1000);  // kept inside the box: the bar's left edge on the box's
  EXPECT_EQ(s.item(0).width, 100 * (1 * 100 / offset) / 100);
  EXPECT_EQ(s.item(2).width, 100 * (offset * 100 / 1) / 100);
}

TEST(SplitBar, NoExpandableItemsNoDrag) {
  split s(0);
  tk::geometry left_before = tk::geometry_of(s.left);
  s.drag(30);
  EXPECT_EQ(s.item(0).width, 100);
  EXPECT_EQ(s.item(2).width, 100);
  EXPECT_EQ(tk::geometry_of(s.left), left_before);
}

TEST(SplitBar, QuerySizeAndApplySplit) {
  HWND row = zt_box_new(BOXHORZ, 0);
  HWND column = zt_box_new(BOXVERT, 0);
  zt_box_pack_start(row, zt_text_new("a", 0), 40, 10, 1, 0, 0);
  zt_box_pack_start(row, zt_text_new("b", 0), 60, 20, 0, 1, 0);
  zt_box_pack_start(row, column, 0, 0, 1, 1, 0);
  zt_box_pack_start(column, zt_text_new("c", 0), 30, 5, 1, 1, 0);
  zt_box_pack_start(column, zt_text_new("d", 0), 50, 7, 0, 1, 0);
  zt_size_request along = zt_box_query_size(row, BOXHORZ);
  EXPECT_EQ(along.size, 40 + 60 + 50);  // the column counts with its widest item
  EXPECT_EQ(along.request, 40 + 60);    // and no request
  zt_size_request across = zt_box_query_size(row, BOXVERT);
  EXPECT_EQ(across.size, 20);
  EXPECT_EQ(across.request, 0);
  HWND text = zt_text_new("x", 0);
  EXPECT_EQ(zt_box_query_size(text, BOXHORZ).size, 0);
  zt_window_destroy(text);

  zt_box_apply_split(tk::box_record(row), 150, BOXHORZ);
  zt_box* r = tk::box_record(row);
  zt_box* c = tk::box_record(column);
  EXPECT_EQ(r->items[0].width, 60);
  EXPECT_EQ(r->items[1].width, 60);  // does not expand
  EXPECT_EQ(c->items[1].width, 45);  // "c", packed first, is item 1
  EXPECT_EQ(c->items[0].width, 50);
  zt_window_destroy(row);
}

}  // namespace
