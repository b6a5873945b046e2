// The installer's messages: a plain one and one that marks the install failed.

#include "installer/installer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int installer_message(const char* format, ...) {
  char text[installer_message_capacity];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) text[0] = '\0';
  installer_show_message(installer_header.title.c_str(), text);
  return static_cast<int>(std::strlen(text));
}

void installer_error(const char* format, ...) {
  char text[installer_error_capacity];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) text[0] = '\0';
  // The first error of an install sets both; a later one only shows its text.
  int32_t status = install_status.load(std::memory_order_relaxed);
  while (status != install_failed) {
    if (install_status.compare_exchange_weak(status, install_failed, std::memory_order_relaxed)) {
      failure_reason.store(failure_error, std::memory_order_relaxed);
      break;
    }
  }
  installer_show_message(installer_header.title.c_str(), text);
}
