// The installer's own windows: the overwrite question, the package
// selection, the file viewer and the directory browser behind a page's
// container, path entry field and drive list.

#include <os2.h>
#include <os2crt.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <new>
#include <string>

#include "installer/installer.h"
#include "toolkit/toolkit.h"

int (*installer_ask_hook)(const char* question) = nullptr;

// ---------------------------------------------------------------------------
// Overwrite question
// ---------------------------------------------------------------------------

namespace {

struct prompt_button {
  const char* text;
  USHORT id;
  LONG answer;
  zt_dialog* dialog;
  HWND window;
};

int prompt_clicked(HWND, void* data) {
  auto* button = static_cast<prompt_button*>(data);
  zt_dialog_dismiss(button->dialog, button->answer);
  zt_window_destroy(button->window);
  return 0;
}

// Builds and shows the question window; its frame has no system menu, so
// only the four buttons end it.
HWND overwrite_prompt(const char* question, prompt_button (&buttons)[4]) {
  HWND w =
      zt_window_new(HWND_DESKTOP, installer_header.title.c_str(), FCF_TITLEBAR | FCF_DLGBORDER | FCF_SHELLPOSITION);
  HWND v = zt_box_new(BOXVERT, 10);
  zt_box_pack_start(w, v, 150, 70, 1, 1, 0);
  HWND t = zt_text_new(question, 0);
  // Broken into lines, so that "Overwrite?" shows after a long path.
  zt_window_set_style(t, DT_VCENTER | DT_WORDBREAK, DT_VCENTER | DT_WORDBREAK);
  zt_box_pack_start(v, t, 130, 40, 1, 1, 2);
  HWND h = zt_box_new(BOXHORZ, 10);
  zt_box_pack_start(v, h, 140, 210, 1, 1, 0);
  for (prompt_button& b : buttons) {
    b.window = w;
    HWND button = zt_button_new(b.text, b.id);
    zt_box_pack_start(h, button, 70, 30, 1, 1, 2);
    zt_signal_connect(button, "clicked", prompt_clicked, &b);
  }
  zt_window_set_usize(w, 340, 150);
  zt_window_show(w);
  return w;
}

// Cancel during an install run is the user's abort: marked before the
// extraction reports its user break, so that the run ends with "User
// aborted installation!" rather than the message for a corrupt installer.
int note_answer(int answer) {
  if (answer != ask_cancel) return answer;
  int32_t running = install_running;
  if (install_status.compare_exchange_strong(running, install_failed)) failure_reason = failure_user_abort;
  return answer;
}

}  // namespace

int installer_ask(const char* format, ...) {
  if (installer_preset_no(installer_header.overwrite_preset)) return ask_all;
  char question[installer_ask_capacity];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(question, sizeof question, format, args);
  va_end(args);
  if (length < 0) question[0] = '\0';
  if (installer_ask_hook != nullptr) {
    int answer = installer_ask_hook(question);
    return note_answer((answer >= ask_yes && answer <= ask_cancel) ? answer : ask_cancel);
  }

  zt_dialog* dialog = zt_dialog_new(nullptr);
  if (dialog == nullptr) return note_answer(ask_cancel);  // out of memory: stop rather than guess
  prompt_button buttons[4] = {{"Yes", 1001, ask_yes, dialog, 0},
                              {"No", 1002, ask_no, dialog, 0},
                              {"All", 1003, ask_all, dialog, 0},
                              {"Cancel", 1002, ask_cancel, dialog, 0}};
  HWND w = overwrite_prompt(question, buttons);
  dialog->data = reinterpret_cast<void*>(static_cast<uintptr_t>(w));
  LONG answer = zt_dialog_wait(dialog);
  // A WM_QUIT ends the wait with the window still open; its handlers point here.
  if (w != 0 && WinIsWindow(0, w)) zt_window_destroy(w);
  return note_answer(static_cast<int>(answer));
}

// ---------------------------------------------------------------------------
// Package selection
// ---------------------------------------------------------------------------

namespace {

struct selection_record {
  HWND window;
  HWND list;
  int lines;
  zt_dialog* dialog;
};

// Line i of the list shows package i + 1; packages past the selected slots
// are not offered.
int selection_lines() {
  int lines = installer_header.archive_count - 1;
  if (lines > installer_package_slots) lines = installer_package_slots;
  return lines > 0 ? lines : 0;
}

int selection_ok(HWND, void* data) {
  auto* record = static_cast<selection_record*>(data);
  for (int i = 0; i < record->lines; ++i) selected[i] = 0;
  int any = 0;
  for (LONG i = zt_listbox_next_selected(record->list, -1); i >= 0; i = zt_listbox_next_selected(record->list, i)) {
    if (i < record->lines) {
      selected[i] = 1;
      any = 1;
    }
  }
  any_selected = any;
  zt_dialog_dismiss(record->dialog, 0);
  zt_window_destroy(record->window);
  return 0;
}

int selection_cancel(HWND, void* data) {
  auto* record = static_cast<selection_record*>(data);
  zt_dialog_dismiss(record->dialog, 1);
  zt_window_destroy(record->window);
  return 0;
}

void select_every_line(const selection_record* record, int state) {
  for (int i = 0; i < record->lines; ++i) zt_listbox_select(record->list, i, state);
}

int selection_all(HWND, void* data) {
  select_every_line(static_cast<selection_record*>(data), 1);
  return 0;
}

int selection_none(HWND, void* data) {
  select_every_line(static_cast<selection_record*>(data), 0);
  return 0;
}

}  // namespace

int package_selection() {
  HWND w = zt_window_new(HWND_DESKTOP, "Package Selection", FCF_TITLEBAR | FCF_SIZEBORDER | FCF_SHELLPOSITION);
  HWND h = zt_box_new(BOXHORZ, 0);
  zt_box_pack_start(w, h, 0, 0, 1, 1, 0);
  HWND v = zt_box_new(BOXVERT, 0);
  zt_box_pack_start(h, v, 100, 75, 0, 1, 4);
  HWND ok = zt_button_new("Ok", 1001);
  HWND cancel = zt_button_new("Cancel", 1002);
  HWND all = zt_button_new("Select All", 1003);
  HWND none = zt_button_new("Select None", 1003);
  for (HWND button : {ok, cancel, all, none}) zt_box_pack_start(v, button, 100, 30, 0, 0, 4);
  zt_box_pack_start(v, 0, 10, 10, 1, 1, 0);
  HWND l = zt_listbox_new(0, 1);
  zt_box_pack_start(h, l, 10, 10, 1, 1, 4);

  // The record outlives the window: it is released once the wait is over.
  auto* record = new (std::nothrow) selection_record{w, l, selection_lines(), nullptr};
  if (record != nullptr) record->dialog = zt_dialog_new(record);
  if (record == nullptr || record->dialog == nullptr) {  // out of memory: as if cancelled
    zt_window_destroy(w);
    delete record;
    return 1;
  }
  zt_signal_connect(ok, "clicked", selection_ok, record);
  zt_signal_connect(cancel, "clicked", selection_cancel, record);
  zt_signal_connect(all, "clicked", selection_all, record);
  zt_signal_connect(none, "clicked", selection_none, record);
  for (int n = 1; n <= record->lines; ++n) zt_listbox_append(l, installer_package_name(n));

  zt_window_set_usize(w, 450, 350);
  zt_window_show(w);
  LONG result = zt_dialog_wait(record->dialog);
  if (w != 0 && WinIsWindow(0, w)) zt_window_destroy(w);
  delete record;
  return static_cast<int>(result);
}

// ---------------------------------------------------------------------------
// File viewer
// ---------------------------------------------------------------------------

namespace {

// The viewer's frame travels as the handlers' data itself, so that nothing
// is left to free however the frame goes.
void* viewer_data(HWND window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

// "Ok", or closing the frame: closes this viewer only. The frame's own
// handler is not inside the client, so the tear-down would not remove it.
int viewer_close(HWND, void* data) {
  const HWND window = static_cast<HWND>(reinterpret_cast<uintptr_t>(data));
  zt_signal_disconnect_by_window(window);
  zt_window_destroy(window);
  return 0;
}

}  // namespace

void file_viewer(const char* name) {
  if (name == nullptr) name = "";
  HWND w = zt_window_new(HWND_DESKTOP, name,
                         FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_DLGBORDER |
                             FCF_SHELLPOSITION | FCF_TASKLIST);
  HWND v = zt_box_new(BOXVERT, 5);
  zt_box_pack_start(w, v, 150, 70, 1, 1, 0);
  HWND m = zt_mle_new(100);
  zt_box_pack_start(v, m, 130, 350, 1, 1, 4);
  HWND h = zt_box_new(BOXHORZ, 0);
  zt_box_pack_start(v, h, 140, 210, 1, 0, 0);
  HWND b = zt_button_new("Ok", 1001);
  zt_box_pack_start(h, 0, 50, 30, 1, 0, 0);
  zt_box_pack_start(h, b, 50, 40, 0, 0, 2);
  zt_box_pack_start(h, 0, 50, 30, 1, 0, 0);

  if (char* text = installer_read_member(name, nullptr, 0)) {
    zt_mle_import(m, text, -1);
    std::free(text);
  }

  zt_signal_connect(b, "clicked", viewer_close, viewer_data(w));
  // Without this the frame's close would end the installer's message loop.
  zt_signal_connect(w, "delete_event", viewer_close, viewer_data(w));
  zt_window_set_usize(w, 600, 400);
  zt_window_show(w);
}

// ---------------------------------------------------------------------------
// Directory browser
// ---------------------------------------------------------------------------

namespace {

// The directory names the container shows, in enumeration order; the
// container's records point into these strings.
std::forward_list<std::string> dir_list;

bool is_bare_drive(const char* path) { return path[0] != '\0' && path[1] == ':' && path[2] == '\0'; }

bool is_directory(const std::string& path) {
  FILESTATUS3 info;
  return DosQueryPathInfo(installer_api_text(path.c_str()), FIL_STANDARD, &info, sizeof info) == NO_ERROR &&
         (info.attrFile & FILE_DIRECTORY) != 0;
}

// browse_dir, a "\" unless it ends with one, and the default installation
// path without its drive prefix.
void propose_path() {
  std::string path = browse_dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  const std::string& default_path = installer_header.default_path;
  if (default_path.size() > 3) path += default_path.substr(3);
  zt_window_set_text(path_entry, path.c_str());
}

void enter_directory(const char* name) {
  std::string path = browse_dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  // A path that does not fit is not entered rather than cut.
  if (path.size() < static_cast<size_t>(installer_path_capacity)) {
    installer_copy_text(browse_dir, installer_path_capacity, path.c_str());
  }
}

// Up one level; a drive's root stays the root.
void leave_directory() {
  for (size_t k = std::strlen(browse_dir); k-- > 1;) {
    if (browse_dir[k] != '\\') continue;
    browse_dir[k] = '\0';
    break;
  }
  if (is_bare_drive(browse_dir)) std::strcat(browse_dir, "\\");
}

}  // namespace

void dir_browser_setup(HWND container) {
  if (zt_container_setup_files(container, nullptr, nullptr, 0) == 0) {
    zt_messagebox("Kestrune", "Error Creating Container!");
  }
  zt_container_set_view(container, CA_DETAILSVIEWTITLES | CV_MINI | CV_DETAIL, 16, 16);
  zt_window_set_style(container, CCS_EXTENDSEL, CCS_EXTENDSEL | CCS_SINGLESEL);
  zt_signal_connect(container, "container-select", dir_browser_enter, nullptr);
}

void dir_browser_list(HWND container) {
  std::forward_list<std::string> shown;
  shown.swap(dir_list);
  zt_container_clear(container);
  shown.clear();

  if (is_bare_drive(browse_dir)) std::strcat(browse_dir, "\\");
  crt::DIR* dir = crt::opendir(browse_dir);
  if (dir == nullptr) return;
  const size_t base_length = std::strlen(browse_dir);
  const bool has_separator =
      base_length > 0 && (browse_dir[base_length - 1] == '\\' || browse_dir[base_length - 1] == '/');
  auto tail = dir_list.before_begin();
  ULONG count = 0;
  while (crt::dirent* entry = crt::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0) continue;
    std::string path = browse_dir;
    if (!has_separator) path += '\\';
    path += entry->d_name;
    if (!is_directory(path)) continue;
    tail = dir_list.insert_after(tail, entry->d_name);
    ++count;
  }
  crt::closedir(dir);

  if (count == 0) return;
  PRECORDCORE records = zt_container_alloc(container, count);
  if (records == nullptr) return;
  int row = 0;
  for (const std::string& name : dir_list) {
    zt_container_set_file(container, records, row, name.c_str(), folder_icon);
    zt_container_set_row_title(records, row, name.c_str());
    ++row;
  }
  zt_container_insert(container, records, count);
}

int dir_browser_enter(HWND, const char* name, void*) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (std::strcmp(name, "..") != 0) {
    enter_directory(name);
  } else {
    leave_directory();
  }
  dir_browser_list(dir_container);
  propose_path();
  return 0;
}

int dir_browser_drive(HWND, int index, void*) {
  if (index < 0 || index >= installer_drive_slots || drive_numbers[index] < 1 || drive_numbers[index] > 26) return 0;
  installer_copy_text(browse_dir, installer_path_capacity, "C:\\");
  browse_dir[0] = static_cast<char>(drive_numbers[index] + 64);
  dir_browser_list(dir_container);
  propose_path();
  return 0;
}

ULONG drive_free_kb(ULONG drive) {
  FSALLOCATE info = {};
  DosError(FERR_DISABLEHARDERR);
  const APIRET rc = DosQueryFSInfo(drive, FSIL_ALLOC, &info, sizeof info);
  DosError(FERR_ENABLEHARDERR);
  if (rc != NO_ERROR) return 0;
  const uint64_t unit_bytes = static_cast<uint64_t>(info.cSectorUnit) * info.cbSector;
  constexpr uint64_t most = 0xFFFFFFFFu;
  if (unit_bytes != 0 && info.cUnitAvail > UINT64_MAX / unit_bytes) return static_cast<ULONG>(most);
  const uint64_t kb = info.cUnitAvail * unit_bytes / 1024;
  return static_cast<ULONG>(kb > most ? most : kb);
}
