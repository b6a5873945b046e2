// Undoing an install's CONFIG.SYS edits from its log lines.
#include <cctype>
#include <string>
#include <vector>

#include "system/system.h"

namespace {

bool equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Index of the last line equal to text, exactly if possible; -1 when none.
long find_line(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i] == text) return static_cast<long>(i);
  for (size_t i = lines.size(); i-- > 0;)
    if (equal_nocase(lines[i], text)) return static_cast<long>(i);
  return -1;
}

}  // namespace

void config_reverse_edits(std::vector<std::string>& lines, const std::vector<config_log_edit>& edits,
                          std::vector<std::string>& missing) {
  // Where the added line undone last stood: the lines it replaced go there.
  constexpr long none = -1, lost = -2;
  long hole = none;
  for (size_t i = edits.size(); i-- > 0;) {
    const config_log_edit& e = edits[i];
    if (e.added) {
      hole = find_line(lines, e.line);
      if (hole >= 0) {
        lines.erase(lines.begin() + hole);
      } else {
        missing.push_back(e.line);
        hole = lost;
      }
    } else if (hole == lost) {
      missing.push_back(e.line);  // its replacement is gone: the user changed it since
    } else if (hole >= 0) {
      lines.insert(lines.begin() + hole, e.line);
    } else {
      lines.push_back(e.line);
    }
  }
}
