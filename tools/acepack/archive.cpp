// Collecting a folder's entries, and walking the headers of ready archives.
#include "tools/acepack/acepack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "ace/ace_format.h"

namespace acepack {

namespace {

uint32_t get16(const uint8_t* p) { return ace_get16(p); }
uint32_t get32(const uint8_t* p) { return ace_get32(p); }
constexpr uint32_t dos_epoch = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00

}  // namespace

// ---------------------------------------------------------------- collecting

namespace {

uint32_t dos_time_of(time_t t) {
  struct tm lt {};
  if (!localtime_r(&t, &lt) || lt.tm_year < 80) return dos_epoch;
  if (lt.tm_year > 80 + 127) return 0xFF9FBF7Du;  // 2107-12-31 23:59:58
  uint32_t date = static_cast<uint32_t>((lt.tm_year - 80) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
  uint32_t tim = static_cast<uint32_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
  return date << 16 | tim;
}

// What a special file is, for the error that names it.
const char* special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

bool collect_into(const std::filesystem::path& dir, const std::string& prefix, bool follow_links,
                  std::set<std::string>& active, std::vector<Input>& out, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string canon = fs::canonical(dir, ec).string();
  if (ec) {
    error = "cannot read directory " + dir.string();
    return false;
  }
  if (!active.insert(canon).second) return true;  // a link back up the tree: do not loop
  std::vector<fs::path> children;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  if (ec) {
    error = "cannot read directory " + dir.string();
    return false;
  }
  std::sort(children.begin(), children.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  for (const fs::path& child : children) {
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) {
      error = "cannot read " + child.string();
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!follow_links) {
        error = child.string() + " is a symbolic link (give --follow-links to pack what it points to)";
        return false;
      }
      if (::stat(child.c_str(), &st) != 0) {
        error = child.string() + " is a symbolic link to nothing that can be read";
        return false;
      }
    }
    Input in;
    in.name = prefix + child.filename().string();
    in.dos_time = dos_time_of(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
      in.directory = true;
      in.attributes = attr_directory;
      out.push_back(in);
      if (!collect_into(child, in.name + "\\", follow_links, active, out, error)) return false;
    } else if (S_ISREG(st.st_mode)) {
      in.host_path = child.string();
      in.attributes = attr_archived | ((st.st_mode & S_IWUSR) ? 0 : attr_readonly);
      out.push_back(in);
    } else {
      error = child.string() + " is " + special_kind(st.st_mode) + ": only files and folders can be packed";
      return false;
    }
  }
  active.erase(canon);
  return true;
}

}  // namespace

bool collect_dir(const std::string& host_dir, std::vector<Input>& out, std::string& error, bool follow_links) {
  out.clear();
  struct stat st {};
  if (::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "not a directory: " + host_dir;
    return false;
  }
  std::set<std::string> active;
  return collect_into(host_dir, "", follow_links, active, out, error);
}

// ---------------------------------------------------------------- walking

namespace {

// The bytes of an archive: held in memory, or read from a range of a file.
struct MemoryBytes {
  const uint8_t* data;
  size_t size;
  // n bytes from offset at, or nullptr past the end. Valid until the next call.
  const uint8_t* at(size_t offset, size_t n) { return n <= size && offset <= size - n ? data + offset : nullptr; }
};

struct FileBytes {
  std::FILE* file;
  long long base;
  size_t size;
  std::vector<uint8_t> buffer{};
  const uint8_t* at(size_t offset, size_t n) {
    if (n > size || offset > size - n) return nullptr;
    buffer.resize(n);
    if (fseeko(file, static_cast<off_t>(base + static_cast<long long>(offset)), SEEK_SET) != 0) return nullptr;
    return std::fread(buffer.data(), 1, n, file) == n ? buffer.data() : nullptr;
  }
};

template <class Bytes>
struct Walker {
  Bytes& bytes;
  std::string& error;

  size_t size() const { return bytes.size; }

  // Finds the main header as the extractor does: a "**ACE**" within the
  // first 64 KB whose header's CRC holds. Returns its offset or size.
  size_t find_main() {
    const size_t limit = std::min(size(), static_cast<size_t>(ace_scan_limit));
    const uint8_t* front = bytes.at(0, limit);
    if (front == nullptr) return size();
    const std::vector<uint8_t> scan(front, front + limit);
    for (size_t i = ace_signature_at; i + sizeof ace_signature <= limit; ++i) {
      if (std::memcmp(scan.data() + i, ace_signature, sizeof ace_signature) != 0) continue;
      size_t at = i - ace_signature_at, hs;
      if (header_ok(at, hs)) return at;
    }
    return size();
  }

  bool header_ok(size_t at, size_t& hs) {
    const uint8_t* front = bytes.at(at, 4);
    if (front == nullptr) return false;
    hs = get16(front + 2);
    const uint8_t* block = bytes.at(at, 4 + hs);
    return block != nullptr && ace_header_sound(block, 4 + hs);
  }

  // Calls on_file(header body, flags) for every file header.
  template <class F>
  bool walk(F on_file) {
    size_t at = find_main();
    if (at == size()) {
      error = "no ACE main header found";
      return false;
    }
    bool first = true;
    while (at < size()) {
      size_t hs = 0;
      if (!header_ok(at, hs)) {
        const uint8_t* front = bytes.at(at, 4);
        error = (front == nullptr || size() - at - 4 < get16(front + 2) ? "truncated header at offset "
                                                                        : "broken header at offset ") +
                std::to_string(at);
        return false;
      }
      const uint8_t* kept = bytes.at(at + 4, hs);
      const std::vector<uint8_t> header(kept, kept + hs);
      const uint8_t* h = header.data();
      const uint32_t flags = hs >= 3 ? get16(h + 1) : 0;
      uint64_t data_size = 0;
      if (flags & ace_flag_data) {
        if (hs < 7) {
          error = "header too short at offset " + std::to_string(at);
          return false;
        }
        data_size = get32(h + 3);
      }
      if (first) {
        if (hs < ace_main_fixed || h[0] != ace_type_main) {
          error = "bad main header";
          return false;
        }
        if (h[13] != 0) {
          error = "archive is not the first volume";
          return false;
        }
        first = false;
      } else if (h[0] == ace_type_file) {
        if (hs < ace_file_fixed || ace_file_fixed + get16(h + 29) > hs || !(flags & ace_flag_data)) {
          error = "file header too short at offset " + std::to_string(at);
          return false;
        }
        if (!on_file(h, flags)) return false;
      }
      uint64_t next = at + 4 + hs + data_size;
      if (next > size()) {
        error = "data area past the end at offset " + std::to_string(at);
        return false;
      }
      at = static_cast<size_t>(next);
    }
    return true;
  }
};

bool extractable(const uint8_t* h, uint32_t flags, std::string& error) {
  std::string name(reinterpret_cast<const char*>(h + ace_file_fixed), get16(h + 29));
  if (flags & ace_flag_password) {
    error = "encrypted entry: " + name;
    return false;
  }
  if (flags & ace_flag_continued) {
    error = "entry continues in another volume: " + name;
    return false;
  }
  if (h[23] > ace_method_lz77) {
    error = "unknown method " + std::to_string(h[23]) + ": " + name;
    return false;
  }
  if (h[23] == ace_method_lz77 && (get16(h + 25) & 15) > ace_dict_code_max) {
    error = "dictionary larger than 1 MB: " + name;
    return false;
  }
  return true;
}

}  // namespace

namespace {

template <class Bytes>
bool count_in(Bytes& bytes, uint32_t& files, std::string& error) {
  files = 0;
  Walker<Bytes> w{bytes, error};
  return w.walk([&](const uint8_t* h, uint32_t flags) {
    if (!extractable(h, flags, error)) return false;
    ++files;
    return true;
  });
}

template <class Bytes>
bool list_in(Bytes& bytes, std::vector<EntryInfo>& out, std::string& error) {
  out.clear();
  Walker<Bytes> w{bytes, error};
  return w.walk([&](const uint8_t* h, uint32_t) {
    EntryInfo e;
    e.packed = get32(h + 3);
    e.original = get32(h + 7);
    e.dos_time = get32(h + 11);
    e.attributes = get32(h + 15);
    e.crc = get32(h + 19);
    e.method = h[23];
    e.name.assign(reinterpret_cast<const char*>(h + ace_file_fixed), get16(h + 29));
    out.push_back(std::move(e));
    return true;
  });
}

}  // namespace

bool count_files(const uint8_t* data, size_t size, uint32_t& files, std::string& error) {
  MemoryBytes bytes{data, size};
  return count_in(bytes, files, error);
}

bool list_entries(const uint8_t* data, size_t size, std::vector<EntryInfo>& out, std::string& error) {
  MemoryBytes bytes{data, size};
  return list_in(bytes, out, error);
}

bool count_files(std::FILE* file, long long offset, size_t size, uint32_t& files, std::string& error) {
  FileBytes bytes{file, offset, size};
  return count_in(bytes, files, error);
}

bool list_entries(std::FILE* file, long long offset, size_t size, std::vector<EntryInfo>& out, std::string& error) {
  FileBytes bytes{file, offset, size};
  return list_in(bytes, out, error);
}

bool solid_archive(std::FILE* file, long long offset, size_t size) {
  FileBytes bytes{file, offset, size};
  std::string error;
  Walker<FileBytes> w{bytes, error};
  const size_t at = w.find_main();
  const uint8_t* h = at < size ? bytes.at(at + 4, 3) : nullptr;
  return h != nullptr && (get16(h + ace_at_flags) & ace_flag_solid) != 0;
}

}  // namespace acepack
