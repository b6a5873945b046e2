// Fuzz target: how the script bridge converts a REXX argument and writes a
// result. Arguments are counted strings that may hold any bytes, or be
// omitted; results go into the interpreter's buffer when they fit, else into
// storage from its allocator. Checked: numbers written as results read back
// as the same value; a result holds exactly its bytes and uses the given
// buffer whenever they fit.

#include <rexxsaa.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/internal.h"

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:malloc_context_size=8"; }

namespace {

uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The result as the interpreter would read it.
std::string result_text(const script_string& r) { return std::string(r.pointer, r.length); }

void release(script_string& r, char* buffer) {
  if (r.pointer != buffer) RexxFreeMemory(r.pointer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 1 << 16) return 0;
  const uint32_t number = read32(data);
  const size_t capacity = data[4];  // the interpreter's buffer for the result
  const char* bytes = reinterpret_cast<const char*>(data + 5);
  const size_t length = size - 5;

  // An argument: its text ends at its first NUL; an omitted one is empty.
  std::string held(bytes, length);
  script_string argument{static_cast<unsigned long>(length), held.data()};
  const char* text = script_text(argument);
  if (std::strlen(text) > length) std::abort();
  script_string omitted{0, nullptr};
  if (std::strcmp(script_text(omitted), "") != 0 || script_number(omitted) != 0) std::abort();
  script_number(argument);

  char buffer[256];
  // Numbers read back.
  script_string r{capacity, buffer};
  script_result_unsigned(&r, number);
  if (script_number(result_text(r).c_str()) != number) std::abort();
  release(r, buffer);
  r = {capacity, buffer};
  script_result_signed(&r, static_cast<int32_t>(number));
  if (script_number(result_text(r).c_str()) != number) std::abort();
  release(r, buffer);

  // Bytes: exactly these, in the buffer when they fit.
  r = {capacity, buffer};
  script_result_bytes(&r, bytes, length);
  if (r.length != length || (length > 0 && std::memcmp(r.pointer, bytes, length) != 0)) std::abort();
  if ((length <= capacity) != (r.pointer == buffer)) std::abort();
  release(r, buffer);
  r = {capacity, buffer};
  script_result_empty(&r);
  if (r.length != 0) std::abort();
  return 0;
}
