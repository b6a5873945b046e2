// The gallery of controls (gallery.h) as a program for live input runs. A
// push button pressed ends it with its exit code (Back 11, Next 12, Cancel
// 13, the hidden one 14) after writing its text to the file named by
// DEMO_OUT.
#include <os2crt.h>

#include "tests/support/gallery.h"

namespace {

int on_button(HWND button, void* code) {
  if (const char* path = crt::getenv("DEMO_OUT")) {
    if (FILE* f = std::fopen(path, "w")) {
      char* text = zt_window_get_text(button);
      std::fprintf(f, "pressed=%s\n", text ? text : "");
      std::free(text);
      std::fclose(f);
    }
  }
  crt::exit(static_cast<int>(reinterpret_cast<intptr_t>(code)));
}

}  // namespace

int os2_main(int, char**) {
  zt_init(1);
  gallery::windows g = gallery::build();
  const std::pair<HWND, int> codes[] = {{g.back, 11}, {g.next, 12}, {g.cancel, 13}, {g.hidden, 14}};
  for (const auto& [button, code] : codes)
    zt_signal_connect(button, "clicked", on_button, reinterpret_cast<void*>(intptr_t(code)));
  zt_window_show(g.frame);
  return zt_main(0, nullptr);
}
