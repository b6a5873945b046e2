// Fuzz target: arbitrary bytes as a response file, read against a header of
// three packages. A refusal must name the file (and its line); an accepted
// file must hold only packages of the header and full paths that fit.

#include "installer/installer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  installer_header.application = "App";
  installer_header.archive_count = 4;
  installer_header.package_name_count = 4;
  const char* names[] = {"scripts", "Base", "Extras", "Docs"};
  for (int n = 0; n < 4; ++n) installer_header.package_names[n] = names[n];
  installer_copy_text(install_path, installer_path_capacity, "C:\\APP");
  boot_drive[0] = 'C';
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  installer_response r;
  std::string error;
  if (installer_parse_response("f.rsp", text, r, error) != 0) {
    if (error.rfind("f.rsp:", 0) != 0) std::abort();
    return 0;
  }
  for (int n = 4; n <= installer_package_slots; ++n)
    if (r.packages[n - 1]) std::abort();
  for (const std::string* p : {&r.path, &r.user_path})
    if (!p->empty() && (p->size() >= static_cast<size_t>(installer_path_capacity) || (*p)[1] != ':')) std::abort();
  return 0;
}
