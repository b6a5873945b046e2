// Fuzz target: the packaging tool's manifest (TOML). A manifest is refused
// with a message, or its header reads back through the stub's own parser
// field for field: every value the manifest accepts is one the header can
// carry.

#include "tools/mkinstaller/mkinstaller.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:malloc_context_size=8"; }

namespace {

std::filesystem::path manifest_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* shm = "/dev/shm";
  std::string folder = std::string(std::filesystem::is_directory(shm) ? shm : "/tmp") + "/fuzz_manifest.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) std::abort();
  manifest_path = std::filesystem::path(folder) / "app.toml";
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(manifest_path.parent_path(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::FILE* f = std::fopen(manifest_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  mk::manifest m;
  std::string error;
  if (!mk::read_manifest(manifest_path, m, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (m.verbatim) return 0;  // a header body given as it is, for tests of odd headers

  const std::string body = mk::compose_header(m);
  installer_header_record header;
  if (installer_parse_header(body.data(), static_cast<int>(body.size()), header) != 1) std::abort();
  for (int i = 0; i < 14; ++i) {
    if (*installer_header_text(header, i) != m.fields[i]) {
      std::fprintf(stderr, "field %d does not read back\n", i);
      std::abort();
    }
  }
  if (header.archive_count != static_cast<int32_t>(m.archives.size()) ||
      header.package_name_count != static_cast<int32_t>(m.archives.size()))
    std::abort();
  for (size_t n = 0; n < m.archives.size(); ++n) {
    if (header.package_names[n] != m.archives[n].name) std::abort();
  }
  return 0;
}
