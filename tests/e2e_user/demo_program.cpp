// A small program on the platform for steps-file runs: a name field, a
// check box, a list, a container and a Finish button that writes what the
// user chose to the file named by DEMO_OUT and ends with exit code 7, and
// above them all a disabled Skip button that would end it with 9.
#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <string>

#include "toolkit/toolkit.h"

namespace {

HWND name_entry, agree, colours;
std::string opened = "-";

int on_open(HWND, const char* name, void*) {
  opened = name ? name : "";
  return 0;
}

int on_finish(HWND, void*) {
  std::string out;
  char* name = zt_window_get_text(name_entry);
  out += std::string("name=") + (name ? name : "") + "\n";
  std::free(name);
  out += "agree=" + std::to_string(zt_checkbox_query(agree)) + "\n";
  out += "opened=" + opened + "\n";
  out += "selected=";
  for (LONG i = zt_listbox_next_selected(colours, -1); i >= 0; i = zt_listbox_next_selected(colours, i)) {
    char text[64];
    zt_listbox_query_text(colours, i, text, sizeof text);
    out += std::string(text) + " ";
  }
  out += "\n";
  if (const char* path = crt::getenv("DEMO_OUT")) {
    if (FILE* f = std::fopen(path, "w")) {
      std::fputs(out.c_str(), f);
      std::fclose(f);
    }
  }
  crt::exit(7);
}

void pack(HWND box, HWND item, LONG w, LONG h) { zt_box_pack_start(box, item, w, h, 1, 0, 2); }

}  // namespace

int os2_main(int, char**) {
  zt_init(1);
  HWND w = zt_window_new(HWND_DESKTOP, "Demo", FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER);
  HWND v = zt_box_new(1, 2);
  zt_box_pack_start(w, v, 0, 0, 1, 1, 0);
  HWND row = zt_box_new(0, 2);
  pack(v, row, 300, 30);
  zt_box_pack_start(row, zt_text_new("Name:", 1), 60, 26, 0, 0, 2);
  name_entry = zt_entryfield_new("Somebody", 2);
  zt_box_pack_start(row, name_entry, 200, 26, 1, 0, 2);
  agree = zt_checkbox_new("Agree", 3);
  pack(v, agree, 300, 26);
  colours = zt_listbox_new(4, 1);
  pack(v, colours, 300, 60);
  for (const char* c : {"Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Black", "White"})
    zt_listbox_append(colours, c);
  zt_listbox_select(colours, 1, 1);
  HWND cnr = zt_container_new(5);
  pack(v, cnr, 300, 80);
  zt_container_setup_files(cnr, nullptr, nullptr, 0);
  zt_container_set_view(cnr, 0x8028, 16, 16);
  PRECORDCORE rec = zt_container_alloc(cnr, 2);
  static const char* names[] = {"TOOLS", "DOCS"};
  for (int i = 0; i < 2; ++i) {
    zt_container_set_file(cnr, rec, i, names[i], 0);
    zt_container_set_row_title(rec, i, names[i]);
  }
  zt_container_insert(cnr, rec, 2);
  zt_signal_connect(cnr, "container-select", on_open, nullptr);
  HWND finish = zt_button_new("Finish", 6);
  zt_box_pack_start(v, finish, 80, 30, 0, 0, 2);
  zt_signal_connect(finish, "clicked", on_finish, nullptr);
  // First in reading order: Tab from Finish comes to it next.
  HWND skip = zt_button_new("Skip", 7);
  zt_box_pack_end(v, skip, 80, 30, 0, 0, 2);
  zt_signal_connect(
      skip, "clicked", [](HWND, void*) -> int { crt::exit(9); }, nullptr);
  zt_window_disable(skip);
  zt_window_set_pos_size(w, 100, 100, 340, 364);
  zt_window_show(w);
  return zt_main(0, nullptr);
}
