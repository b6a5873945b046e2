// Constructors and window operations, list, check box, slider and
// container operations, and the program's resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers.h"
#include "resources/resources.h"

namespace {

// Builds real controls and windows through the zt_ functions and then asks Presentation Manager
// itself for the class, style, colours, geometry and records that result. The small query helpers
// come first and are shared by the tests after them. Most tests own the windows they make and
// destroy them at the end, or hold them in a tk::window. The container tests go down to the byte
// offsets of record slots, which depend on the column table given at setup, so setup has to come
// before a record is allocated.
ULONG style_of(HWND window) { return WinQueryWindowULong(window, QWL_STYLE); }

std::string class_of(HWND window) { return zt::class_name(window).text; }

// Asks for the window's own font only, not one inherited from an owner. With none set the zeroed
// buffer stays as it is and the result is "".
std::string font_of(HWND window) {
  char font[64] = {};
  ULONG id = 0;
  WinQueryPresParam(window, PP_FONTNAMESIZE, 0, &id, sizeof font, font, QPF_NOINHERIT);
  return font;
}

LONG color_of(HWND window, ULONG which) {
  // A start value that is no expected colour, so a query that stores nothing cannot pass for a
  // real index such as 0.
  LONG index = 0x7777;
  ULONG id = 0;
  WinQueryPresParam(window, which, 0, &id, sizeof index, &index, QPF_NOINHERIT);
  return index;
}

TEST(Controls, ConstructorsClassesStylesAndData) {
  struct control_case {
    const char* name;
    HWND window;
    const char* window_class;
    ULONG style;
    bool font;
    enum { none, subclass, button } data;
  };
  // All the controls are made while this table is filled, before the first check. The styles show
  // how close some pairs are: password adds bit 0x80 to entry, and the multiple-selection list
  // adds bit 1 to the plain one.
  const control_case cases[] = {
      {"text", zt_text_new("t", 1), "#5", 0x80000001, true, control_case::none},
      {"bitmap", zt_bitmap_new(2), "#5", 0x80000001, false, control_case::none},
      {"mle", zt_mle_new(3), "#10", 0x80020037, true, control_case::none},
      {"entry", zt_entryfield_new("e", 4), "#6", 0x8002000C, true, control_case::subclass},
      {"password", zt_entryfield_password_new("p", 5), "#6", 0x8002008C, true, control_case::subclass},
      {"combo", zt_combobox_new("c", 6), "#2", 0x80010002, true, control_case::subclass},
      {"button", zt_button_new("b", 7), "#3", 0x80000000, true, control_case::button},
      {"spin", zt_spinbutton_new("1", 8), "#32", 0x80000010, true, control_case::subclass},
      {"radio", zt_radiobutton_new("r", 9), "#3", 0x80000004, true, control_case::subclass},
      {"check", zt_checkbox_new("k", 10), "#3", 0x80000002, true, control_case::subclass},
      {"slider", zt_slider_new(11), "#38", 0x80000000, false, control_case::none},
      {"list", zt_listbox_new(12, 0), "#7", 0x80000004, true, control_case::subclass},
      {"multi list", zt_listbox_new(13, 1), "#7", 0x80000005, true, control_case::subclass},
      {"container", zt_container_new(14), "#37", 0x8000002C, true, control_case::none},
  };
  for (const control_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.window, HWND{0});
    EXPECT_EQ(class_of(c.window), c.window_class);
    EXPECT_EQ(style_of(c.window), c.style);
    // The style has the visible bit 0x80000000 set, but a control waiting under the object window
    // is not shown until it is packed elsewhere.
    EXPECT_EQ(WinQueryWindow(c.window, QW_PARENT), HWND_OBJECT_WINDOW);
    EXPECT_FALSE(WinIsWindowVisible(c.window));  // not on the screen before packing
    EXPECT_EQ(font_of(c.window), c.font ? "9.WarpSans" : "");
    void* data = WinQueryWindowPtr(c.window, QWL_USER);
    PFNWP proc = reinterpret_cast<PFNWP>(WinQueryWindowPtr(c.window, QWP_PFNWP));
    // The window's user pointer tells the kinds apart: unused, a record that keeps the replaced
    // window procedure, or the button's larger record with its own procedure.
    switch (c.data) {
      case control_case::none:
        EXPECT_EQ(data, nullptr);
        break;
      case control_case::subclass:
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(proc, zt_control_proc);
        // The replaced procedure has to be kept, as the toolkit's one needs it to pass messages
        // on.
        EXPECT_NE(static_cast<zt_subclass_data*>(data)->previous, nullptr);
        break;
      case control_case::button: {
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(proc, zt_button_proc);
        auto* b = static_cast<zt_button_data*>(data);
        // The id given to the constructor is copied into the record; 7 is the button row's id in
        // the table.
        EXPECT_EQ(b->id, 7u);
        EXPECT_STREQ(b->bubble_text, "");
        break;
      }
    }
    zt_window_destroy(c.window);
  }
  HWND text = zt_text_new("t", 1);
  EXPECT_EQ(color_of(text, PP_FOREGROUNDCOLORINDEX), CLR_BLACK);
  EXPECT_EQ(color_of(text, PP_BACKGROUNDCOLORINDEX), CLR_PALEGRAY);
  HWND combo = zt_combobox_new("c", 2);
  EXPECT_EQ(color_of(combo, PP_BACKGROUNDCOLORINDEX), CLR_WHITE);
  zt_window_destroy(text);
  zt_window_destroy(combo);
}

TEST(Windows, HiddenUntilShownAndSizedIndependently) {
  HWND frame = zt_window_new(HWND_DESKTOP, "Window", 1033);
  ASSERT_NE(frame, HWND{0});
  EXPECT_FALSE(WinIsWindowVisible(frame));
  // A new window's client area is itself an empty vertical box, ready for packing.
  zt_box* box = tk::box_record(tk::client_of(frame));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->type, BOXVERT);
  EXPECT_EQ(box->pad, 0);
  EXPECT_EQ(box->count, 0);

  // Setting the size is what shows the window; creating it does not.
  EXPECT_EQ(zt_window_set_usize(frame, 450, 350), 1);
  EXPECT_TRUE(WinIsWindowVisible(frame));
  tk::geometry g = tk::geometry_of(frame);
  EXPECT_EQ(g.cx, 450);
  EXPECT_EQ(g.cy, 350);

  EXPECT_EQ(zt_window_set_pos(frame, 30, 40), 1);
  // Moving keeps the size: 450 by 350 from the call before.
  EXPECT_EQ(tk::geometry_of(frame), (tk::geometry{30, 40, 450, 350}));
  EXPECT_EQ(zt_window_hide(frame), 1);
  EXPECT_EQ(zt_window_set_pos(frame, 10, 20), 1);
  EXPECT_FALSE(WinIsWindowVisible(frame));  // moving does not show
  EXPECT_EQ(zt_window_set_usize(frame, 300, 200), 1);
  // The position 10, 20 was set while the window was hidden and is kept by the resize, which also
  // shows the window again.
  EXPECT_EQ(tk::geometry_of(frame), (tk::geometry{10, 20, 300, 200}));
  EXPECT_TRUE(WinIsWindowVisible(frame));
  EXPECT_EQ(zt_window_set_pos_size(frame, 5, 6, 310, 210), 1);
  EXPECT_EQ(tk::geometry_of(frame), (tk::geometry{5, 6, 310, 210}));
  EXPECT_EQ(zt_window_destroy(frame), 1);
  // The handle is no longer valid, and the second call reports that with 0.
  EXPECT_EQ(zt_window_destroy(frame), 0);
}

// Records the order of presentation-parameter changes.
std::vector<ULONG> changes;
// Held in a global because a window procedure is a plain function and cannot carry data of its
// own.
PFNWP previous_static = nullptr;
MRESULT note_presparam(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PRESPARAMCHANGED) changes.push_back(LONGFROMMP(mp1));
  // Each message still goes on to the control, so recording does not change how it behaves.
  return previous_static(hwnd, msg, mp1, mp2);
}

TEST(Windows, ColoursBackgroundFirstFontTextAndStyle) {
  HWND text = zt_text_new("t", 1);
  // The call returns the procedure it replaces, which note_presparam needs before the first
  // message arrives.
  previous_static = WinSubclassWindow(text, note_presparam);
  // The list is global, so entries from before this point have to go before the order is compared.
  changes.clear();
  EXPECT_EQ(zt_window_set_color(text, CLR_BLUE, CLR_YELLOW), 1);
  // The background has to be reported first, then the foreground.
  EXPECT_EQ(changes, (std::vector<ULONG>{PP_BACKGROUNDCOLORINDEX, PP_FOREGROUNDCOLORINDEX}));
  EXPECT_EQ(color_of(text, PP_FOREGROUNDCOLORINDEX), CLR_BLUE);
  EXPECT_EQ(color_of(text, PP_BACKGROUNDCOLORINDEX), CLR_YELLOW);
  EXPECT_EQ(zt_window_set_color(0, CLR_BLUE, CLR_YELLOW), 0);

  EXPECT_EQ(zt_window_set_font(text, "12.Helv"), 1);
  EXPECT_EQ(font_of(text), "12.Helv");

  EXPECT_EQ(zt_window_set_text(text, ""), 1);
  // The text comes back in memory the caller must free. An empty title gives an empty string, not
  // a null pointer.
  char* empty = zt_window_get_text(text);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  std::free(empty);
  std::string long_text(5000, 'x');
  // Marks index 4094, the last character that survives: of 5000 characters, 4095 come back and the
  // E ends them.
  long_text[4094] = 'E';
  zt_window_set_text(text, long_text.c_str());
  EXPECT_EQ(tk::text_of(text), long_text.substr(0, 4095));

  // Right-aligned, then centred both ways: bit 512 is cleared.
  zt_window_set_style(text, DT_RIGHT, DT_RIGHT);
  // The mask names the bits to clear and the style the bits to set: 0x200 from the line above is
  // cleared by 0x700, then 0x500 is set. Without the mask the old bit would stay and give 0x700.
  EXPECT_EQ(zt_window_set_style(text, 0x500, 0x700), 1);
  EXPECT_EQ(style_of(text) & 0x700, 0x500u);
  // None of the bits 0x700 are compared here. The constructor's bits must be as they were.
  EXPECT_EQ(style_of(text) & 0xFFFF08FF, 0x80000001u);
  zt_window_destroy(text);
}

TEST(Windows, EnableDisable) {
  HWND button = zt_button_new("b", 1);
  EXPECT_EQ(zt_window_disable(button), 1);
  EXPECT_FALSE(WinIsWindowEnabled(button));
  EXPECT_EQ(zt_window_enable(button), 1);
  EXPECT_TRUE(WinIsWindowEnabled(button));
  zt_window_destroy(button);
}

TEST(Windows, FindByIdSearchesBoxesAndNeverMatchesZero) {
  tk::window w;
  HWND box = zt_box_new(BOXVERT, 0);
  HWND inner = zt_box_new(BOXHORZ, 0);
  HWND deep = zt_button_new("deep", 55);
  HWND plain = zt_text_new("no id", 0);
  // The boxes are nested two deep, so the search has to go from client to box to inner before it
  // meets the button.
  zt_box_pack_start(w.client, box, 10, 10, 0, 0, 0);
  zt_box_pack_start(box, inner, 10, 10, 0, 0, 0);
  zt_box_pack_start(inner, deep, 10, 10, 0, 0, 0);
  zt_box_pack_start(w.client, plain, 10, 10, 0, 0, 0);
  EXPECT_EQ(zt_window_find_by_id(w.client, 55), deep);
  // The text control really has id 0, yet 0 is never looked up, as many controls may share it.
  EXPECT_EQ(zt_window_find_by_id(w.client, 0), HWND{0});
  EXPECT_EQ(zt_window_find_by_id(w.client, 56), HWND{0});
}

TEST(Windows, IconAndBitmapResources) {
  for (ULONG id : {2000u, 3800u, 3810u}) EXPECT_NE(zt_pointer_load(0, id), HPOINTER{0}) << id;
  // An id with no resource gives a null handle.
  EXPECT_EQ(zt_pointer_load(0, 1234), HPOINTER{0});

  HWND bitmap = zt_bitmap_new(1);
  EXPECT_EQ(zt_window_set_bitmap(bitmap, IDB_SIDE), 1);
  EXPECT_EQ(style_of(bitmap) & SS_KINDMASK, static_cast<ULONG>(SS_BITMAP));
  // The control is asked for the bitmap it holds, and its size of 100 by 275 shows that the right
  // resource was loaded.
  HBITMAP handle = LONGFROMMR(WinSendMsg(bitmap, SM_QUERYHANDLE, MPVOID, MPVOID));
  ASSERT_NE(handle, HBITMAP{0});
  BITMAPINFOHEADER2 info = {};
  // The system reads this size to know how much of the structure it may fill, so it must be set
  // before the call.
  info.cbFix = sizeof info;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(handle, &info));
  EXPECT_EQ(info.cx, 100u);
  EXPECT_EQ(info.cy, 275u);
  zt_window_destroy(bitmap);

  tk::window w(FCF_TITLEBAR);
  // The frame has no icon at first, so the handle found afterwards comes from zt_window_set_icon.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(w.frame, WM_QUERYICON, MPVOID, MPVOID)), 0u);
  zt_window_set_icon(w.frame, IDP_INSTALLER);
  EXPECT_NE(LONGFROMMR(WinSendMsg(w.frame, WM_QUERYICON, MPVOID, MPVOID)), 0u);
}

TEST(Windows, ScreenSize) {
  EXPECT_EQ(zt_screen_width(), WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  EXPECT_EQ(zt_screen_height(), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  EXPECT_GT(zt_screen_width(), 0);
  // A value that no pointer position on the screen would give.
  LONG x = -1;
  zt_pointer_query_pos(&x, nullptr);
  EXPECT_EQ(x, -1);  // nothing stored with an output missing
}

TEST(Lists, MultipleSelectionQueriesAndItemText) {
  HWND list = zt_listbox_new(1, 1);
  for (const char* t : {"zero", "one", "two", "three", "four"}) zt_listbox_append(list, t);
  // The search starts after the index given, so -1 means from the top. The same -1 as a result
  // means there is no further selected item.
  EXPECT_EQ(zt_listbox_next_selected(list, -1), -1);
  zt_listbox_select(list, 1, 1);
  zt_listbox_select(list, 3, 1);
  EXPECT_EQ(zt_listbox_next_selected(list, -1), 1);
  EXPECT_EQ(zt_listbox_next_selected(list, 1), 3);
  EXPECT_EQ(zt_listbox_next_selected(list, 3), -1);
  // Deselecting item 1 leaves item 3 as the first hit.
  zt_listbox_select(list, 1, 0);
  EXPECT_EQ(zt_listbox_next_selected(list, -1), 3);
  char text[4] = {};
  // The item has five letters, but a 4-byte buffer holds three and the closing zero. The result
  // counts the characters copied.
  EXPECT_EQ(zt_listbox_query_text(list, 3, text, sizeof text), 3);
  EXPECT_STREQ(text, "thr");  // cut to the buffer
  // Append returns the new item's index: five items stand at 0 to 4, so this one is 5.
  EXPECT_EQ(zt_listbox_append(list, "five"), 5);
  zt_window_destroy(list);
}

TEST(Controls, CheckBoxSliderAndMle) {
  HWND check = zt_checkbox_new("c", 1);
  EXPECT_EQ(zt_checkbox_query(check), 0u);
  zt_checkbox_set(check, 1);
  EXPECT_EQ(zt_checkbox_query(check), 1u);
  zt_window_destroy(check);

  tk::window w;
  HWND slider = zt_slider_new(2);
  zt_window_set_style(slider, 0x180, 0x180);
  zt_box_pack_start(w.client, slider, 200, 30, 1, 0, 0);
  // The slider gets its size from the layout, so it is packed and the window sized before the
  // range is read.
  w.size_client(212, 40);
  ULONG range = zt_slider_query_range(slider);
  EXPECT_GT(range, 0u);
  zt_slider_set_pos(slider, range / 2);
  ULONG reply =
      LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), MPVOID));
  // The low 16 bits of the reply are the arm's position.
  EXPECT_EQ(reply & 0xFFFF, range / 2);

  HWND mle = zt_mle_new(3);
  LONG after = zt_mle_import(mle, "hello", -1);
  // Each import returns the offset after the text it put in, which is where the next one goes on:
  // 5 after "hello", then 5 + 6 = 11.
  after = zt_mle_import(mle, " world", after);
  EXPECT_EQ(after, 11);
  EXPECT_EQ(tk::text_of(mle), "hello world");
  zt_window_destroy(mle);
}

// ---------------------------------------------------------------------------
// Containers

TEST(Container, FileRecordsHoldIconAndNameAtBytes56And60) {
  HWND container = zt_container_new(1);
  ASSERT_EQ(zt_container_setup_files(container, nullptr, nullptr, 0), 1);
  // Setup leaves the column table in the window's user pointer: one attribute word for the icon,
  // one for the file name, then 0.
  const auto* table = static_cast<const ULONG*>(WinQueryWindowPtr(container, QWL_USER));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 0x704u);
  EXPECT_EQ(table[1], 0xC01u);
  EXPECT_EQ(table[2], 0u);
  std::vector<std::string> titles;
  for (auto* f = static_cast<FIELDINFO*>(
           PVOIDFROMMR(WinSendMsg(container, CM_QUERYDETAILFIELDINFO, MPVOID, MPFROMSHORT(CMA_FIRST))));
       f != nullptr; f = static_cast<FIELDINFO*>(
                         PVOIDFROMMR(WinSendMsg(container, CM_QUERYDETAILFIELDINFO, f, MPFROMSHORT(CMA_NEXT))))) {
    // No columns were passed in, so these two titles are the ones that setup adds itself.
    titles.push_back(static_cast<const char*>(f->pTitleData.get()));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Icon", "Filename"}));

  PRECORDCORE first = zt_container_alloc(container, 2);
  ASSERT_NE(first, nullptr);
  // The base record takes 56 bytes and each data column a 4-byte slot: 56 + 2 * 4 = 64. The icon's
  // slot is at 56, the name's at 60.
  EXPECT_EQ(first->cb, 64u);
  // The slot refers to this text and not to a copy, as the pointer comparison below shows, so the
  // text has to outlive the record.
  static const char name[] = "TOOLS";
  HPOINTER icon = zt_pointer_load(0, IDP_FOLDER);
  // The row number counts along the chain from the first record, so 1 fills the second.
  zt_container_set_file(container, first, 1, name, icon);
  zt_container_set_row_title(first, 1, name);
  PRECORDCORE second = first->preccNextRecord.get();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(cnr_record_slot(second, 56), icon);
  EXPECT_EQ(os2_ptr32_decode(cnr_record_slot(second, 60)), static_cast<const void*>(name));
  EXPECT_EQ(static_cast<const char*>(second->pszIcon), name);
  // The first record was never filled, and its slot is still 0.
  EXPECT_EQ(cnr_record_slot(first, 56), 0u);
  EXPECT_EQ(LONGFROMMR(zt_container_insert(container, first, 2)), 2u);
  zt_container_clear(container);
  zt_container_clear(container);  // empty: nothing happens
  zt_window_destroy(container);
}

TEST(Container, OnlyDataColumnsOwnSlots) {
  HWND container = zt_container_new(1);
  EXPECT_EQ(zt_container_alloc(container, 1), nullptr);  // no column table yet
  // The middle column gives an alignment but no data type, so it gets no slot. Name is at byte 56
  // and Size at 60, and the record is 64 bytes long, not 68.
  const ULONG attributes[] = {CFA_STRING, CFA_VCENTER, CFA_ULONG};
  const char* titles[] = {"Name", "Nothing", "Size"};
  ASSERT_EQ(zt_container_setup(container, attributes, titles, 3, 1), 1);
  PRECORDCORE record = zt_container_alloc(container, 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->cb, 64u);
  ULONG value = 0xA5A5A5A5;
  zt_container_set_item(container, record, 1, 0, &value);  // no slot: stores nothing
  EXPECT_EQ(cnr_record_slot(record, 56), 0u);
  EXPECT_EQ(cnr_record_slot(record, 60), 0u);
  zt_container_set_item(container, record, 2, 0, &value);
  // Column 2 lands in the second slot, because column 1 is passed over when the offsets are
  // counted.
  EXPECT_EQ(cnr_record_slot(record, 60), value);
  zt_container_set_item(container, record, 3, 0, &value);  // past the last column
  zt_container_set_item(container, record, 0, 5, &value);  // past the last record
  // The record was never inserted, so clearing the container would not reach it and it is freed by
  // hand.
  WinSendMsg(container, CM_FREERECORD, &record, MPFROMLONG(1));
  zt_window_destroy(container);
}

}  // namespace
