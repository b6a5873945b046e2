// The argument and result conventions every external function follows:
// arguments as texts and numbers, results written into the interpreter's
// buffer or into storage from its allocator. Apart from the handlers, so
// that it can be built and fuzzed on its own.

#include <rexxsaa.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "script/internal.h"

// --- Arguments ---------------------------------------------------------------

const char* script_text(const script_string& argument) { return argument.pointer != nullptr ? argument.pointer : ""; }

uint32_t script_number(const char* text) {
  const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*c)) ++c;
  bool negative = false;
  if (*c == '-' || *c == '+') negative = *c++ == '-';
  uint32_t value = 0;
  for (; *c >= '0' && *c <= '9'; ++c) value = value * 10u + static_cast<uint32_t>(*c - '0');  // wraps
  return negative ? 0u - value : value;
}

// --- Results -------------------------------------------------------------------

void script_result_empty(script_string* result) { result->length = 0; }

void script_result_bytes(script_string* result, const char* bytes, size_t length) {
  if (result->pointer == nullptr || length > result->length) {
    char* storage = rexx_allocate(length + 1);
    if (storage == nullptr) {
      result->length = 0;
      return;
    }
    result->pointer = storage;
  }
  if (length > 0) std::memcpy(result->pointer, bytes, length);
  result->length = length;
}

void script_result_unsigned(script_string* result, uint32_t value) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
  script_result_bytes(result, text, static_cast<size_t>(length));
}

void script_result_signed(script_string* result, int32_t value) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", value);
  script_result_bytes(result, text, static_cast<size_t>(length));
}

// --- The interpreter's storage -----------------------------------------------------

char* rexx_allocate(size_t size) { return static_cast<char*>(RexxAllocateMemory(static_cast<ULONG>(size))); }
