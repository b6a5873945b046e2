// Top-level windows, the controls, and the operations that change or query
// a window, a list, a multi-line edit, a slider, a check box or a container.
#include <cstdlib>
#include <cstring>

#include "toolkit/internal.h"

namespace {

// Controls start out at this size under the object window and keep it until they are packed and
// laid out. An item that gets no place is cut down to no size, so that it does not show at 2000 x
// 1000.
constexpr LONG control_width = 2000;
constexpr LONG control_height = 1000;
const char default_font[] = "9.WarpSans";
constexpr size_t text_size = 4096;

// The object window as parent keeps a new control off the screen until packing gives it a real
// one. The owner is 0 as well, and a null text is allowed: bitmaps and sliders are created with
// none.
HWND create(PCSZ window_class, const char* text, ULONG style, USHORT id) {
  return WinCreateWindow(HWND_OBJECT, window_class, zt::os2_text(text), style, 0, 0, control_width, control_height, 0,
                         HWND_TOP, id, nullptr, nullptr);
}

void set_font(HWND window) {
  // The size of a string parameter counts its terminator: 11 bytes for these 10 characters.
  WinSetPresParam(window, PP_FONTNAMESIZE, sizeof default_font, const_cast<char*>(default_font));
}

// A colour index parameter is a LONG handed over by address, so the size is that of the value and
// not of a string.
BOOL set_index(HWND window, ULONG which, LONG index) { return WinSetPresParam(window, which, sizeof index, &index); }

void set_colors(HWND window, LONG fore, LONG back) {
  set_index(window, PP_BACKGROUNDCOLORINDEX, back);
  set_index(window, PP_FOREGROUNDCOLORINDEX, fore);
}

// Subclasses a control with zt_control_proc and keeps its previous procedure.
void subclass_control(HWND window) {
  // Without memory the control stays as PM made it: it works, but zt_control_proc never sees its
  // messages.
  auto* data = static_cast<zt_subclass_data*>(std::calloc(1, sizeof(zt_subclass_data)));
  if (data == nullptr) return;
  data->previous = WinSubclassWindow(window, zt_control_proc);
  // The record is stored once its previous procedure is filled in, so code that reads it from the
  // window word finds a procedure to pass messages on to.
  WinSetWindowPtr(window, QWL_USER, data);
}

// A control with the default font, optionally coloured and subclassed.
HWND new_control(PCSZ window_class, const char* text, ULONG style, USHORT id, bool colors, LONG fore, LONG back,
                 bool subclass) {
  HWND window = create(window_class, text, style, id);
  // 0 is the one failure reported to the caller. A font, colour or subclass that could not be set
  // still leaves a usable control.
  if (window == 0) return 0;
  set_font(window);
  if (colors) set_colors(window, fore, back);
  if (subclass) subclass_control(window);
  return window;
}

// Sign-extends the low 16 bits of a reply. List box codes such as LIT_NONE arrive as 0xFFFF and
// must come out as -1, not as 65535.
LONG short_result(MRESULT result) { return static_cast<SHORT>(SHORT1FROMMR(result)); }

// Column table of a container: attribute words ending with a 0 word.
const ULONG* column_table(HWND container) {
  // The class test comes first because QWL_USER holds other records in other windows, such as a
  // box or subclass data, which must not be read as a column table.
  if (!zt::class_name(container).is(zt::container_class_name)) return nullptr;
  return static_cast<const ULONG*>(WinQueryWindowPtr(container, QWL_USER));
}

// The five attributes that give a column a value in each record.
constexpr ULONG data_column_attributes = CFA_BITMAPORICON | CFA_STRING | CFA_DATE | CFA_TIME | CFA_ULONG;

// Columns without one of these attributes take no slot. The setup, the record allocation and
// slot_offset all ask this function, so that they agree on the record layout.
bool is_data_column(ULONG attributes) { return (attributes & data_column_attributes) != 0; }

// Byte offset of a column's slot in a record.
ULONG slot_offset(const ULONG* table, int column) {
  // Slots follow the record core in column order, 4 bytes for each data column before this one.
  // With an icon, a string and a CFA_ULONG column, column 2 lies at the core size + 8. The caller
  // must have checked that the column is inside the table.
  ULONG offset = zt_record_core_size;
  for (int i = 0; i < column; ++i) {
    if (is_data_column(table[i])) offset += 4;
  }
  return offset;
}

// Counts up to the 0 word, so an attribute word of 0 ends the table even if others follow it.
int column_count(const ULONG* table) {
  int count = 0;
  while (table[count] != 0) ++count;
  return count;
}

// Follows the links from the first record, so the cost grows with the row. A row past the end
// gives null, and a negative row gives the first record.
PRECORDCORE record_at(PRECORDCORE first, int row) {
  PRECORDCORE record = first;
  for (int i = 0; i < row && record != nullptr; ++i) record = record->preccNextRecord;
  return record;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructors

HWND zt_window_new(HWND parent, const char* title, ULONG flags) {
  ULONG create_flags = flags;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(parent, 0, &create_flags, zt::os2_text(zt::client_class), zt::os2_text(title), 0, 0,
                                  0, &client);
  if (frame == 0) return 0;
  // The client is itself a vertical box from the start, which is why items can be packed into a
  // window without creating a box first.
  if (client != 0) WinSetWindowPtr(client, QWL_USER, zt::new_box(BOXVERT, 0, 0));
  return frame;
}

// Starts as an empty text static. zt_window_set_bitmap switches the style to SS_BITMAP when there
// is an image to show.
HWND zt_bitmap_new(USHORT id) { return create(WC_STATIC, nullptr, WS_VISIBLE | SS_TEXT, id); }

HWND zt_text_new(const char* text, USHORT id) {
  return new_control(WC_STATIC, text, WS_VISIBLE | SS_TEXT, id, true, CLR_BLACK, CLR_PALEGRAY, false);
}

HWND zt_mle_new(USHORT id) {
  // MLS_IGNORETAB leaves the Tab key to the dialog handling, so it can move the focus instead of
  // entering a tab.
  ULONG style = WS_VISIBLE | WS_TABSTOP | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY | MLS_IGNORETAB;
  return new_control(WC_MLE, "", style, id, false, 0, 0, false);
}

HWND zt_entryfield_new(const char* text, USHORT id) {
  return new_control(WC_ENTRYFIELD, text, WS_VISIBLE | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN, id, false, 0, 0, true);
}

HWND zt_entryfield_password_new(const char* text, USHORT id) {
  // ES_UNREADABLE makes the field display asterisks; its text can still be queried.
  ULONG style = WS_VISIBLE | WS_TABSTOP | ES_AUTOSCROLL | ES_MARGIN | ES_UNREADABLE;
  return new_control(WC_ENTRYFIELD, text, style, id, false, 0, 0, true);
}

HWND zt_combobox_new(const char* text, USHORT id) {
  return new_control(WC_COMBOBOX, text, WS_VISIBLE | WS_GROUP | CBS_DROPDOWN, id, true, CLR_BLACK, CLR_WHITE, true);
}

HWND zt_button_new(const char* text, USHORT id) {
  // The common subclass step is turned off here because the window word has room for one record,
  // and a button stores zt_button_data with its id there for zt_button_proc.
  HWND button = new_control(WC_BUTTON, text, WS_VISIBLE | BS_PUSHBUTTON, id, false, 0, 0, false);
  if (button == 0) return 0;
  auto* data = static_cast<zt_button_data*>(std::calloc(1, sizeof(zt_button_data)));
  // A button without its record is still returned, with its original window procedure in place.
  if (data == nullptr) return button;
  data->id = id;
  data->previous = WinSubclassWindow(button, zt_button_proc);
  WinSetWindowPtr(button, QWL_USER, data);
  return button;
}

HWND zt_spinbutton_new(const char* text, USHORT id) {
  return new_control(WC_SPINBUTTON, text, WS_VISIBLE | SPBS_MASTER, id, false, 0, 0, true);
}

HWND zt_radiobutton_new(const char* text, USHORT id) {
  return new_control(WC_BUTTON, text, WS_VISIBLE | BS_AUTORADIOBUTTON, id, true, CLR_BLACK, CLR_PALEGRAY, true);
}

HWND zt_checkbox_new(const char* text, USHORT id) {
  return new_control(WC_BUTTON, text, WS_VISIBLE | BS_AUTOCHECKBOX, id, true, CLR_BLACK, CLR_PALEGRAY, true);
}

HWND zt_slider_new(USHORT id) { return create(WC_SLIDER, nullptr, WS_VISIBLE, id); }

HWND zt_listbox_new(USHORT id, int multi) {
  // LS_NOADJUSTPOS keeps the list at the exact height the layout gives it, where PM would
  // otherwise round to whole items.
  ULONG style = WS_VISIBLE | LS_NOADJUSTPOS | (multi != 0 ? LS_MULTIPLESEL : 0);
  return new_control(WC_LISTBOX, nullptr, style, id, false, 0, 0, true);
}

HWND zt_container_new(USHORT id) {
  ULONG style = WS_VISIBLE | CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_READONLY;
  // Not subclassed, because a container's QWL_USER belongs to the column table that
  // zt_container_setup stores.
  return new_control(WC_CONTAINER, nullptr, style, id, false, 0, 0, false);
}

// ---------------------------------------------------------------------------
// Window operations

int zt_window_hide(HWND window) { return WinShowWindow(window, FALSE) ? 1 : 0; }

int zt_window_destroy(HWND window) {
  // The tear-down walk runs on WM_DESTROY of a client only: a box, a
  // container or a control destroyed on its own would keep its handlers
  // (which a later window with the same handle would inherit) and its
  // record. The walk before the destruction releases both; it finds
  // nothing left to do when the client's WM_DESTROY runs it again.
  if (WinIsWindow(0, window)) zt_free_window_data(window);
  return WinDestroyWindow(window) ? 1 : 0;
}

int zt_window_set_font(HWND window, const char* font) {
  if (font == nullptr) return 0;
  return WinSetPresParam(window, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(font) + 1), const_cast<char*>(font))
             ? 1
             : 0;
}

int zt_window_set_color(HWND window, LONG fore, LONG back) {
  // Both calls run before the results are combined. Written as one || expression, a successful
  // background would skip the foreground.
  BOOL back_set = set_index(window, PP_BACKGROUNDCOLORINDEX, back);
  BOOL fore_set = set_index(window, PP_FOREGROUNDCOLORINDEX, fore);
  return back_set || fore_set ? 1 : 0;
}

int zt_window_set_text(HWND window, const char* text) { return WinSetWindowText(window, zt::os2_text(text)) ? 1 : 0; }

// The caller owns the result and releases it with free. An empty text gives an allocated empty
// string; null means that the allocation failed. Longer texts are cut to fit the buffer.
char* zt_window_get_text(HWND window) {
  // PM copies one character less than the size it is given: the whole
  // buffer holds 4095 characters and the terminator.
  char buffer[text_size] = {};
  WinQueryWindowText(window, text_size, zt::os2_buffer(buffer));
  buffer[text_size - 1] = 0;
  size_t length = std::strlen(buffer);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, buffer, length + 1);
  return copy;
}

int zt_window_enable(HWND window) { return WinEnableWindow(window, TRUE) ? 1 : 0; }

int zt_window_disable(HWND window) { return WinEnableWindow(window, FALSE) ? 1 : 0; }

int zt_window_set_pos(HWND window, LONG x, LONG y) { return WinSetWindowPos(window, 0, x, y, 0, 0, SWP_MOVE) ? 1 : 0; }

int zt_window_set_usize(HWND window, LONG width, LONG height) {
  // The size is that of the whole window with its borders: a 340 x 150 frame created with flags
  // 0x501 has a 334 x 120 client. The call also shows a hidden window.
  return WinSetWindowPos(window, 0, 0, 0, width, height, SWP_SIZE | SWP_SHOW) ? 1 : 0;
}

int zt_window_set_pos_size(HWND window, LONG x, LONG y, LONG width, LONG height) {
  return WinSetWindowPos(window, 0, x, y, width, height, SWP_SIZE | SWP_MOVE | SWP_SHOW) ? 1 : 0;
}

int zt_window_set_style(HWND window, ULONG style, ULONG mask) {
  // Only the bits set in mask change; the other style bits keep their values.
  return WinSetWindowBits(window, QWL_STYLE, style, mask) ? 1 : 0;
}

MRESULT zt_window_set_icon(HWND window, ULONG icon_id) {
  HPOINTER icon = WinLoadPointer(HWND_DESKTOP, 0, icon_id);
  return WinSendMsg(window, WM_SETICON, MPFROMLONG(icon), MPVOID);
}

int zt_window_set_bitmap(HWND window, ULONG bitmap_id) {
  HPS hps = WinGetPS(window);
  HBITMAP bitmap = GpiLoadBitmap(hps, 0, bitmap_id, 0, 0);
  // The low seven style bits are the static's kind.
  WinSetWindowBits(window, QWL_STYLE, SS_BITMAP, 0x7F);
  // The style has to be SS_BITMAP by now, so that the static takes the handle as a bitmap.
  WinSendMsg(window, SM_SETHANDLE, MPFROMLONG(bitmap), MPVOID);
  // The result tells whether the presentation space was released, not whether the bitmap was
  // found.
  return WinReleasePS(hps) ? 1 : 0;
}

// Searches depth first: a child whose class name starts with "#1" has its own children searched
// before its id is compared, so a nested match wins over that child. Children of other classes are
// not entered.
HWND zt_window_find_by_id(HWND window, USHORT id) {
  HWND found = 0;
  HENUM henum = WinBeginEnumWindows(window);
  while (HWND child = WinGetNextWindow(henum)) {
    USHORT child_id = WinQueryWindowUShort(child, QWS_ID);
    // A prefix test: "#1" also matches "#10" (MLE), which is searched too.
    if (zt::class_name(child).starts("#1")) {
      found = zt_window_find_by_id(child, id);
      if (found != 0) break;
    }
    // Id 0 counts as no id, so a search for 0 finds nothing.
    if (child_id != 0 && child_id == id) {
      found = child;
      break;
    }
  }
  // Matches leave the loop with break rather than return, so that the enumeration handle is
  // released on every path.
  WinEndEnumWindows(henum);
  return found;
}

LONG zt_screen_width() { return WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN); }

LONG zt_screen_height() { return WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN); }

HPOINTER zt_pointer_load(HMODULE module, ULONG id) { return WinLoadPointer(HWND_DESKTOP, module, id); }

void zt_pointer_query_pos(LONG* x, LONG* y) {
  // With either pointer null, neither value is written.
  if (x == nullptr || y == nullptr) return;
  POINTL point = {0, 0};
  WinQueryPointerPos(HWND_DESKTOP, &point);
  *x = point.x;
  *y = point.y;
}

ULONG zt_notebook_query_top_page(HWND notebook) {
  return LONGFROMMR(WinSendMsg(notebook, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_TOP, BKA_MAJOR)));
}

// ---------------------------------------------------------------------------
// Lists

LONG zt_listbox_append(HWND list, const char* text) {
  // Gives the new item's index counted from 0, or a negative LIT_ code on failure.
  return short_result(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(const_cast<char*>(text))));
}

LONG zt_listbox_query_text(HWND list, LONG index, char* buffer, LONG size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Index and size travel as 16-bit halves of one parameter, so both must fit in a SHORT. The size
  // includes room for the terminator; the result does not count it.
  return short_result(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(index, size), MPFROMP(buffer)));
}

LONG zt_listbox_cursor_item(HWND list) {
  // LIT_CURSOR asks for the item under the cursor, which in a multiple selection list need not be
  // selected.
  return short_result(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_CURSOR), MPVOID));
}

LONG zt_listbox_next_selected(HWND list, LONG start) {
  // Start with LIT_FIRST and pass each result back in to walk the selection; LIT_NONE (-1) ends
  // it.
  return short_result(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(start), MPVOID));
}

MRESULT zt_listbox_select(HWND list, LONG index, int state) {
  return WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(index), MPFROMSHORT(state));
}

// ---------------------------------------------------------------------------
// Multi-line edit, slider, check box

LONG zt_mle_import(HWND mle, const char* text, LONG point) {
  // With nothing to import the point comes back unchanged, so a chain of calls can go on from it.
  if (text == nullptr) return point;
  ULONG length = static_cast<ULONG>(std::strlen(text));
  // The buffer must be announced first, as MLM_IMPORT reads from it. Its size counts the
  // terminator but the import does not: 4 and 3 for "abc".
  WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(const_cast<char*>(text)), MPFROMLONG(length + 1));
  IPT insertion = point;
  // The edit moves the insertion point past the imported text. Returning it lets the next call
  // append there.
  WinSendMsg(mle, MLM_IMPORT, MPFROMP(&insertion), MPFROMLONG(length));
  return insertion;
}

// Arm position in pixels, of the range value.
constexpr ULONG slider_arm_pixels = SMA_SLIDERARMPOSITION | (SMA_RANGEVALUE << 16);

ULONG zt_slider_query_range(HWND slider) {
  ULONG reply = LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROMLONG(slider_arm_pixels), MPVOID));
  // The low half of the reply is the arm's position and the high half the range: 0x00C80032 means
  // position 50 in a range of 200 pixels.
  return reply >> 16;
}

MRESULT zt_slider_set_pos(HWND slider, ULONG pixels) {
  // The position is in pixels from the slider's home end, on the scale whose length
  // zt_slider_query_range gives.
  return WinSendMsg(slider, SLM_SETSLIDERINFO, MPFROMLONG(slider_arm_pixels), MPFROMLONG(pixels));
}

// 0 is unchecked, 1 checked and 2 indeterminate.
ULONG zt_checkbox_query(HWND button) { return SHORT1FROMMR(WinSendMsg(button, BM_QUERYCHECK, MPVOID, MPVOID)); }

MRESULT zt_checkbox_set(HWND button, ULONG state) {
  return WinSendMsg(button, BM_SETCHECK, MPFROMSHORT(state), MPVOID);
}

// ---------------------------------------------------------------------------
// Containers

int zt_container_setup(HWND container, const ULONG* attributes, const char* const* titles, int count, int split) {
  if (!zt::class_name(container).is(zt::container_class_name) || count < 0 ||
      (count > 0 && (attributes == nullptr || titles == nullptr)))
    return 0;
  // The container keeps its own copy of the attribute words with a closing 0, so the caller's
  // array need not outlive this call. Record allocation and item access later read the layout from
  // it.
  auto* table = static_cast<ULONG*>(std::malloc(sizeof(ULONG) * (count + 1)));
  if (table == nullptr) return 0;
  for (int i = 0; i < count; ++i) table[i] = attributes[i];
  table[count] = 0;
  // A second setup replaces the table of the first. Freeing the old word is right only because the
  // class test above ensures that it holds a table, or null.
  std::free(WinQueryWindowPtr(container, QWL_USER));
  WinSetWindowPtr(container, QWL_USER, table);

  auto* first =
      static_cast<FIELDINFO*>(PVOIDFROMMR(WinSendMsg(container, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(count), MPVOID)));
  if (first == nullptr) return 0;

  FIELDINFO* last_left = nullptr;
  ULONG offset = zt_record_core_size;
  FIELDINFO* field = first;
  for (int i = 0; i < count && field != nullptr; ++i, field = field->pNextFieldInfo) {
    field->cb = sizeof(FIELDINFO);
    field->flData = attributes[i];
    field->flTitle = CFA_FITITLEREADONLY;
    field->pTitleData = zt::os2_psz(titles[i]);  // a PVOID: the container never writes it
    // These offsets must match slot_offset, or the container would draw from other bytes than
    // zt_container_set_item fills. A column without data gets the current offset but does not
    // advance it.
    field->offStruct = offset;
    if (is_data_column(attributes[i])) offset += 4;
    // split counts the columns left of the split bar, so with a split of 2 the last left column is
    // index 1.
    if (i == split - 1) last_left = field;
  }

  FIELDINFOINSERT insert = {};
  insert.cb = sizeof insert;
  insert.pFieldInfoOrder = (PFIELDINFO)CMA_FIRST;
  insert.fInvalidateFieldInfo = FALSE;
  insert.cFieldInfoInsert = static_cast<ULONG>(count);
  WinSendMsg(container, CM_INSERTDETAILFIELDINFO, MPFROMP(first), MPFROMP(&insert));

  // The split bar is set up only if there are more columns than belong on its left side.
  if (count > split) {
    CNRINFO info = {};
    info.cb = sizeof info;
    info.pFieldInfoLast = last_left;
    info.xVertSplitbar = 150;
    WinSendMsg(container, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_PFIELDINFOLAST | CMA_XVERTSPLITBAR));
  }
  return 1;
}

int zt_container_setup_files(HWND container, const ULONG* attributes, const char* const* titles, int count) {
  // A negative count is treated as no extra columns; the icon and name columns are still set up.
  if (count < 0) count = 0;
  auto* all_titles = static_cast<const char**>(std::malloc(sizeof(const char*) * (count + 2)));
  auto* all_attributes = static_cast<ULONG*>(std::malloc(sizeof(ULONG) * (count + 2)));
  int result = 0;
  if (all_titles != nullptr && all_attributes != nullptr) {
    // Icon and name must stay columns 0 and 1, because zt_container_set_file writes to those
    // numbers.
    all_titles[0] = "Icon";
    all_titles[1] = "Filename";
    all_attributes[0] = CFA_BITMAPORICON | CFA_SEPARATOR | CFA_HORZSEPARATOR | CFA_CENTER;
    all_attributes[1] = CFA_STRING | CFA_HORZSEPARATOR | CFA_LEFT;
    for (int i = 0; i < count; ++i) {
      all_titles[i + 2] = titles != nullptr ? titles[i] : "";
      all_attributes[i + 2] = attributes != nullptr ? attributes[i] : 0;
    }
    // The caller's columns begin at index 2, right of the split bar.
    result = zt_container_setup(container, all_attributes, all_titles, count + 2, 2);
  }
  // zt_container_setup has copied the attributes and taken each title pointer out of the array, so
  // both arrays can go. The caller's title strings are not freed.
  std::free(all_titles);
  std::free(all_attributes);
  return result;
}

PRECORDCORE zt_container_alloc(HWND container, ULONG count) {
  // Needs zt_container_setup to have run, since the table decides how large a record is.
  const ULONG* table = column_table(container);
  if (table == nullptr) return nullptr;
  // Bytes behind the record core: an icon, a string and a CFA_ULONG column make 12.
  ULONG extra = 0;
  for (int i = 0; table[i] != 0; ++i) {
    if (is_data_column(table[i])) extra += 4;
  }
  auto* first = static_cast<PRECORDCORE>(
      PVOIDFROMMR(WinSendMsg(container, CM_ALLOCRECORD, MPFROMLONG(extra), MPFROMLONG(count))));
  if (first == nullptr) return nullptr;
  PRECORDCORE record = first;
  for (ULONG i = 0; i < count && record != nullptr; ++i, record = record->preccNextRecord) {
    record->cb = zt_record_core_size + extra;
  }
  return first;
}

void zt_container_set_item(HWND container, PRECORDCORE first, int column, int row, const void* value) {
  const ULONG* table = column_table(container);
  // Bad columns, null values and, below, missing rows or columns without a slot are ignored
  // without a report.
  if (table == nullptr || value == nullptr || column < 0 || column >= column_count(table)) return;
  PRECORDCORE record = record_at(first, row);
  if (record == nullptr || !is_data_column(table[column])) return;
  // value is the address of the 4 bytes to store, so a string column needs the address of a
  // pointer and not the text itself.
  std::memcpy(reinterpret_cast<BYTE*>(record) + slot_offset(table, column), value, 4);
}

void zt_container_set_file(HWND container, PRECORDCORE first, int row, const char* name, HPOINTER icon) {
  // Columns 0 and 1 hold an icon and a name only in a container prepared by
  // zt_container_setup_files.
  zt_container_set_item(container, first, 0, row, &icon);
  // A string slot holds the text's pointer in the form a record's own text
  // fields hold it, so the slot's 4 bytes are those of a record core field.
  RECORDCORE holder = {};
  holder.pszName = zt::os2_psz(name);
  zt_container_set_item(container, first, 1, row, &holder.pszName);
}

PRECORDCORE zt_container_set_row_title(PRECORDCORE first, int row, const char* title) {
  PRECORDCORE record = record_at(first, row);
  if (record == nullptr) return nullptr;
  // Icon, name and text views each read their own field, so the title goes into all three to look
  // the same in any view.
  record->pszIcon = zt::os2_psz(title);
  record->pszName = zt::os2_psz(title);
  record->pszText = zt::os2_psz(title);
  return record;
}

// Appends the records after those already there and has them drawn. count must be the number of
// records linked from first.
MRESULT zt_container_insert(HWND container, PRECORDCORE first, ULONG count) {
  RECORDINSERT insert = {};
  insert.cb = sizeof insert;
  insert.pRecordOrder = (PRECORDCORE)CMA_END;
  insert.pRecordParent = nullptr;
  insert.zOrder = CMA_TOP;
  insert.fInvalidateRecord = 1;
  insert.cRecordsInsert = count;
  return WinSendMsg(container, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&insert));
}

MRESULT zt_container_clear(HWND container) {
  // A count of 0 removes all records, and CMA_FREE releases their memory, so record pointers from
  // zt_container_alloc must not be used afterwards.
  return WinSendMsg(container, CM_REMOVERECORD, MPVOID, MPFROM2SHORT(0, CMA_FREE | CMA_INVALIDATE));
}

MRESULT zt_container_set_view(HWND container, ULONG attributes, LONG icon_width, LONG icon_height) {
  CNRINFO info = {};
  info.cb = sizeof info;
  info.flWindowAttr = attributes;
  info.slBitmapOrIcon = {icon_width, icon_height};
  // The flags name the two members the container takes over; the zeroed rest of info, such as the
  // split bar position, changes nothing.
  return WinSendMsg(container, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR | CMA_SLBITMAPORICON));
}
