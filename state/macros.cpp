// Path macros: one-token substitution and the five macros in their fixed order.

#include "state/state.h"

#include <cstdlib>
#include <cstring>

// Results hold at most installer_text_limit characters; what does not fit is cut.
char* installer_substitute(const char* text, const char* token, const char* value) {
  char* out = static_cast<char*>(std::malloc(installer_text_limit + 1));
  if (out == nullptr) return nullptr;
  const size_t token_length = std::strlen(token);
  const size_t value_length = std::strlen(value);
  size_t k = 0;
  auto append = [&](const char* bytes, size_t count) {
    // k never passes the limit, so this subtraction cannot wrap. A value that does not fit is
    // copied in part, which brings k to the limit and ends the loop.
    size_t room = installer_text_limit - k;
    if (count > room) count = room;
    std::memcpy(out + k, bytes, count);
    k += count;
  };
  for (const char* p = text; *p != '\0' && k < installer_text_limit;) {
    // An empty token would match everywhere without moving p, hence the length test. The scan goes
    // on behind the token in the source, so an inserted value is not searched again: "A" replaced
    // by "AA" in "BAB" gives "BAAB".
    if (token_length > 0 && std::strncmp(p, token, token_length) == 0) {
      append(value, value_length);
      p += token_length;
    } else {
      out[k++] = *p++;
    }
  }
  out[k] = '\0';
  char* fitted = static_cast<char*>(std::realloc(out, k + 1));
  // When realloc fails, the larger block is still valid and still holds the result.
  return fitted != nullptr ? fitted : out;
}

char* installer_expand_macros(const char* text) {
  // Each pass works on the result of the one before, so the order counts: a %BOOTDRIVE% inside
  // install_path is expanded, while an %INSTALLPATH% inside user_path stays as text.
  const struct {
    const char* token;
    const char* value;
  } macros[] = {
      {"%INSTALLPATH%", install_path}, {"%BOOTDRIVE%", boot_drive}, {"%ANYSTRING%", ""},
      {"%USERPATH%", user_path},       {"%VERSION%", ""},
  };
  size_t length = std::strlen(text);
  if (length > installer_text_limit) length = installer_text_limit;
  char* current = static_cast<char*>(std::malloc(length + 1));
  if (current == nullptr) return nullptr;
  std::memcpy(current, text, length);
  current[length] = '\0';
  for (const auto& macro : macros) {
    char* next = installer_substitute(current, macro.token, macro.value);
    // The old text is released before the null test, so a failed pass leaks nothing.
    std::free(current);
    if (next == nullptr) return nullptr;
    current = next;
  }
  return current;
}

std::string installer_expand(const std::string& text) {
  char* e = installer_expand_macros(text.c_str());
  std::string out = e != nullptr ? e : text;
  std::free(e);
  return out;
}
