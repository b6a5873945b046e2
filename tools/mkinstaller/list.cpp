// Reading an installer back with the stub's own payload reader, and listing
// it: the header fields by index and name, then every archive with its
// prelude and entries.

#include "tools/mkinstaller/mkinstaller.h"

#include "tools/acepack/acepack.h"

#include <cstdio>
#include <cstdlib>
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

template <typename Bytes>
Bytes read_at(std::FILE* f, long offset, size_t count) {
  Bytes data(count);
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

}  // namespace

installer_file::installer_file(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "rb")) {
  // Archives are read header by header and block by block: a large buffer
  // keeps the reads few without holding more than a piece of the file.
  if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 1u << 20);
}

installer_file::~installer_file() {
  if (file != nullptr) std::fclose(file);
}

bool read_payload(const std::filesystem::path& path, payload& out, std::string& error) {
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "installer '" + path.string() + "' cannot be read";
    return false;
  }
  std::FILE* f = file.get();
  std::fseek(f, 0, SEEK_END);
  const long file_size = std::ftell(f);
  const std::string header_marker = marker_text(installer_header_marker_encoded);
  out.header_at = installer_search_stream(f, header_marker.data(), static_cast<int>(header_marker.size()));
  if (out.header_at < 0) {
    error = "'" + path.string() + "' holds no installer header";
    return false;
  }
  auto window = read_at<std::vector<char>>(f, out.header_at + static_cast<long>(header_marker.size()),
                                           installer_header_window);
  out.header_complete = installer_parse_header(window.data(), static_cast<int>(window.size()), out.header) == 1;

  const std::string archive_marker = marker_text(installer_archive_marker_encoded);
  for (int n = 0;; ++n) {
    const std::string text = archive_marker + std::to_string(n);
    const int32_t at = installer_search_stream(f, text.data(), static_cast<int>(text.size()));
    if (at < 0) break;
    payload_archive a;
    a.number = n;
    const long after = static_cast<long>(at) + static_cast<long>(text.size());
    auto prelude = read_at<std::vector<char>>(f, after, installer_prelude_window);
    a.offset = after + installer_parse_prelude(prelude.data(), static_cast<int>(prelude.size()), a.files, a.length);
    const size_t want = a.length > 0 ? static_cast<size_t>(a.length) : 0;
    a.complete = file_size >= a.offset && static_cast<uint64_t>(file_size - a.offset) >= want;
    if (n == 0 && a.complete) a.data = read_at<std::vector<unsigned char>>(f, a.offset, want);
    out.archives.push_back(std::move(a));
  }
  return true;
}

int list_installer(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
  payload p;
  std::string error;
  if (!read_payload(path, p, error)) {
    err << error << "\n";
    return 2;
  }
  installer_file in(path);
  if (in.file == nullptr) {
    err << "installer '" << path.string() << "' cannot be read\n";
    return 2;
  }
  int rc = 0;
  out << "header at offset " << p.header_at << "\n";
  for (int i = 0; i < installer_header_fields; ++i) {
    out << std::setw(3) << i << " " << std::left << std::setw(18) << field_names[i] << std::right;
    if (i == 14)
      out << p.header.archive_count << "\n";
    else
      out << *installer_header_text(p.header, i) << "\n";
  }
  for (int n = 0; n < p.header.package_name_count; ++n) {
    out << std::setw(3) << installer_header_fields + n << " " << std::left << std::setw(18)
        << ("package " + std::to_string(n)) << std::right << p.header.package_names[n] << "\n";
  }
  if (!p.header_complete) {
    err << "the header has no \"~\" within " << installer_header_window << " bytes: the installer stops with code 3\n";
    rc = 2;
  }
  if (static_cast<int32_t>(p.archives.size()) < p.header.archive_count) {
    err << "archive " << p.archives.size() << " is missing\n";
    rc = 2;
  }
  for (const payload_archive& a : p.archives) {
    out << "archive " << a.number << ": files " << a.files << ", length " << a.length << ", at offset " << a.offset
        << "\n";
    if (!a.complete) {
      err << "archive " << a.number << ": the prelude's length runs past the end of the file\n";
      rc = 2;
      continue;
    }
    std::vector<acepack::EntryInfo> entries;
    if (!acepack::list_entries(in.file, a.offset, static_cast<size_t>(a.length), entries, error)) {
      err << "archive " << a.number << ": " << error << "\n";
      rc = 2;
      continue;
    }
    for (const acepack::EntryInfo& e : entries) {
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08X", e.crc);
      out << "  " << std::left << std::setw(40) << e.name << std::right << " original " << std::setw(10)
          << e.original << "  packed " << std::setw(10) << e.packed << "  " << std::left << std::setw(6)
          << method_name(e.method) << std::right << "  crc " << crc
          << ((e.attributes & acepack::attr_directory) ? "  dir" : "") << "\n";
    }
  }
  return rc;
}

}  // namespace mk
