// Building an installer: stub, header marker and body, then each archive with
// its marker, number and prelude. The result is read back with the stub's own
// payload reader before it is written.

#include "tools/mkinstaller/mkinstaller.h"
#include "tools/mkinstaller/packager.h"

#include "ace/ace.h"
#include "installer/payload_format.h"
#include "tools/acepack/acepack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mk {

namespace {

// The decoder's result is released with free, hence the custom deleter; a null result becomes an
// empty string.
std::string decoded(const char* encoded) {
  std::unique_ptr<char, decltype(&std::free)> text(installer_decode_marker(encoded), &std::free);
  return text ? std::string(text.get()) : std::string();
}

// An open file, closed when it goes.
struct file_handle {
  std::FILE* f = nullptr;
  file_handle() = default;
  explicit file_handle(std::FILE* file) : f(file) {}
  // A copy would close the same stream a second time, so copying is ruled out.
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;
  ~file_handle() {
    if (f != nullptr) std::fclose(f);
  }
};

// Copies size bytes of from (at its start) to the end of to.
bool copy_bytes(std::FILE* from, uint64_t size, std::FILE* to) {
  std::vector<unsigned char> piece(1u << 20);
  // The source may stand anywhere after being packed or inspected. For a scratch file the seek is
  // also what the C library demands between writing a stream and reading it.
  if (std::fseek(from, 0, SEEK_SET) != 0) return false;
  while (size > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, piece.size()));
    // A short read is a failure too, so a source that holds fewer than size bytes cannot yield a
    // silently cut copy.
    if (std::fread(piece.data(), 1, n, from) != n || std::fwrite(piece.data(), 1, n, to) != n) return false;
    size -= n;
  }
  return true;
}

// Asks the descriptor, which does not see output still buffered in the stream. It is used here on
// streams opened for reading; a freshly packed archive takes its size from pack_file instead. A
// failed call gives 0, like an empty file.
uint64_t size_of(std::FILE* f) {
  struct stat st {};
  return fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The stub counts an LZ77 entry's bytes left as a signed 32-bit number, so
// an entry of 2 GiB or more would unpack as nothing but a CRC error.
bool lz77_size_fits(const std::string& where, const std::string& name, uint64_t size, std::string& error) {
  // The limit is 2147483648: an entry of 2147483647 bytes passes, one byte more is refused.
  constexpr uint64_t limit = uint64_t(1) << 31;
  if (size < limit) return true;
  error = where + ": entry '" + name + "' is " + std::to_string(size) +
          " bytes: the installer unpacks compressed entries of less than 2 GiB (" + std::to_string(limit) +
          " bytes) only";
  return false;
}

// An archive ready to be placed: a ready ACE file as it is, or one packed
// from a folder into a scratch file.
struct made_archive {
  // Owned here, so the stream closes with the struct; a scratch file from tmpfile is deleted by
  // that same close.
  file_handle file;
  uint64_t size = 0;
  uint32_t files = 0;
};

bool make_archive(const archive_plan& plan, size_t index, made_archive& out, std::string& error) {
  const std::string where = "archive[" + std::to_string(index) + "]";
  std::string why;
  if (!plan.ace.empty()) {
    out.file.f = std::fopen(plan.ace.c_str(), "rb");
    if (out.file.f == nullptr) {
      error = "field '" + where + ".ace': file '" + plan.ace.string() + "' cannot be read";
      return false;
    }
    out.size = size_of(out.file.f);
    ace_walk walk;
    std::string oversized;  // the first compressed entry the installer cannot unpack
    walk.entry = [&](const ace_entry_info& e) {
      if (oversized.empty() && e.method != ace_method_stored)
        lz77_size_fits("field '" + where + ".ace'", e.name, e.original_size, oversized);
    };
    if (!ace_walk_file(out.file.f, 0, out.size, walk)) {
      error = "field '" + where + ".ace': '" + plan.ace.string() + "': " + walk.error;
      return false;
    }
    out.files = walk.files;
    // Archive 0's members are read one at a time by name: in a solid
    // archive all but the first would fail their CRC check.
    if (index == 0 && walk.archive.solid) {
      error = "field 'archive[0].ace': '" + plan.ace.string() +
              "' is solid (archive 0's solid flag): archive 0 holds the page scripts, which the installer reads "
              "one member at a time, so it cannot be solid";
      return false;
    }
    error = oversized;
    return oversized.empty();
  }
  std::vector<acepack::pack_input> inputs;
  if (!std::filesystem::is_directory(plan.dir)) {
    error = "field '" + where + ".dir': '" + plan.dir.string() + "' is not a folder";
    return false;
  }
  out.file.f = std::tmpfile();
  if (out.file.f == nullptr) {
    error = "archive " + std::to_string(index) + ": no scratch file for packing";
    return false;
  }
  acepack::pack_options options;
  options.solid = plan.solid;
  options.store = plan.store;
  options.level = plan.level;
  options.progress = archive_progress(plan.name);
  if (!acepack::collect_dir(plan.dir.string(), inputs, why, plan.follow_links)) {
    error = "field '" + where + ".dir': " + why;
    return false;
  }
  for (const acepack::pack_input& in : inputs) {
    std::error_code ec;
    const uint64_t size = in.directory ? 0 : std::filesystem::file_size(in.host_path, ec);
    if (!plan.store && !ec && !lz77_size_fits("field '" + where + ".dir'", in.name, size, error)) return false;
  }
  if (!pack_in_codepage(plan, index == 0, inputs, options, out.file.f, out.size, out.files, why)) {
    error = "field '" + where + ".dir': " + why;
    return false;
  }
  return true;
}

// Every piece must be the first match of its search, as the stub searches.
bool verify(const manifest& m, const std::string& path, size_t header_at,
            const std::vector<std::pair<size_t, std::string>>& archives, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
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
  if (ok) {
    // The stub reads a signature block from the file's end: an unsigned
    // installer must not end like one, or it would refuse itself.
    installer_key signer;
    std::string why;
    if (installer_read_signature(f, signer, why) != installer_unsigned) {
      const std::string last = archives.empty() ? "the header" : "archive " + std::to_string(archives.size() - 1);
      error = last + ": its last bytes read as a signature block (" + (why.empty() ? "a sound one" : why) +
              "), so the installer would refuse itself: put another file last or compress it";
      ok = false;
    }
  }
  if (ok && !m.verbatim) {
    // Read the header back as the stub does and compare it with what was meant.
    installer_header_record header;
    std::vector<char> start(static_cast<size_t>(installer_header_window));
    size_t window = 0;
    if (std::fseek(f, static_cast<long>(header_at + header_marker.size()), SEEK_SET) == 0)
      window = std::fread(start.data(), 1, start.size(), f);
    bool same = installer_parse_header(start.data(), static_cast<int>(window), header) == 1 &&
                header.archive_count == static_cast<int32_t>(m.archives.size()) &&
                header.package_name_count == static_cast<int32_t>(m.archives.size());
    for (int i = 0; same && i < installer_header_text_fields; ++i)
      same = *installer_header_text(header, i) == m.fields[i];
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

// Writes the image to a temporary file, closes it, lets verify search it as the stub would, and
// only then renames it over the output. After a failure an existing output is therefore untouched.
// The caller must pass error empty, because fail keeps text that is already there.
bool build_installer(const manifest& m, const std::filesystem::path& stub, const std::filesystem::path& output,
                     std::string& error) {
  const std::string body = compose_header(m);
  const std::string header_marker = decoded(installer_header_marker_encoded);
  const std::string archive_marker = decoded(installer_archive_marker_encoded);
  // The header is parsed from a window of this many bytes, so anything beyond it would be cut off.
  // A verbatim body is exempt, as it is from the comparison in verify.
  if (!m.verbatim && body.size() > static_cast<size_t>(installer_header_window)) {
    error = "the header body is " + std::to_string(body.size()) + " bytes: it must fit the installer's " +
            std::to_string(installer_header_window) + "-byte reading window (fields 0 to 13 and the names)";
    return false;
  }

  // The image goes straight into a file next to the output, piece by piece.
  file_handle stub_file(std::fopen(stub.c_str(), "rb"));
  if (stub_file.f == nullptr) {
    error = "stub '" + stub.string() + "' cannot be read";
    return false;
  }
  std::filesystem::path folder = output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path();
  std::string temp = (folder / ("." + output.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "output '" + output.string() + "': cannot create a file in '" + folder.string() + "'";
    return false;
  }
  file_handle image(fdopen(fd, "wb"));
  bool ok = image.f != nullptr;
  // Keeps the first message, so that a close failing after a failed write does not hide the cause.
  // It returns false so that put can use it as the right side of its ||.
  auto fail = [&](const std::string& why) {
    if (error.empty()) error = why;
    ok = false;
    return false;
  };
  auto put = [&](const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), image.f) == text.size() ||
           fail("output '" + output.string() + "' cannot be written");
  };
  // The offset at which the next piece begins, advanced only after that piece is written. It is
  // counted by hand in 64 bits and becomes the expected position that verify tests.
  uint64_t at = 0;
  if (ok) {
    const uint64_t stub_size = size_of(stub_file.f);
    if (!copy_bytes(stub_file.f, stub_size, image.f)) fail("stub '" + stub.string() + "' cannot be read");
    at = stub_size;
  }
  const size_t header_at = static_cast<size_t>(at);
  if (ok && put(header_marker) && put(body)) at += header_marker.size() + body.size();

  std::vector<std::pair<size_t, std::string>> placed;
  for (size_t n = 0; ok && n < m.archives.size(); ++n) {
    const std::string text = archive_marker + std::to_string(n);
    if (text.size() > static_cast<size_t>(installer_marker_text_capacity - 1)) {
      fail("archive " + std::to_string(n) + ": its marker text is over 23 characters");
      break;
    }
    // Declared inside the loop, so each archive's stream, and with it any scratch file, is gone
    // before the next archive is made.
    made_archive archive;
    if (!make_archive(m.archives[n], n, archive, error)) {
      ok = false;
      break;
    }
    // Testing the size alone first keeps the sum from wrapping. The bound is INT32_MAX because the
    // stub's search reports positions as int32_t.
    if (archive.size > static_cast<uint64_t>(INT32_MAX) || at + archive.size > static_cast<uint64_t>(INT32_MAX)) {
      fail("archive " + std::to_string(n) + ": the installer cannot address more than 2 GB");
      break;
    }
    // Records where the marker text starts, not the archive data, since that is the position the
    // search returns; it must happen before the offset moves on.
    placed.emplace_back(static_cast<size_t>(at), text);
    // 12 files in 34567 bytes give "12-34567~". With a 20-character marker text at offset 100000,
    // the next archive starts at 100000 + 20 + 9 + 34567 = 134596.
    const std::string prelude = std::to_string(archive.files) + "-" + std::to_string(archive.size) + "~";
    if (!put(text) || !put(prelude)) break;
    if (!copy_bytes(archive.file.f, archive.size, image.f)) {
      fail("archive " + std::to_string(n) + ": cannot be copied into the output");
      break;
    }
    at += text.size() + prelude.size() + archive.size;
  }
  // Flushing brings out pending write errors while they can still be reported. mkstemp's
  // owner-only mode is replaced, as the result must be executable.
  if (ok && (std::fflush(image.f) != 0 || fchmod(fileno(image.f), 0755) != 0))
    fail("output '" + output.string() + "' cannot be written");
  // Closed by hand rather than by the destructor, because the result matters and verify needs the
  // complete file on disk.
  if (image.f != nullptr && std::fclose(image.f) != 0) fail("output '" + output.string() + "' cannot be written");
  // Without this the destructor would close the stream a second time.
  image.f = nullptr;
  if (ok) ok = verify(m, temp, header_at, placed, error);
  if (ok && std::rename(temp.c_str(), output.c_str()) != 0) fail("output '" + output.string() + "' cannot be written");
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace mk
