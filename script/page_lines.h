// Line numbers in what the interpreter reports about a page script. Every
// page runs behind the prelude, so the interpreter counts the prelude's lines
// too; an author counts from the first line of the page. These helpers move
// the numbers back. They depend on nothing else, so the packaging tool's
// syntax check uses them as well.
#pragma once

#include <cctype>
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

// An error line with every line number past the prelude moved back by
// offset: the place of the error and any "line N" of its message text
//   Error 43 running "page1.cmd", line 69: Routine not found
//   Error 64.1: [Syntax error at line 55]
// A number at or before the prelude's end (the prelude's own lines) stays.
inline std::string script_page_error_line(std::string_view line, int offset) {
  using script_lines::digit;
  static constexpr std::string_view word = "line ";
  // The place: behind the program's name, which may itself hold the word.
  static constexpr std::string_view place = "\", line ";
  size_t from = 0;
  for (size_t at = line.find(place); at != std::string_view::npos; at = line.find(place, at + 1)) {
    size_t end = at + place.size();
    while (end < line.size() && digit(line[end])) ++end;
    if (end < line.size() && line[end] == ':') {
      from = at + 2;
      break;
    }
  }
  std::string out(line.substr(0, from));
  size_t copied = from;
  for (size_t at = line.find(word, from); at != std::string_view::npos; at = line.find(word, at + 1)) {
    if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '[' && line[at - 1] != '(') continue;
    const size_t begin = at + word.size();
    size_t end = begin;
    while (end < line.size() && digit(line[end])) ++end;
    if (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) continue;
    const long number = script_lines::number_at(line, begin, end);
    if (number <= offset) continue;
    out.append(line.substr(copied, begin - copied));
    out += std::to_string(number - offset);
    copied = end;
  }
  out.append(line.substr(copied));
  return out;
}

// The line with its line numbers moved back by offset, for the forms that
// carry one: the error lines above, and the clause line of a traceback
//       69 +++ x = foo()          (also "*-*" of a trace)
// Any other line stays as it is.
inline std::string script_page_line(std::string_view line, int offset = script_prelude_lines) {
  using script_lines::digit;
  if (line.substr(0, 6) == "Error ") return script_page_error_line(line, offset);
  std::string out(line);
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
