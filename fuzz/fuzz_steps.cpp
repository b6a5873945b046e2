// Fuzz target: the steps file of the simulated user. A file either parses
// into numbered steps in line order, each of which reads back as itself from
// the line the transcript shows for it, or is refused with the line named.

#include "platform/user/user.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:malloc_context_size=8"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<os2user::step> steps;
  std::string error;
  if (!os2user::parse_steps(text, &steps, &error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  int line = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const os2user::step& s = steps[i];
    if (s.number != static_cast<int>(i) + 1 || s.line <= line) std::abort();
    line = s.line;
    std::vector<os2user::step> again;
    if (!os2user::parse_steps(s.shown(), &again, &error) || again.size() != 1) {
      std::fprintf(stderr, "step %d does not read back: %s\n", s.number, s.shown().c_str());
      std::abort();
    }
    const os2user::step& r = again[0];
    if (r.verb != s.verb || r.texts != s.texts || r.value != s.value || r.by_id != s.by_id) {
      std::fprintf(stderr, "step %d reads back otherwise: %s\n", s.number, s.shown().c_str());
      std::abort();
    }
  }
  return 0;
}
