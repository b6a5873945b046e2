// Test support for the standard controls and message boxes, beside
// os2test_pm.h. For tests and the simulated user; product code never
// includes this header.
#pragma once

#ifdef OS2_TOOLKIT_ONLY
#error "the emulation's test interface is not part of the OS/2 API"
#endif

#include <os2.h>

#include <string>
#include <vector>

namespace os2test {

// The user clicks the list box or combo box item with that text, so that
// it is selected; deselect_item clicks a selected item of a multiple-
// selection list off. false when there is no such item.
bool select_item(HWND list, const char* text);
bool deselect_item(HWND list, const char* text);

// Enter on the container record whose text is that (see open_record in
// os2test_pm.h; this one also works on a record not shown).
bool enter_record(HWND container, const char* text);

// The text an entry field, combo box, spin button or MLE holds (an
// unreadable entry field's real text); empty for other windows.
std::string entry_text(HWND hwnd);

// Message boxes being shown, the latest first, and their texts.
struct message_box_info {
  HWND frame = 0;
  std::string caption, text;
  std::vector<std::string> buttons;  // left to right
};
std::vector<message_box_info> message_boxes();
// Waits until a message box whose text contains text_part is shown;
// its frame, or 0 on time-out.
HWND wait_message_box(const char* text_part, int timeout_ms = 5000);
// Presses, through the pointer, the button with that text in the latest
// message box whose text contains text_part; false when there is none.
bool answer_message_box(const char* text_part, const char* button_text);

}  // namespace os2test
