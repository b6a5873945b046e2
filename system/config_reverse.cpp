// Undoing an install's CONFIG.SYS edits from its log lines.
#include <algorithm>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "system/system.h"

namespace {

// Index of the last line equal to text, exactly if possible; -1 when none.
long find_line(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i] == text) return static_cast<long>(i);
  for (size_t i = lines.size(); i-- > 0;)
    if (ascii_equal_nocase(lines[i], text)) return static_cast<long>(i);
  return -1;
}

// The name of a "name=value" statement (blanks dropped), or "" without "=".
std::string statement_name(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return "";
  std::string name;
  for (size_t i = 0; i < eq; ++i)
    if (line[i] != ' ') name += line[i];
  return name;
}

// Takes dir out of the list of the last statement of that name; false when
// no such statement lists it.
bool remove_path_item(std::vector<std::string>& lines, const std::string& name, const std::string& dir) {
  for (size_t i = lines.size(); i-- > 0;) {
    std::string& line = lines[i];
    if (!ascii_equal_nocase(statement_name(line), name)) continue;
    const size_t value = line.find('=') + 1;
    std::vector<std::string> items;
    for (size_t at = value;;) {
      const size_t semi = line.find(';', at);
      items.push_back(line.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
    auto it =
        std::find_if(items.begin(), items.end(), [&](const std::string& s) { return ascii_equal_nocase(s, dir); });
    if (it == items.end()) return false;
    items.erase(it);
    std::string rebuilt = line.substr(0, value);
    for (size_t k = 0; k < items.size(); ++k) rebuilt += (k ? ";" : "") + items[k];
    line = rebuilt;
    return true;
  }
  return false;
}

}  // namespace

void config_reverse_edits(std::vector<std::string>& lines, const std::vector<config_log_edit>& edits,
                          std::vector<std::string>& missing) {
  // Where the added line undone last stood: the lines it replaced go there.
  // `changed`: the path statement that replaced them has changed since and
  // lost only its directory; the lines it replaced stay out.
  constexpr long none = -1, lost = -2, changed = -3;
  long hole = none;
  for (size_t i = edits.size(); i-- > 0;) {
    const config_log_edit& e = edits[i];
    if (e.added) {
      hole = find_line(lines, e.line);
      if (hole >= 0) {
        lines.erase(lines.begin() + hole);
      } else if (!e.path_name.empty() && remove_path_item(lines, e.path_name, e.path_dir)) {
        hole = changed;
      } else {
        missing.push_back(e.line);
        hole = lost;
      }
    } else if (hole == changed) {
      // the statement stays, without the directory
    } else if (hole == lost) {
      missing.push_back(e.line);  // its replacement is gone: the user changed it since
    } else if (hole >= 0) {
      lines.insert(lines.begin() + hole, e.line);
    } else {
      lines.push_back(e.line);
    }
  }
}
