/*
 * Cuts a comma-separated field in one pass, moving each finished entry out at the comma after its
 * k-th item.
 */
#include "system/entry_list.h"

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
      // A moved-from entry has unspecified items, so a fresh one takes its place.
      current = entry{};
    }
    current.items.emplace_back();
  }
  entries.push_back(std::move(current));
  return entries;
}

}  // namespace entry_list
