// Test support for the standard controls (os2test_ctl.h).
#include <os2test_ctl.h>
#include <os2test_pm.h>

#include <chrono>

#include "controls.h"

namespace os2test {

bool select_item(HWND list, const char* text) { return choose_item(list, text); }

// Looks up the action registered for the list's class and fails if there is none. A null text is
// passed on as an empty string. The lambda writes ok by reference, so the result counts only when
// run_on_owner reports success.
bool deselect_item(HWND list, const char* text) {
  pm::test_action fn = pm::find_test_action(pm::class_of(list), "deselect");
  if (fn == nullptr) return false;
  bool ok = false;
  std::string arg = text ? text : "";
  if (!pm::run_on_owner(list, [&] { ok = fn(pm::resolve(list), arg.c_str()); })) return false;
  return ok;
}

bool enter_record(HWND container, const char* text) { return open_record(container, text); }

// The class decides which view is read; combo boxes and spin buttons give the text of their entry
// part. An empty result can mean an empty field, an unsupported class or a view that could not be
// read.
std::string entry_text(HWND hwnd) {
  std::string cls = pm::class_of(hwnd);
  if (pm::is_class(cls, WC_ENTRYFIELD)) {
    pm::entryfield_view v;
    return pm::entryfield_view_of(hwnd, &v) ? v.text : std::string();
  }
  if (pm::is_class(cls, WC_COMBOBOX)) {
    pm::combobox_view v;
    return pm::combobox_view_of(hwnd, &v) ? v.entry.text : std::string();
  }
  if (pm::is_class(cls, WC_SPINBUTTON)) {
    pm::spinbutton_view v;
    return pm::spinbutton_view_of(hwnd, &v) ? v.entry.text : std::string();
  }
  if (pm::is_class(cls, WC_MLE)) {
    pm::mle_view v;
    return pm::mle_view_of(hwnd, &v) ? v.text : std::string();
  }
  return std::string();
}

std::vector<message_box_info> message_boxes() {
  std::vector<message_box_info> out;
  for (HWND frame : pm::message_boxes()) {
    pm::message_box_view v;
    // A box may vanish between being listed and being read, so one that gives no view is left out.
    if (!pm::message_box_view_of(frame, &v)) continue;
    message_box_info i;
    i.frame = v.frame;
    i.caption = v.caption;
    i.text = v.text;
    for (auto& b : v.buttons) i.buttons.push_back(b.first);
    out.push_back(i);
  }
  return out;
}

namespace {

// Finds the first visible box that matches. A null text_part matches any text. With a null
// button_text the button pointer is not touched and may be null; otherwise the label must match
// exactly.
HWND box_showing(const char* text_part, const char* button_text, HWND* button) {
  for (HWND frame : pm::message_boxes()) {
    pm::message_box_view v;
    if (!pm::message_box_view_of(frame, &v) || !WinIsWindowVisible(frame)) continue;
    if (text_part && v.text.find(text_part) == std::string::npos) continue;
    if (button_text == nullptr) return frame;
    for (auto& b : v.buttons)
      if (b.first == button_text) {
        *button = b.second;
        return frame;
      }
  }
  return 0;
}

}  // namespace

HWND wait_message_box(const char* text_part, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The generation is read before looking, so a change that happens between the look and the
    // wait is still newer than seen and is not slept through.
    uint64_t seen = pm::generation();
    if (HWND f = box_showing(text_part, nullptr, nullptr)) return f;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    // Waits are capped at 50 ms, so the boxes are looked at again even if no change is signalled.
    // The time is checked after the look, so a timeout of 0 still looks once.
    pm::wait_generation(seen, static_cast<int>(std::min<long long>(left.count(), 50)));
  }
}

bool answer_message_box(const char* text_part, const char* button_text) {
  HWND button = 0;
  // A null label is refused here because box_showing would take it as no button wanted and leave
  // button at 0.
  if (!button_text || !box_showing(text_part, button_text, &button) || !button) return false;
  return press(button);
}

}  // namespace os2test
