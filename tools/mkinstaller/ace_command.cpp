// Packing plain ACE archives from files and folders.

#include "tools/mkinstaller/mkinstaller.h"

#include "tools/acepack/acepack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <ctime>
#include <set>

namespace mk {

namespace {

// Packs the file's local modification time into one DOS value, date in the high 16 bits and time
// in the low 16. 2024-03-15 10:30:20 gives the date 44<<9 | 3<<5 | 15 = 0x586F and the time 10<<11
// | 30<<5 | 10 = 0x53CA, together 0x586F53CA. A failed stat or a year before 1980, which the
// format cannot hold, gives 0.
uint32_t dos_time_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::tm local{};
  if (localtime_r(&st.st_mtime, &local) == nullptr || local.tm_year < 80) return 0;
  uint32_t date = static_cast<uint32_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds have only five bits, so they are stored halved and an odd second is lost.
  uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return date << 16 | time;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are, so accented
// letters that differ in case still count as different names.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

}  // namespace

// A folder contributes its contents, named relative to it; a file its own name.
int pack_ace(const std::vector<std::string>& inputs, const std::filesystem::path& output, bool solid, bool store,
             int level, bool follow_links, std::ostream& err) {
  std::vector<acepack::pack_input> entries;
  std::string why;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (std::filesystem::is_directory(input, ec)) {
      std::vector<acepack::pack_input> contents;  // collect_dir replaces what its vector holds
      if (!acepack::collect_dir(input, contents, why, follow_links)) {
        err << "input '" << input << "': " << why << "\n";
        return 2;
      }
      entries.insert(entries.end(), contents.begin(), contents.end());
    } else if (std::filesystem::is_regular_file(input, ec)) {
      acepack::pack_input entry;
      entry.name = std::filesystem::path(input).filename().string();
      entry.host_path = input;
      entry.dos_time = dos_time_of(input);
      entry.attributes = acepack::attr_archived;
      entries.push_back(entry);
    } else {
      err << "input '" << input << "' is neither a file nor a folder\n";
      return 2;
    }
  }
  std::set<std::string> names;
  for (const acepack::pack_input& e : entries) {
    if (!names.insert(upper(e.name)).second) {
      err << "input: the name '" << e.name << "' occurs twice (names are compared without regard to case)\n";
      return 2;
    }
  }
  acepack::pack_options options;
  options.solid = solid;
  options.store = store;
  options.level = level;
  // Packed straight into a file next to the output, moved there when complete.
  const std::filesystem::path folder = output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path();
  std::string temp = (folder / ("." + output.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (f == nullptr) {
    if (fd >= 0) ::close(fd);
    err << "output '" << output.string() << "': cannot create a file in '" << folder.string() << "'\n";
    return 2;
  }
  uint64_t size = 0;
  uint32_t files = 0;
  const bool packed = acepack::pack_file(entries, options, f, size, files, why);
  const bool written = fchmod(fileno(f), 0644) == 0 && std::fclose(f) == 0;
  if (!packed || !written || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    if (!packed) {
      err << "packing: " << why << "\n";
    } else {
      err << "output '" << output.string() << "' cannot be written\n";
    }
    return 2;
  }
  return 0;
}

}  // namespace mk
