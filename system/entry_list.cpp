#include "system/entry_list.h"

#include <cstdlib>

#include "installer/installer.h"

namespace entry_list {

std::vector<entry> split(const std::string& field, size_t k) {
  std::vector<entry> entries;
  entry current;
  current.items.emplace_back();
  for (char ch : field) {
    if (ch != ',') {
      current.items.back() += ch;
      continue;
    }
    if (current.items.size() == k) {
      current.complete = true;
      entries.push_back(std::move(current));
      current = entry{};
    }
    current.items.emplace_back();
  }
  entries.push_back(std::move(current));
  return entries;
}

bool package_selected(const std::string& package_item) {
  const char* p = package_item.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  long n = std::strtol(p, &end, 10);
  if (end == p || n < 1 || n > 19) return false;
  return selected[n - 1] != 0;
}

}  // namespace entry_list
