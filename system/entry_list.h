// Entry lists of the header's object and CONFIG.SYS fields: items separated
// by ",", a fixed number of items per entry, the first item a package number.
#pragma once

#include <string>
#include <vector>

namespace entry_list {

// One entry as the walk found it. `complete` is false only for the last
// entry of a field that ended before its k-th item; `items` then holds the
// items that had begun (at least one) and no more.
struct entry {
  std::vector<std::string> items;
  bool complete = false;
};

// Splits `field` into entries of `k` items. Every entry that reached k items
// at a "," is returned complete; text after the last such "," is returned as
// one incomplete entry (an empty remainder too, with one empty item).
std::vector<entry> split(const std::string& field, size_t k);

// True when the package item, read as a decimal integer after leading blanks,
// lies between 1 and 19 and that package is selected.
bool package_selected(const std::string& package_item);

// Working copy in which a field is split: 5000 bytes, so 4999 characters.
inline constexpr size_t field_capacity = 5000;

}  // namespace entry_list
