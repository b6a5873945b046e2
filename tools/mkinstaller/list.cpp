// Reading an installer back with the stub's own payload reader, and listing
// it: the header fields by index and name, then every archive with its
// prelude and entries.

#include "tools/mkinstaller/mkinstaller.h"

#include "ace/ace.h"
#include "platform/dos/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// text (UTF-8) followed by spaces up to width characters.
std::string padded(const std::string& text, size_t width) {
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  return text + std::string(characters < width ? width - characters : 0, ' ');
}

const char* method_name(int method) {
  switch (method) {
    case 0:
      return "stored";
    case 1:
      return "lz77";
    default:
      return "unknown";
  }
}

// Where the stub's marker search (installer_search_stream) finds the header
// marker and each archive's marker text, all in one pass over the file
// instead of one pass per text. The stub's search takes the first occurrence
// that ends before the file's last byte; so does this one. An archive text
// is the marker followed by the decimal number, so an occurrence of the
// marker followed by "12" is one of the texts for 1 and for 12.
struct marker_places {
  int64_t header = -1;
  std::vector<int64_t> archives;  // by number; -1 where not found
};

marker_places find_markers(std::FILE* f, int64_t file_size, const std::string& header, const std::string& archive) {
  constexpr int max_number_digits = 3;
  marker_places found;
  found.archives.assign(1000, -1);
  const size_t overlap = std::max(header.size(), archive.size() + max_number_digits);
  std::vector<char> buffer((1u << 20) + overlap);
  size_t held = 0;   // bytes in buffer
  int64_t base = 0;  // file offset of buffer[0]
  std::fseek(f, 0, SEEK_SET);
  // A text of length n at p counts when p + n < file_size.
  auto counts = [&](int64_t p, size_t n) { return p + static_cast<int64_t>(n) < file_size; };
  for (;;) {
    const size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, f);
    held += got;
    const bool last = got == 0 || base + static_cast<int64_t>(held) >= file_size;
    // Positions whose texts lie wholly in the buffer; the rest waits for the next piece.
    const size_t scan = last ? held : held - std::min(held, overlap);
    auto look = [&](const std::string& text, auto&& at_hit) {
      for (size_t p = 0; p + text.size() <= held && p < scan;) {
        const void* hit = memmem(buffer.data() + p, held - p, text.data(), text.size());
        if (hit == nullptr) break;
        p = static_cast<size_t>(static_cast<const char*>(hit) - buffer.data());
        if (p >= scan) break;
        at_hit(p);
        ++p;
      }
    };
    if (found.header < 0) {
      look(header, [&](size_t p) {
        if (found.header < 0 && counts(base + static_cast<int64_t>(p), header.size()))
          found.header = base + static_cast<int64_t>(p);
      });
    }
    look(archive, [&](size_t p) {
      int number = 0;
      for (int d = 0; d < max_number_digits; ++d) {
        const size_t at = p + archive.size() + static_cast<size_t>(d);
        if (at >= held || buffer[at] < '0' || buffer[at] > '9') break;
        number = number * 10 + (buffer[at] - '0');
        const int64_t where = base + static_cast<int64_t>(p);
        if (found.archives[static_cast<size_t>(number)] < 0 &&
            counts(where, archive.size() + static_cast<size_t>(d) + 1))
          found.archives[static_cast<size_t>(number)] = where;
        if (d == 0 && number == 0) break;  // "0" has no longer form
      }
    });
    if (last) break;
    std::memmove(buffer.data(), buffer.data() + scan, held - scan);
    base += static_cast<int64_t>(scan);
    held -= scan;
  }
  for (int64_t& at : found.archives) {
    if (at > INT32_MAX) at = -1;
  }
  if (found.header > INT32_MAX) found.header = -1;
  return found;
}

}  // namespace

installer_file::installer_file(const std::filesystem::path& name) : path(name), file(std::fopen(name.c_str(), "rb")) {
  // Archives are read header by header and block by block: a large buffer
  // keeps the reads few without holding more than a piece of the file.
  if (file != nullptr) std::setvbuf(file, nullptr, _IOFBF, 1u << 20);
}

installer_file::~installer_file() {
  if (file != nullptr) std::fclose(file);
}

bool installer_file::readable(std::ostream& err) const {
  if (file == nullptr) err << "installer '" << path.string() << "' cannot be read\n";
  return file != nullptr;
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
  const std::string archive_marker = marker_text(installer_archive_marker_encoded);
  const marker_places places = find_markers(f, file_size, header_marker, archive_marker);
  out.header_at = places.header;
  if (out.header_at < 0) {
    error = "'" + path.string() + "' holds no installer header";
    return false;
  }
  auto window =
      read_at<std::vector<char>>(f, out.header_at + static_cast<long>(header_marker.size()), installer_header_window);
  out.header_complete = installer_parse_header(window.data(), static_cast<int>(window.size()), out.header) == 1;

  for (int n = 0; n < static_cast<int>(places.archives.size()); ++n) {
    const std::string text = archive_marker + std::to_string(n);
    const int64_t at = places.archives[static_cast<size_t>(n)];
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
  codepage::read_setting();  // texts are shown as a machine of OS2_CODEPAGE shows them
  payload p;
  std::string error;
  if (!read_payload(path, p, error)) {
    err << error << "\n";
    return 2;
  }
  installer_file in(path);
  if (!in.readable(err)) return 2;
  int rc = 0;
  out << "header at offset " << p.header_at << "\n";
  for (int i = 0; i < installer_header_fields; ++i) {
    out << std::setw(3) << i << " " << std::left << std::setw(18) << field_names[i] << std::right;
    if (i == installer_archive_count_field)
      out << p.header.archive_count << "\n";
    else
      out << codepage::to_utf8(*installer_header_text(p.header, i)) << "\n";
  }
  for (int n = 0; n < p.header.package_name_count; ++n) {
    out << std::setw(3) << installer_header_fields + n << " " << std::left << std::setw(18)
        << ("package " + std::to_string(n)) << std::right << codepage::to_utf8(p.header.package_names[n]) << "\n";
  }
  installer_key signer;
  const int signature = signature_state(path, signer, error);
  if (signature == installer_damaged) {
    err << "the signature block is damaged: " << error << ": the installer stops with code 8\n";
    rc = 2;
  }
  out << "signature: " << (signature == installer_signed ? "signed by " + installer_signer_text(signer) : "none")
      << "\n";
  if (!p.header_complete) {
    err << "the header has no \"~\" within " << installer_header_window << " bytes: the installer stops with code 3\n";
    rc = 2;
  }
  if (static_cast<int32_t>(p.archives.size()) < p.header.archive_count) {
    err << "archive " << p.archives.size() << " is missing\n";
    rc = 2;
  }
  for (const payload_archive& a : p.archives) {
    // Files and folders as the stub's /LIST counts them; the prelude's
    // count (every entry) when the entries cannot be read.
    struct listed {
      std::string name;
      ULONG original, packed, crc, attributes;
      int method;
    };
    std::vector<listed> entries;
    ace_walk walk;
    walk.listing = true;
    walk.entry = [&](const ace_entry_info& e) {
      entries.push_back({e.name, e.original_size, e.data_size, e.crc32, e.attributes, e.method});
    };
    const bool readable = a.complete && ace_walk_file(in.file, a.offset, static_cast<uint64_t>(a.length), walk);
    out << "archive " << a.number << ": ";
    if (readable) {
      const auto folders = std::count_if(entries.begin(), entries.end(),
                                         [](const listed& e) { return (e.attributes & ace_attr_directory) != 0; });
      out << "files " << static_cast<long>(entries.size()) - folders << ", folders " << folders;
    } else {
      out << "entries " << a.files << " (the prelude's count)";
    }
    out << ", length " << a.length << ", at offset " << a.offset << "\n";
    if (!a.complete) {
      err << "archive " << a.number << ": the prelude's length runs past the end of the file\n";
      rc = 2;
      continue;
    }
    if (!readable) {
      err << "archive " << a.number << ": " << walk.error << "\n";
      rc = 2;
      continue;
    }
    for (const listed& e : entries) {
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08lX", static_cast<unsigned long>(e.crc));
      out << "  " << padded(codepage::to_utf8(e.name), 40) << " original " << std::setw(10) << e.original << "  packed "
          << std::setw(10) << e.packed << "  " << std::left << std::setw(6) << method_name(e.method) << std::right
          << "  crc " << crc << ((e.attributes & ace_attr_directory) ? "  dir" : "") << "\n";
    }
  }
  return rc;
}

}  // namespace mk
