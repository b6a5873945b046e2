// Fuzz target: the installer's payload format as the stub and the packaging
// tool read it: the marker search over a stream, the header body and an
// archive prelude. Checked against plain restatements of their rules:
//   search   the first occurrence that at least one byte follows, or -1
//   header   fields between "-" up to the first "~", none holding either
//   prelude  the position after the first "~" (0 without one)
//   signature  a block is taken only as a whole: signed only with its end
//            marker last and its start marker where its length says;
//            without the end marker, damaged exactly when the start
//            marker is among the last bytes

#include "installer/payload_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:malloc_context_size=8"; }

namespace {

void check_search(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int marker_length = 1 + data[0] % 64;
  if (size < 1 + static_cast<size_t>(marker_length)) return;
  const char* marker = reinterpret_cast<const char*>(data + 1);
  const char* stream = marker + marker_length;
  const size_t n = size - 1 - static_cast<size_t>(marker_length);

  std::FILE* file = fmemopen(const_cast<char*>(stream), n == 0 ? 1 : n, "rb");
  if (file == nullptr) std::abort();
  const int32_t found = n == 0 ? -1 : installer_search_stream(file, marker, marker_length);
  std::fclose(file);

  int32_t expected = -1;
  if (n > static_cast<size_t>(marker_length)) {
    const char* end = stream + n - 1;  // an occurrence must leave one byte after it
    const char* hit = std::search(stream, end, marker, marker + marker_length);
    if (hit + marker_length <= end) expected = static_cast<int32_t>(hit - stream);
  }
  if (found != expected) {
    std::fprintf(stderr, "search: %d, expected %d\n", found, expected);
    std::abort();
  }
}

void check_header(const char* bytes, int count) {
  installer_header_record header;
  const int complete = installer_parse_header(bytes, count, header);
  const char* tilde = static_cast<const char*>(std::memchr(bytes, '~', static_cast<size_t>(count)));
  if (complete != (tilde != nullptr ? 1 : 0)) std::abort();
  if (header.package_name_count < 0 || header.package_name_count > installer_package_slots) std::abort();

  // The fields as the rule gives them.
  std::vector<std::string> fields;
  const char* end = tilde != nullptr ? tilde : bytes + count;
  const char* begin = bytes;
  for (const char* p = bytes; p < end; ++p) {
    if (*p == '-') {
      fields.emplace_back(begin, p);
      begin = p + 1;
    }
  }
  if (tilde != nullptr) fields.emplace_back(begin, end);
  for (size_t i = 0; i < fields.size() && i < installer_header_fields; ++i) {
    if (static_cast<int>(i) == installer_archive_count_field) {
      if (header.archive_count != installer_parse_int(fields[i].data(), static_cast<int>(fields[i].size())))
        std::abort();
      continue;
    }
    if (*installer_header_text(header, static_cast<int>(i)) != fields[i]) std::abort();
  }
  for (int slot = 0; slot < header.package_name_count; ++slot) {
    const std::string& name = header.package_names[slot];
    if (name.find_first_of("-~") != std::string::npos) std::abort();
    if (name != fields[installer_header_fields + static_cast<size_t>(slot)]) std::abort();
  }
}

void check_prelude(const char* bytes, int count) {
  int32_t files = -1;
  int32_t length = -1;
  const int after = installer_parse_prelude(bytes, count, files, length);
  const char* tilde = static_cast<const char*>(std::memchr(bytes, '~', static_cast<size_t>(count)));
  const int expected = tilde != nullptr ? static_cast<int>(tilde - bytes) + 1 : 0;
  if (after != expected) std::abort();
}

void check_signature(const uint8_t* data, size_t size) {
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size == 0 ? 1 : size, "rb");
  if (file == nullptr) std::abort();
  installer_key signer;
  std::string error;
  const int found = size == 0 ? installer_unsigned : installer_read_signature(file, signer, error);
  std::fclose(file);
  const size_t m = installer_signature_marker_size;
  const size_t tail = std::min(size, static_cast<size_t>(installer_signature_block_max));
  const uint8_t* end = data + size;
  const bool ends =
      tail >= static_cast<size_t>(installer_signature_fixed) && std::memcmp(end - m, installer_signature_end, m) == 0;
  if (!ends) {
    const bool start_seen =
        std::search(end - tail, end, installer_signature_start, installer_signature_start + m) != end;
    if (found != (start_seen ? installer_damaged : installer_unsigned)) std::abort();
    return;
  }
  if (found == installer_unsigned) std::abort();
  if (found == installer_signed) {
    const uint32_t length =
        uint32_t{end[-12]} | uint32_t{end[-11]} << 8 | uint32_t{end[-10]} << 16 | uint32_t{end[-9]} << 24;
    if (length > tail || std::memcmp(end - length, installer_signature_start, m) != 0) std::abort();
    if (!installer_signature_name_ok(signer.name)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  check_search(data, size);
  const char* bytes = reinterpret_cast<const char*>(data);
  const int count = static_cast<int>(size);
  check_header(bytes, count);
  check_prelude(bytes, std::min(count, installer_prelude_window));
  check_signature(data, size);
  return 0;
}
