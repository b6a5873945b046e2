// Line numbers in what the interpreter reports about a page script. Every
// page runs behind the prelude, so the interpreter counts the prelude's lines
// too; an author counts from the first line of the page. These helpers move
// the numbers back. They depend on nothing else, so the packaging tool's
// syntax check uses them as well.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline constexpr int script_prelude_lines = 52;

namespace script_lines {

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits at text[begin, end), or -1 when there are none or too many.
inline long number_at(std::string_view text, size_t begin, size_t end) {
  if (begin >= end || end - begin > 9) return -1;
  long value = 0;
  for (size_t i = begin; i < end; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace script_lines

// The line with its line number moved back by offset, for the two forms that
// carry one:
//   Error 43 running "page1.cmd", line 69: Routine not found
//       69 +++ x = foo()          (also "*-*" of a trace)
// A number at or before the prelude's end (the prelude's own lines), and any
// other line, stay as they are.
inline std::string script_page_line(std::string_view line, int offset = script_prelude_lines) {
  using script_lines::digit;
  std::string out(line);
  if (line.substr(0, 6) == "Error ") {
    static constexpr std::string_view marker = "\", line ";
    for (size_t at = line.find(marker); at != std::string_view::npos; at = line.find(marker, at + 1)) {
      const size_t begin = at + marker.size();
      size_t end = begin;
      while (end < line.size() && digit(line[end])) ++end;
      if (end >= line.size() || line[end] != ':') continue;
      const long number = script_lines::number_at(line, begin, end);
      if (number <= offset) return out;
      out.replace(begin, end - begin, std::to_string(number - offset));
      return out;
    }
    return out;
  }
  size_t begin = 0;
  while (begin < line.size() && line[begin] == ' ') ++begin;
  size_t end = begin;
  while (end < line.size() && digit(line[end])) ++end;
  const std::string_view tag = line.substr(end, 5);
  if (tag != " +++ " && tag != " *-* ") return out;
  const long number = script_lines::number_at(line, begin, end);
  if (number <= offset) return out;
  char field[16];
  std::snprintf(field, sizeof field, "%*ld", static_cast<int>(end), number - offset);
  out.replace(0, end, field);
  return out;
}
