// Letters without regard to case, as the product compares and upper-cases
// names: switches, response keys, CONFIG.SYS lines and statements, archive
// members, REXX function names, install variables, paths. Only the ASCII
// letters a-z and A-Z fold into each other, whatever the C locale; every
// other byte stands for itself.
#pragma once

#include <string>
#include <string_view>

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_upper(std::string text) {
  for (char& c : text) c = ascii_upper(c);
  return text;
}

// Whether a and b are the same but for the case of ASCII letters.
constexpr bool ascii_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}
