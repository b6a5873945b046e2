// The installer's message box. Stand-in until the toolkit's message box exists:
// writes "caption: text" as one line to stderr.

#include "installer/installer.h"

#include <cstdio>

void installer_show_message(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}
