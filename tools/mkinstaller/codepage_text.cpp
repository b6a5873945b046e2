// The installer's code page: the manifest, host file names and archive 0's
// texts are UTF-8 here; the installer holds them as the code page's bytes,
// as an OS/2 system does. Package files are never converted.

#include "tools/mkinstaller/mkinstaller.h"

#include "platform/dos/codepage.h"

#include <algorithm>
#include <cstdio>

namespace mk {

namespace {

// The character at text[at] (UTF-8, or the byte where it is none), quoted.
std::string character_at(const std::string& text, size_t at) {
  size_t n = 1;
  while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80 && n < 4) ++n;
  const std::string c = text.substr(at, n);
  if (!codepage::is_utf8(c)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[at]));
    return std::string("byte ") + hex + " (the text is not UTF-8)";
  }
  return "'" + c + "'";
}

}  // namespace

bool to_codepage(const std::string& utf8, unsigned page, const std::string& where, std::string& out,
                 std::string& error) {
  size_t bad = 0;
  if (codepage::from_utf8(utf8, page, out, &bad)) return true;
  error = where + " holds " + character_at(utf8, bad) + ", which code page " + std::to_string(page) + " does not have";
  return false;
}

bool text_to_codepage(const std::string& utf8, unsigned page, const std::string& where, std::string& out,
                      std::string& error) {
  size_t bad = 0;
  if (codepage::from_utf8(utf8, page, out, &bad)) return true;
  const auto line = 1 + std::count(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(bad), '\n');
  error = where + " line " + std::to_string(line) + ": " + character_at(utf8, bad) + " is not in code page " +
          std::to_string(page);
  return false;
}

}  // namespace mk
