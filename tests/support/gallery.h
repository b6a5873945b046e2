// A gallery of controls, built the same way for the live runs of the
// gallery program and for the golden pictures: a column of radio buttons,
// check boxes (one disabled), entry fields and a spin button labelled
// "Copies:"; an MLE and a list box of 30 lines in the next column; a row
// of push buttons below, one of them packed without room. The frame has a
// sizing border; the texts of the buttons carry mnemonics.
#pragma once

#include <os2.h>

#include <cstdio>

#include "toolkit/toolkit.h"

namespace gallery {

struct windows {
  HWND frame = 0, full = 0, minimal = 0, icons = 0, config = 0, name = 0, path = 0, copies = 0, mle = 0, list = 0,
       back = 0, hidden = 0, next = 0, cancel = 0;
};

inline HWND labelled(HWND column, const char* label, USHORT label_id, HWND control, LONG width) {
  HWND row = zt_box_new(BOXHORZ, 0);
  zt_box_pack_start(column, row, 220, 30, 1, 0, 0);
  HWND text = zt_text_new(label, label_id);
  zt_window_set_style(text, DT_VCENTER, DT_VCENTER);
  zt_box_pack_start(row, text, 60, 26, 0, 0, 2);
  zt_box_pack_start(row, control, width, 26, width > 100 ? 1 : 0, 0, 2);
  return control;
}

inline HWND push_button(HWND row, const char* text, USHORT id, LONG width) {
  HWND b = zt_button_new(text, id);
  zt_box_pack_start(row, b, width, 30, 0, 0, 4);
  return b;
}

// In a vertical box each item packed at the start goes below the last one.
inline windows build() {
  windows g;
  g.frame = zt_window_new(HWND_DESKTOP, "Gallery", FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER);
  HWND page = zt_box_new(BOXVERT, 4);
  zt_box_pack_start(g.frame, page, 0, 0, 1, 1, 0);

  HWND columns = zt_box_new(BOXHORZ, 4);
  zt_box_pack_start(page, columns, 460, 300, 1, 1, 0);
  HWND left = zt_box_new(BOXVERT, 0);
  zt_box_pack_start(columns, left, 230, 300, 0, 1, 0);
  g.full = zt_radiobutton_new("~Full", 1);
  zt_box_pack_start(left, g.full, 220, 24, 1, 0, 2);
  g.minimal = zt_radiobutton_new("~Minimal", 2);
  zt_box_pack_start(left, g.minimal, 220, 24, 1, 0, 2);
  zt_checkbox_set(g.full, 1);
  g.icons = zt_checkbox_new("Create ~icons", 3);
  zt_box_pack_start(left, g.icons, 220, 24, 1, 0, 2);
  g.config = zt_checkbox_new("Update CONFIG.~SYS", 4);
  zt_box_pack_start(left, g.config, 220, 24, 1, 0, 2);
  zt_window_disable(g.config);
  g.name = labelled(left, "Name:", 10, zt_entryfield_new("Somebody", 5), 150);
  g.path = labelled(left, "Path:", 11, zt_entryfield_new("C:\\GALLERY", 6), 150);
  g.copies = labelled(left, "Copies:", 12, zt_spinbutton_new("1", 7), 80);
  WinSendMsg(g.copies, SPBM_SETLIMITS, MPFROMLONG(9), MPFROMLONG(1));
  zt_box_pack_start(left, 0, 10, 10, 1, 1, 0);

  HWND right = zt_box_new(BOXVERT, 0);
  zt_box_pack_start(columns, right, 230, 300, 1, 1, 0);
  g.mle = zt_mle_new(8);
  zt_box_pack_start(right, g.mle, 220, 130, 1, 1, 4);
  zt_mle_import(g.mle, "Read me.\nThe gallery shows every control the pages use.", -1);
  g.list = zt_listbox_new(9, 0);
  zt_box_pack_start(right, g.list, 220, 150, 1, 1, 4);
  for (int i = 1; i <= 30; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "Line %d", i);
    zt_listbox_append(g.list, line);
  }

  HWND buttons = zt_box_new(BOXHORZ, 0);
  zt_box_pack_start(page, buttons, 460, 40, 1, 0, 0);
  zt_box_pack_start(buttons, 0, 10, 30, 1, 0, 0);
  g.back = push_button(buttons, "~Back", 101, 80);
  g.hidden = push_button(buttons, "Hidden", 104, -1);
  g.next = push_button(buttons, "~Next", 102, 80);
  g.cancel = push_button(buttons, "Cancel", 103, 80);
  zt_window_set_pos_size(g.frame, 100, 100, 500, 400);
  return g;
}

}  // namespace gallery
