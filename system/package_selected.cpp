// The package test of the header's entry lists, against the installer's
// selected flags (apart from the lists themselves, which need no installer).
#include "system/entry_list.h"

#include <cstdlib>

#include "state/state.h"

namespace entry_list {

bool package_selected(const std::string& package_item) {
  const char* p = package_item.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  long n = std::strtol(p, &end, 10);
  if (end == p || n < 1 || n > 19) return false;
  return selected[n - 1] != 0;
}

}  // namespace entry_list
