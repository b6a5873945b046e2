// Shared between the toolkit's own files: the process-wide toolkit state
// and small helpers over window classes and records.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>

#include <os2.h>

#include "toolkit/toolkit.h"

namespace zt {

// One instance for the process.
struct toolkit_state {
  std::atomic<HAB> hab{0};
  std::atomic<HMQ> hmq{0};
  std::atomic<PFNWP> hook{nullptr};
  // Set while a client procedure walks the handler list and its handler runs.
  std::atomic<bool> dispatching{false};
  // The handler list; `lock` is held for every change and every walk, never
  // while a handler runs.
  std::mutex lock;
  zt_signal_handler* head = nullptr;
  // Focus walk.
  std::atomic<HWND> focus_candidate{0};
  std::atomic<HWND> focus_first{0};
  std::atomic<int> focus_wrap{0};
  // The bubble-help window shown, or 0.
  std::atomic<HWND> bubble{0};
};

extern toolkit_state state;

// The OS/2 API's string types from the toolkit's texts, at the API calls:
// PSZ and PCH are unsigned char pointers in the IBM Toolkit and plain char
// pointers in gcc's OS/2 headers. Texts passed as input are never written.
inline PCSZ os2_text(const char* text) { return reinterpret_cast<PCSZ>(text); }
inline PSZ os2_psz(const char* text) { return reinterpret_cast<PSZ>(const_cast<char*>(text)); }
inline PCH os2_pch(const char* text) { return reinterpret_cast<PCH>(const_cast<char*>(text)); }
inline PCH os2_buffer(char* buffer) { return reinterpret_cast<PCH>(buffer); }
inline const char* c_text(PCSZ text) { return reinterpret_cast<const char*>(text); }

// Result a message hook gives when it leaves the message to the toolkit.
inline MRESULT no_result() { return reinterpret_cast<MRESULT>(static_cast<intptr_t>(-1)); }

// Class name of a window ("" when it has none).
struct class_name {
  char text[100] = {};
  explicit class_name(HWND window) {
    if (window != 0) WinQueryClassName(window, sizeof text, os2_buffer(text));
    text[sizeof text - 1] = 0;
  }
  bool starts(const char* prefix) const { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
  bool is(const char* name) const { return std::strcmp(text, name) == 0; }
};

// The standard classes by the names WinQueryClassName gives them (on OS/2
// the WC_ constants are atoms, not texts to compare).
inline constexpr const char* frame_class_name = "#1";
inline constexpr const char* listbox_class_name = "#7";
inline constexpr const char* container_class_name = "#37";

// The toolkit's own window classes.
inline constexpr const char* client_class = "zintel";  // client of a top-level window
inline constexpr const char* splitbar_class = "ztsplitbar";

// Windows whose QWL_USER pointer is a zt_box: boxes and group boxes (the
// frame class) and toolkit clients.
inline bool holds_box(HWND window) {
  class_name name(window);
  return name.is(frame_class_name) || name.is(client_class);
}

// The zt_box of a window, or none.
inline zt_box* box_of(HWND window) {
  if (window == 0 || !holds_box(window)) return nullptr;
  return static_cast<zt_box*>(WinQueryWindowPtr(window, QWL_USER));
}

inline PVOID pointer_of(PFNWP proc) { return reinterpret_cast<PVOID>(proc); }
inline PFNWP proc_of(PVOID pointer) { return reinterpret_cast<PFNWP>(pointer); }

// A new box record: the type, the padding, the group frame, no items.
zt_box* new_box(LONG type, LONG pad, HWND group_frame);

// Releases the record in a window's QWL_USER and clears the word.
void release_window_data(HWND window);

// Low 16 bits, as PM's SHORT fields carry them.
inline LONG low16(LONG value) { return value & 0xFFFF; }

}  // namespace zt
