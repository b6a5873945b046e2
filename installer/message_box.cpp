// The installer's message box: the toolkit's, shown on the calling thread
// and waited for. The text is passed as an argument, never as a format.
// Runs without windows (the switches) send it to their sink instead.

#include "installer/installer.h"
#include "toolkit/toolkit.h"

void (*installer_message_sink)(const char* caption, const char* text) = nullptr;

void installer_show_message(const char* caption, const char* text) {
  if (installer_message_sink != nullptr) {
    installer_message_sink(caption, text);
    return;
  }
  zt_messagebox(caption, "%s", text);
}
