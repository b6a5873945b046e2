// Listing an installer: the header fields by index and name, then every
// archive with its prelude and entries. The payload is found and parsed with
// the stub's own reader.

#include "tools/mkinstaller/mkinstaller.h"

#include "installer/installer.h"
#include "tools/acepack/acepack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <memory>

namespace mk {

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string marker_text(const char* encoded) {
  std::unique_ptr<char, decltype(&std::free)> text(installer_decode_marker(encoded), &std::free);
  return text ? std::string(text.get()) : std::string();
}

std::vector<char> read_at(std::FILE* f, long offset, size_t count) {
  std::vector<char> data(count);
  size_t got = 0;
  if (std::fseek(f, offset, SEEK_SET) == 0) got = std::fread(data.data(), 1, count, f);
  data.resize(got);
  return data;
}

const char* method_name(int method) {
  switch (method) {
    case 0: return "stored";
    case 1: return "lz77";
    default: return "unknown";
  }
}

void print_entries(const std::vector<char>& data, std::ostream& out, std::ostream& err, int& rc, int n) {
  std::vector<acepack::EntryInfo> entries;
  std::string why;
  if (!acepack::list_entries(reinterpret_cast<const uint8_t*>(data.data()), data.size(), entries, why)) {
    err << "archive " << n << ": " << why << "\n";
    rc = 2;
    return;
  }
  for (const acepack::EntryInfo& e : entries) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", e.crc);
    out << "  " << std::left << std::setw(40) << e.name << std::right << " original " << std::setw(10) << e.original
        << "  packed " << std::setw(10) << e.packed << "  " << std::left << std::setw(6) << method_name(e.method)
        << std::right << "  crc " << crc << ((e.attributes & acepack::attr_directory) ? "  dir" : "") << "\n";
  }
}

}  // namespace

int list_installer(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    err << "installer '" << path.string() << "' cannot be read\n";
    return 2;
  }
  std::FILE* f = file.get();
  const std::string header_marker = marker_text(installer_header_marker_encoded);
  const int32_t header_at = installer_search_stream(f, header_marker.data(), static_cast<int>(header_marker.size()));
  if (header_at < 0) {
    err << "'" << path.string() << "' holds no installer header\n";
    return 2;
  }
  std::vector<char> window =
      read_at(f, static_cast<long>(header_at) + static_cast<long>(header_marker.size()), installer_header_window);
  installer_header_record header;
  const bool complete = installer_parse_header(window.data(), static_cast<int>(window.size()), header) == 1;
  int rc = 0;

  out << "header at offset " << header_at << "\n";
  for (int i = 0; i < installer_header_fields; ++i) {
    out << std::setw(3) << i << " " << std::left << std::setw(18) << field_names[i] << std::right;
    if (i == 14)
      out << header.archive_count << "\n";
    else
      out << *installer_header_text(header, i) << "\n";
  }
  for (int n = 0; n < header.package_name_count; ++n) {
    std::string label = "package " + std::to_string(n);
    out << std::setw(3) << installer_header_fields + n << " " << std::left << std::setw(18) << label << std::right
        << header.package_names[n] << "\n";
  }
  if (!complete) {
    err << "the header has no \"~\" within " << installer_header_window << " bytes: the installer stops with code 3\n";
    rc = 2;
  }

  const std::string archive_marker = marker_text(installer_archive_marker_encoded);
  for (int n = 0;; ++n) {
    const std::string text = archive_marker + std::to_string(n);
    const int32_t at = installer_search_stream(f, text.data(), static_cast<int>(text.size()));
    if (at < 0) {
      if (n < header.archive_count) {
        err << "archive " << n << " is missing\n";
        rc = 2;
      }
      break;
    }
    const long after = static_cast<long>(at) + static_cast<long>(text.size());
    std::vector<char> prelude = read_at(f, after, installer_prelude_window);
    int32_t files = 0, length = 0;
    const int data = installer_parse_prelude(prelude.data(), static_cast<int>(prelude.size()), files, length);
    const long start = after + data;
    out << "archive " << n << ": files " << files << ", length " << length << ", at offset " << start << "\n";
    std::vector<char> bytes = read_at(f, start, length > 0 ? static_cast<size_t>(length) : 0);
    if (bytes.size() != static_cast<size_t>(length > 0 ? length : 0)) {
      err << "archive " << n << ": the prelude's length runs past the end of the file\n";
      rc = 2;
      continue;
    }
    print_entries(bytes, out, err, rc, n);
  }
  return rc;
}

}  // namespace mk
