// The overwrite question. Until the question window exists, a settable answer
// function stands in for the user.

#include "installer/installer.h"

#include <cstdarg>
#include <cstdio>

static int answer_yes(const char*) { return ask_yes; }

int (*installer_ask_hook)(const char* question) = answer_yes;

int installer_ask(const char* format, ...) {
  if (installer_preset_no(installer_header.overwrite_preset)) return ask_all;
  char question[installer_ask_capacity];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(question, sizeof question, format, args);
  va_end(args);
  if (length < 0) question[0] = '\0';
  int answer = installer_ask_hook(question);
  return (answer >= ask_yes && answer <= ask_cancel) ? answer : ask_cancel;
}
