// Building an installer: stub, header marker and body, then each archive with
// its marker, number and prelude. The result is read back with the stub's own
// payload reader before it is written.

#include "tools/mkinstaller/mkinstaller.h"
#include "tools/mkinstaller/packager.h"

#include "ace/ace_format.h"
#include "installer/installer.h"
#include "tools/acepack/acepack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace mk {

namespace {

using bytes = std::vector<unsigned char>;

std::string decoded(const char* encoded) {
  std::unique_ptr<char, decltype(&std::free)> text(installer_decode_marker(encoded), &std::free);
  return text ? std::string(text.get()) : std::string();
}

bool read_file(const std::filesystem::path& path, bytes& out, const std::string& what, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size >= 0) {
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), size);
  }
  if (size < 0 || !in) {
    error = what + " '" + path.string() + "' cannot be read";
    return false;
  }
  return true;
}

// The solid flag of a ready archive's main header, found as the extractor
// finds it: a "**ACE**" in the first 64 KB whose header CRC holds.
bool solid_archive(const bytes& data) {
  const size_t limit = std::min(data.size(), static_cast<size_t>(ace_scan_limit));
  for (size_t i = ace_signature_at; i + sizeof ace_signature <= limit; ++i) {
    if (std::memcmp(data.data() + i, ace_signature, sizeof ace_signature) != 0) continue;
    const size_t at = i - ace_signature_at;
    if (!ace_header_sound(data.data() + at, data.size() - at)) continue;
    if (ace_get16(data.data() + at + 2) < ace_at_flags + 2) continue;
    return (ace_get16(data.data() + at + ace_block_front + ace_at_flags) & ace_flag_solid) != 0;
  }
  return false;
}

bool make_archive(const archive_plan& plan, size_t index, bytes& data, uint32_t& files, std::string& error) {
  const std::string where = "archive[" + std::to_string(index) + "]";
  std::string why;
  if (!plan.ace.empty()) {
    if (!read_file(plan.ace, data, "field '" + where + ".ace': file", error)) return false;
    if (!acepack::count_files(data.data(), data.size(), files, why)) {
      error = "field '" + where + ".ace': '" + plan.ace.string() + "': " + why;
      return false;
    }
    // Archive 0's members are read one at a time by name: in a solid
    // archive all but the first would fail their CRC check.
    if (index == 0 && solid_archive(data)) {
      error = "field 'archive[0].ace': '" + plan.ace.string() +
              "' is solid (archive 0's solid flag): archive 0 holds the page scripts, which the installer reads "
              "one member at a time, so it cannot be solid";
      return false;
    }
    return true;
  }
  std::vector<acepack::Input> inputs;
  if (!std::filesystem::is_directory(plan.dir)) {
    error = "field '" + where + ".dir': '" + plan.dir.string() + "' is not a folder";
    return false;
  }
  acepack::Options options;
  options.solid = plan.solid;
  options.store = plan.store;
  options.progress = archive_progress(plan.name);
  if (!acepack::collect_dir(plan.dir.string(), inputs, why) || !acepack::pack(inputs, options, data, files, why)) {
    error = "field '" + where + ".dir': " + why;
    return false;
  }
  return true;
}

// Every piece must be the first match of its search, as the stub searches.
bool verify(const manifest& m, const bytes& image, size_t header_at,
            const std::vector<std::pair<size_t, std::string>>& archives, std::string& error) {
  std::FILE* f = fmemopen(const_cast<unsigned char*>(image.data()), image.size(), "rb");
  if (f == nullptr) {
    error = "cannot read the installer back";
    return false;
  }
  const std::string header_marker = decoded(installer_header_marker_encoded);
  int32_t found = installer_search_stream(f, header_marker.data(), static_cast<int>(header_marker.size()));
  bool ok = true;
  if (found != static_cast<int32_t>(header_at)) {
    error = found < 0 ? "field 'header': the body is empty, so the installer could not find its header"
                      : "the stub already holds the header marker: the installer could not find its header";
    ok = false;
  }
  for (size_t n = 0; ok && n < archives.size(); ++n) {
    const std::string& text = archives[n].second;
    found = installer_search_stream(f, text.data(), static_cast<int>(text.size()));
    if (found != static_cast<int32_t>(archives[n].first)) {
      error = "archive " + std::to_string(n) + ": its marker text occurs earlier in the file (in the " +
              (found >= 0 && static_cast<size_t>(found) < header_at ? "stub" : "header or an earlier archive") +
              "), so the installer would not find the archive";
      ok = false;
    }
  }
  if (ok && !m.verbatim) {
    // Read the header back as the stub does and compare it with what was meant.
    installer_header_record header;
    const char* start = reinterpret_cast<const char*>(image.data()) + header_at + header_marker.size();
    size_t left = image.size() - header_at - header_marker.size();
    int window = static_cast<int>(std::min<size_t>(left, installer_header_window));
    bool same = installer_parse_header(start, window, header) == 1 &&
                header.archive_count == static_cast<int32_t>(m.archives.size()) &&
                header.package_name_count == static_cast<int32_t>(m.archives.size());
    for (int i = 0; same && i < 14; ++i) same = *installer_header_text(header, i) == m.fields[i];
    for (size_t n = 0; same && n < m.archives.size(); ++n) same = header.package_names[n] == m.archives[n].name;
    if (!same) {
      error = "the header does not read back as written";
      ok = false;
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace

bool write_atomically(const std::filesystem::path& path, const bytes& data, bool executable, std::string& error) {
  std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "output '" + path.string() + "': cannot create a file in '" + folder.string() + "'";
    return false;
  }
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  bool ok = written == data.size() && fchmod(fd, executable ? 0755 : 0644) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  error = "output '" + path.string() + "' cannot be written";
  return false;
}

bool build_installer(const manifest& m, const std::filesystem::path& stub, const std::filesystem::path& output,
                     std::string& error) {
  const std::string body = compose_header(m);
  const std::string header_marker = decoded(installer_header_marker_encoded);
  const std::string archive_marker = decoded(installer_archive_marker_encoded);
  if (!m.verbatim && body.size() > static_cast<size_t>(installer_header_window)) {
    error = "the header body is " + std::to_string(body.size()) + " bytes: it must fit the installer's " +
            std::to_string(installer_header_window) + "-byte reading window (fields 0 to 13 and the names)";
    return false;
  }

  bytes image;
  if (!read_file(stub, image, "stub", error)) return false;
  const size_t header_at = image.size();
  image.insert(image.end(), header_marker.begin(), header_marker.end());
  image.insert(image.end(), body.begin(), body.end());

  std::vector<std::pair<size_t, std::string>> placed;
  for (size_t n = 0; n < m.archives.size(); ++n) {
    const std::string text = archive_marker + std::to_string(n);
    if (text.size() > static_cast<size_t>(installer_marker_text_capacity - 1)) {
      error = "archive " + std::to_string(n) + ": its marker text is over 23 characters";
      return false;
    }
    bytes data;
    uint32_t files = 0;
    if (!make_archive(m.archives[n], n, data, files, error)) return false;
    if (data.size() > static_cast<size_t>(INT32_MAX) || image.size() + data.size() > static_cast<size_t>(INT32_MAX)) {
      error = "archive " + std::to_string(n) + ": the installer cannot address more than 2 GB";
      return false;
    }
    placed.emplace_back(image.size(), text);
    const std::string prelude = std::to_string(files) + "-" + std::to_string(data.size()) + "~";
    image.insert(image.end(), text.begin(), text.end());
    image.insert(image.end(), prelude.begin(), prelude.end());
    image.insert(image.end(), data.begin(), data.end());
  }
  if (!verify(m, image, header_at, placed, error)) return false;
  return write_atomically(output, image, true, error);
}

}  // namespace mk
