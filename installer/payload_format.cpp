// Payload format: marker encoding, marker search over a stream, header body and
// archive prelude parsing. Host-independent: the packaging tool reads installers
// back with this same code.

#include "installer/payload_format.h"

#include <cstdlib>
#include <cstring>

// "@QkSfxHeader@" and "@QkSfxAce#": each byte as 'A' + high nibble, 'A' + low nibble.
// The plain forms never occur in the stub; they are made only at search time.
const char installer_header_marker_encoded[] = "EAFBGLFDGGHIEIGFGBGEGFHCEA";
const char installer_archive_marker_encoded[] = "EAFBGLFDGGHIEBGDGFCD";

char* installer_decode_marker(const char* encoded) {
  size_t length = std::strlen(encoded);
  char* out = static_cast<char*>(std::malloc(length / 2 + 1));
  if (out == nullptr) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    int high = static_cast<unsigned char>(encoded[i]) - 65;
    int low = static_cast<unsigned char>(encoded[i + 1]) - 65;
    out[k++] = static_cast<char>(static_cast<unsigned char>((high * 16 + low) & 0xFF));
  }
  out[k] = '\0';
  return out;
}

// Sliding window: 512 bytes, moved by 256. A position p counts only while p + m < n,
// so consecutive windows overlap by 256 bytes and every first occurrence followed by
// at least one byte is seen. Only the positions where the first byte matches are compared.
int32_t installer_search_stream(FILE* file, const char* marker, int marker_length) {
  constexpr int window_size = 512;
  constexpr int step = 256;
  static_assert(window_size == 2 * step, "the window holds two steps");
  if (file == nullptr || marker_length <= 0 || marker_length > installer_marker_max) return -1;

  unsigned char window[window_size];
  const unsigned char first = static_cast<unsigned char>(marker[0]);
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  int n = static_cast<int>(std::fread(window, 1, window_size, file));
  bool at_end = n < window_size;
  int64_t base = 0;
  for (;;) {
    int p = 0;
    while (p + marker_length < n) {
      const void* hit = std::memchr(window + p, first, static_cast<size_t>(n - marker_length - p));
      if (hit == nullptr) break;
      p = static_cast<int>(static_cast<const unsigned char*>(hit) - window);
      if (std::memcmp(window + p, marker, static_cast<size_t>(marker_length)) == 0) {
        int64_t offset = base + p;
        return offset > INT32_MAX ? -1 : static_cast<int32_t>(offset);
      }
      ++p;
    }
    if (at_end) return -1;
    std::memmove(window, window + step, step);
    int got = static_cast<int>(std::fread(window + step, 1, step, file));
    n = step + got;
    at_end = got < step;
    base += step;
  }
}

int32_t installer_parse_int(const char* bytes, int count) {
  int i = 0;
  while (i < count && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' ||
                       bytes[i] == '\v' || bytes[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < count && (bytes[i] == '+' || bytes[i] == '-')) {
    negative = bytes[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < count && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    value = value * 10 + (bytes[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;  // saturate
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

namespace {

#define INSTALLER_HEADER_FIELD_POINTER(member, name) &installer_header_record::member,
constexpr std::string installer_header_record::*text_fields[installer_header_text_fields] = {
    INSTALLER_HEADER_TEXT_FIELDS(INSTALLER_HEADER_FIELD_POINTER)};
#undef INSTALLER_HEADER_FIELD_POINTER

}  // namespace

std::string* installer_header_text(installer_header_record& header, int index) {
  if (index < 0 || index >= installer_header_text_fields) return nullptr;
  return &(header.*text_fields[index]);
}

const std::string* installer_header_text(const installer_header_record& header, int index) {
  return installer_header_text(const_cast<installer_header_record&>(header), index);
}

bool installer_preset_no(const std::string& field) {
  return field.size() == 2 && (field[0] == 'n' || field[0] == 'N') && (field[1] == 'o' || field[1] == 'O');
}

static void store_header_field(installer_header_record& header, int index, const char* text, int length) {
  if (index == installer_archive_count_field) {
    header.archive_count = installer_parse_int(text, length);
  } else if (index < installer_header_fields) {
    installer_header_text(header, index)->assign(text, static_cast<size_t>(length));
  } else if (index - installer_header_fields < installer_package_slots) {
    int slot = index - installer_header_fields;
    header.package_names[slot].assign(text, static_cast<size_t>(length));
    header.package_name_count = slot + 1;
  }
  // Names past the 20 slots have nowhere to go and are ignored.
}

int installer_parse_header(const char* bytes, int count, installer_header_record& header) {
  int field = 0;
  int begin = 0;
  for (int j = 0; j < count; ++j) {
    if (bytes[j] != '-' && bytes[j] != '~') continue;
    store_header_field(header, field, bytes + begin, j - begin);
    if (bytes[j] == '~') return 1;
    ++field;
    begin = j + 1;
  }
  return 0;
}

int installer_parse_prelude(const char* bytes, int count, int32_t& files, int32_t& length) {
  files = 0;
  length = 0;
  int field = 0;
  int begin = 0;
  for (int j = 0; j < count; ++j) {
    if (bytes[j] != '-' && bytes[j] != '~') continue;
    if (field == 0) files = installer_parse_int(bytes + begin, j - begin);
    if (field == 1) length = installer_parse_int(bytes + begin, j - begin);
    if (bytes[j] == '~') return j + 1;
    ++field;
    begin = j + 1;
  }
  return 0;
}

bool installer_signature_name_ok(const std::string& name) {
  if (name.empty() || name.size() > static_cast<size_t>(installer_signature_name_max)) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}
