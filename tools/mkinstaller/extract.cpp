// Extracting one archive of an installer into a host folder, through the
// installer's own extractor: every entry is decoded in memory and written
// below the folder with the entry's time stamp.
//
// Stored names are relative OS/2 paths. Every name is checked before anything
// is written, and every component is opened relative to its parent without
// following a symbolic link, so nothing can land outside the folder.

#include "tools/mkinstaller/mkinstaller.h"

#include "ace/ace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace mk {

namespace {

// An open file descriptor, closed when it goes.
class fd_handle {
 public:
  explicit fd_handle(int fd = -1) : fd_(fd) {}
  fd_handle(fd_handle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  fd_handle& operator=(fd_handle&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  fd_handle(const fd_handle&) = delete;
  fd_handle& operator=(const fd_handle&) = delete;
  ~fd_handle() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Splits a stored name into host components, or says why it cannot be one.
// OS/2 takes "/" as a separator as well as "\".
bool split_name(const std::string& name, std::vector<std::string>& parts, std::string& why) {
  parts.clear();
  if (name.empty()) {
    why = "is empty";
    return false;
  }
  if (name.size() > static_cast<size_t>(ace_max_path)) {
    why = "is longer than " + std::to_string(ace_max_path) + " characters";
    return false;
  }
  if (name[0] == '\\' || name[0] == '/') {
    why = "is absolute";
    return false;
  }
  if (name.size() >= 2 && name[1] == ':') {
    why = "has a drive";
    return false;
  }
  if (name.find(':') != std::string::npos) {
    why = "holds a \":\"";
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("\\/", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") {
      why = part.empty() ? "has an empty component" : "has a \"" + part + "\" component";
      return false;
    }
    parts.push_back(part);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Packed DOS date and time as local calendar time; false when the fields
// name no valid moment.
bool dos_to_time(ULONG packed, std::time_t& out) {
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  std::tm t{};
  t.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  t.tm_mday = static_cast<int>(date & 0x1F);
  t.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  t.tm_min = static_cast<int>((time >> 5) & 0x3F);
  t.tm_sec = static_cast<int>(time & 0x1F) * 2;
  t.tm_isdst = -1;
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59) return false;
  out = std::mktime(&t);
  return out != static_cast<std::time_t>(-1);
}

void set_time(int fd, ULONG packed) {
  std::time_t when;
  if (!dos_to_time(packed, when)) return;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ::futimens(fd, times);
}

// Opens (and with create, makes) the folders parts[0 .. count) below root,
// never through a symbolic link. Result: the innermost folder, or -1.
fd_handle open_folders(int root, const std::vector<std::string>& parts, size_t count, bool create, std::string& why) {
  fd_handle at(::dup(root));
  for (size_t i = 0; i < count && at.get() >= 0; ++i) {
    if (create && ::mkdirat(at.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      why = "folder '" + parts[i] + "' cannot be created: " + std::strerror(errno);
      return fd_handle();
    }
    const int next = ::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const bool link_or_file = errno == ELOOP || errno == ENOTDIR;
      why = "'" + parts[i] + "' is in the way (" +
            (link_or_file ? std::string("not a folder, or a symbolic link") : std::strerror(errno)) + ")";
      return fd_handle();
    }
    at.reset(next);
  }
  return at;
}

// One run of the extractor over the archive, writing below root.
struct extraction {
  extraction(int root_folder, std::string archive, std::ostream& errors)
      : root(root_folder), where(std::move(archive)), err(errors) {}

  int root;
  std::string where;  // "archive N"
  std::ostream& err;
  fd_handle file;         // the entry being written
  fd_handle file_folder;  // and the folder it is in
  std::string file_leaf;
  std::string name;
  bool writing_failed = false;  // the current entry's data cannot be written
  int faults = 0;
  int written = 0;
  std::vector<std::pair<std::vector<std::string>, ULONG>> folders;  // directory entries and their times

  void fault(const std::string& text) {
    err << where << ": " << text << "\n";
    ++faults;
  }

  void begin(const ace_entry_info& e) {
    name = e.name;
    writing_failed = false;
    std::vector<std::string> parts;
    std::string why;
    if (!split_name(name, parts, why)) {  // checked before the run already
      fault("entry '" + name + "' " + why + ": not written");
      writing_failed = true;
      return;
    }
    const bool directory = (e.attributes & ace_attr_directory) != 0;
    fd_handle parent = open_folders(root, parts, parts.size() - (directory ? 0 : 1), true, why);
    if (parent.get() < 0) {
      fault("entry '" + name + "': " + why + ": not written");
      writing_failed = true;
      return;
    }
    if (directory) {
      folders.emplace_back(parts, e.file_time);
      ++written;
      return;
    }
    // A fresh file: what stood there (a file, a link of either kind) is
    // replaced, never written through.
    const char* leaf = parts.back().c_str();
    if (::unlinkat(parent.get(), leaf, 0) != 0 && errno != ENOENT && errno != EISDIR) {
      fault("entry '" + name + "': '" + parts.back() + "' cannot be replaced: " + std::strerror(errno));
      writing_failed = true;
      return;
    }
    file.reset(::openat(parent.get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      fault("entry '" + name + "': file cannot be created: " + std::strerror(errno));
      writing_failed = true;
      return;
    }
    file_leaf = parts.back();
    file_folder = std::move(parent);
  }

  // The extractor stopped inside an entry: what was begun of its file is
  // no entry, and goes.
  void drop_unfinished() {
    if (file.get() < 0) return;
    file.reset();
    ::unlinkat(file_folder.get(), file_leaf.c_str(), 0);
    file_folder.reset();
  }

  void data(const UCHAR* bytes, ULONG count) {
    if (file.get() < 0 || writing_failed) return;
    while (count > 0) {
      const ssize_t n = ::write(file.get(), bytes, count);
      if (n <= 0) {
        fault("entry '" + name + "': write error: " + std::strerror(errno));
        writing_failed = true;
        return;
      }
      bytes += n;
      count -= static_cast<ULONG>(n);
    }
  }

  void end(const ace_entry_info& e, bool crc_ok) {
    // The decoder stopped, or the data could not be written: what was begun
    // of the file is not the entry, not even as decoded.
    if (ace_error != 0 || writing_failed) {
      drop_unfinished();
      return;
    }
    if (file.get() >= 0) {
      set_time(file.get(), e.file_time);
      ++written;
      file.reset();
      file_folder.reset();
    }
    if (!crc_ok) fault("entry '" + name + "': CRC error (the file is kept as decoded)");
  }

  // Folder time stamps last, innermost first: writing into a folder moves its own.
  void stamp_folders() {
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [parts, when] : folders) {
      std::string why;
      fd_handle folder = open_folders(root, parts, parts.size(), false, why);
      if (folder.get() >= 0) set_time(folder.get(), when);
    }
  }
};

bool parse_number(const std::string& text, int& n) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), digit)) return false;
  n = std::stoi(text);
  return true;
}

}  // namespace

int extract_archive(const std::filesystem::path& installer, const std::string& number, const std::filesystem::path& dir,
                    std::ostream& out, std::ostream& err) {
  int n = 0;
  if (!parse_number(number, n)) {
    err << "archive number '" << number << "' is not a number from 0 to " << installer_package_slots - 1 << "\n";
    return 2;
  }
  payload p;
  std::string error;
  if (!read_payload(installer, p, error)) {
    err << error << "\n";
    return 2;
  }
  if (static_cast<size_t>(n) >= p.archives.size()) {
    err << "archive number " << n << ": '" << installer.string() << "' holds "
        << (p.archives.empty()       ? std::string("no archives")
            : p.archives.size() == 1 ? std::string("only archive 0")
                                     : "archives 0 to " + std::to_string(p.archives.size() - 1))
        << "\n";
    return 2;
  }
  const payload_archive& a = p.archives[static_cast<size_t>(n)];
  const std::string where = "archive " + std::to_string(n);
  if (!a.complete) {
    err << where << ": the prelude's length runs past the end of the file\n";
    return 2;
  }

  installer_file in(installer);
  if (!in.readable(err)) return 2;
  // Every name is checked before anything is written.
  int refused = 0;
  ace_walk walk;
  walk.listing = true;  // the extractor names what it cannot extract, after what it can
  walk.entry = [&](const ace_entry_info& e) {
    std::vector<std::string> parts;
    std::string why;
    if (!split_name(e.name, parts, why)) {
      err << where << ": entry '" << e.name << "' " << why << ": refused\n";
      ++refused;
    }
  };
  if (!ace_walk_file(in.file, a.offset, static_cast<uint64_t>(a.length), walk)) {
    err << where << ": " << walk.error << "\n";
    return 2;
  }
  if (refused > 0) {
    err << where << ": nothing extracted\n";
    return 2;
  }

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  fd_handle root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    err << "folder '" << dir.string() << "' cannot be created or opened\n";
    return 2;
  }

  extraction run{root.get(), where, err};
  ace_memory_sink sink;
  sink.begin = [&](const ace_entry_info& e) { run.begin(e); };
  sink.data = [&](const UCHAR* bytes, ULONG count) { run.data(bytes, count); };
  sink.end = [&](const ace_entry_info& e, bool crc_ok) { run.end(e, crc_ok); };
  sink.error = [&](const char* text) { run.fault(std::string("extractor: ") + text); };
  const int result = ace_decode_file(in.file, a.offset, static_cast<ULONG>(a.length), sink);
  run.drop_unfinished();
  run.stamp_folders();
  if (result != 0) run.fault("extraction stopped (error " + std::to_string(result) + ")");

  out << where << ": " << run.written << " of " << walk.files << " entries written to '" << dir.string() << "'\n";
  if (run.faults > 0) {
    err << where << ": extraction failed; the entries written stay in '" << dir.string() << "'\n";
    return 2;
  }
  return 0;
}

}  // namespace mk
