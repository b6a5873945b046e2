// Reading a file of the emulated machine by its OS/2 path.
#pragma once

#include <os2crt.h>

#include <cstdio>
#include <string>

namespace testsupport {

// The file's bytes, "<missing>" when it cannot be opened.
inline std::string read_os2_file(const char* os2_path) {
  std::FILE* f = crt::fopen(os2_path, "rb");
  if (f == nullptr) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace testsupport
