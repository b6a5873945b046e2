// The nearest-text measure: the simulated user's "nearest texts" on a
// failed step, and mkinstaller's hints for a mistyped function or manifest
// field.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

// Edits (insert, delete, replace) that turn a into b.
inline size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The name of names nearest to word, when a typo could explain it (at most
// two edits away); nullptr otherwise. The first of equally near names wins.
template <typename Names>
const char* nearest_name(const std::string& word, const Names& names) {
  const char* nearest = nullptr;
  size_t best = 3;
  for (const char* name : names) {
    const size_t d = edit_distance(word, name);
    if (d < best) best = d, nearest = name;
  }
  return nearest;
}
