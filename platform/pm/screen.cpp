// The screen size: OS2_SCREEN=<width>x<height>, else 1024 x 768. Read once.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ws_internal.h"

namespace pm {

namespace {

// Parses the environment variable on the first call into a static pair that both accessors share.
LONG parse_screen(int which) {
  static const std::pair<LONG, LONG> size = [] {
    LONG w = 1024, h = 768;
    if (const char* e = std::getenv("OS2_SCREEN")) {
      long a = 0, b = 0;
      // A bad half rejects the whole setting: "800x0" leaves 1024 x 768.
      if (std::sscanf(e, "%ldx%ld", &a, &b) == 2 && a > 0 && b > 0 && a < 100000 && b < 100000) {
        w = LONG(a);
        h = LONG(b);
      }
    }
    return std::pair<LONG, LONG>(w, h);
  }();
  return which == 0 ? size.first : size.second;
}

}  // namespace

LONG screen_cx() { return parse_screen(0); }
LONG screen_cy() { return parse_screen(1); }

}  // namespace pm
