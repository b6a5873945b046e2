// Test support for Presentation Manager: drive windows through the real
// input path and wait for the queues. For tests and the simulated user;
// product code never includes this header.
#pragma once

#ifdef OS2_TOOLKIT_ONLY
#error "the emulation's test interface is not part of the OS/2 API"
#endif

#include <os2.h>

#include <string>
#include <vector>

namespace os2test {

// Waits until every message queue is idle; false on time-out.
bool wait_idle(int timeout_ms = 5000);

// Called on the delivering thread just before each input these functions
// deliver (a button, a wheel turn, a key, a typed text, a control action),
// so that a line that says what was done precedes what it causes.
void set_input_observer(void (*observer)());

// Pointer input in desktop coordinates.
void move_pointer(LONG x, LONG y);
void mouse_down(int button = 1);
void mouse_up(int button = 1);
// The mouse wheel turned by notches at the pointer (positive: up).
void mouse_wheel(int notches);
// Pointer to the window's centre, button 1 down and up. false when the
// window is not visible or another window covers its centre.
bool press(HWND hwnd);
bool double_click(HWND hwnd);

// Keystrokes to the focus window: characters of a text, or a named key
// ("Tab", "BackTab" (Shift+Tab), "Enter", "Space", "Escape", "Backspace",
// "Delete", "Left", "Right", "Up", "Down", "Home", "End").
void type(const char* text);
bool key(const char* name);

// Windows by class (a name, an atom such as WC_BUTTON, or nullptr for any)
// and text (exact, or nullptr for any), top of the z-order first, depth
// first.
std::vector<HWND> find_windows(const char* class_name, const char* text, bool visible_only = true);
HWND find_window(const char* class_name, const char* text, bool visible_only = true);
// find_window until it finds one or the time is up (0 then).
HWND wait_for_window(const char* class_name, const char* text, int timeout_ms = 5000);

// Control actions, run on the window's thread: a list or combo box item
// by its text, Enter on a container record by its text.
bool choose_item(HWND list, const char* text);
bool open_record(HWND container, const char* text);
// Presses the button with the text in the top-most visible message box
// (any frame) that shows text_part.
bool answer(const char* text_part, const char* button_text);

// Every window, one a line, indented by depth: handle, class name, id,
// text, position and size in its parent, visible.
std::string dump_tree(HWND root = HWND_DESKTOP, bool with_object = false);

}  // namespace os2test
