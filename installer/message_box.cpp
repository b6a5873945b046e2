// The installer's message box: the toolkit's, shown on the calling thread
// and waited for. The text is passed as an argument, never as a format.

#include "installer/installer.h"
#include "toolkit/toolkit.h"

void installer_show_message(const char* caption, const char* text) { zt_messagebox(caption, "%s", text); }
