// The steps-file parser on arbitrary text: it either reads steps whose
// transcript form parses back to the same steps, or refuses with a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<os2user::step> steps;
  std::string error;
  if (!os2user::parse_steps(text, &steps, &error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  std::string again;
  for (const os2user::step& s : steps) again += s.shown() + "\n";
  std::vector<os2user::step> reread;
  if (!os2user::parse_steps(again, &reread, &error) || reread.size() != steps.size()) std::abort();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (reread[i].shown() != steps[i].shown()) std::abort();
  }
  return 0;
}
