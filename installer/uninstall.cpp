// /U: removing this installer's application as the install log records it.
//
// The newest live section of the application is undone: its desktop objects
// destroyed by their object ids, its CONFIG.SYS edits reversed, its files
// deleted unless they differ from the archive entry this executable holds
// (those are kept and listed), and its directories removed when empty,
// deepest first. The log is only appended to: a closing section
//
//   [Application]
//   <Version>,version
//   <Uninstalled>,N          N: line number of the removed section's "[" line
//   <FileKept>,path          one per file kept
//   <End>
//
// marks section N as uninstalled, so a second /U finds nothing to remove.

#include <os2.h>
#include <os2crt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ace/ace.h"
#include "installer/install_log.h"
#include "installer/installer.h"
#include "system/system.h"
#include "toolkit/toolkit.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> read_log() {
  std::vector<std::string> lines;
  std::FILE* f = crt::fopen(install_log_path, "rb");
  if (!f) return lines;
  std::string text;
  char chunk[8192];
  size_t got;
  while ((got = crt::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  crt::fclose(f);
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct section {
  size_t first = 0, end = 0;  // lines [first, end)
};

// The newest section of the application that holds an install and is not
// marked uninstalled, nor rolled back; end == 0 when there is none.
section find_live_section(const std::vector<std::string>& lines) {
  const std::string head = "[" + installer_header.application + "]";
  std::vector<section> sections;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != '[') continue;
    if (!sections.empty()) sections.back().end = i;
    sections.push_back({i, lines.size()});
  }
  // Pass 1: the sections that closing sections mark (by line number, from 1).
  std::set<size_t> removed;
  for (const section& s : sections)
    for (size_t i = s.first + 1; i < s.end; ++i)
      if (lines[s.first] == head && starts_with(lines[i], "<Uninstalled>,"))
        removed.insert(static_cast<size_t>(std::strtoul(lines[i].c_str() + 14, nullptr, 10)));
  // Pass 2: the newest install section left.
  section found;
  for (const section& s : sections) {
    if (lines[s.first] != head || s.end - s.first < 2 || !starts_with(lines[s.first + 1], "<Version>")) continue;
    bool live = removed.count(s.first + 1) == 0;
    for (size_t i = s.first + 2; live && i < s.end; ++i)
      live = !starts_with(lines[i], "<Uninstalled>,") && !starts_with(lines[i], "<Removed>");
    if (live) found = s;
  }
  return found;
}

// The fields of a log line after its tag: at most `count`, the last running
// to the line end.
std::vector<std::string> fields(const std::string& line, size_t count) {
  std::vector<std::string> out;
  size_t at = line.find(',');
  while (at != std::string::npos && out.size() + 1 < count) {
    size_t next = line.find(',', at + 1);
    if (next == std::string::npos) break;
    out.push_back(line.substr(at + 1, next - at - 1));
    at = next;
  }
  if (at != std::string::npos) out.push_back(line.substr(at + 1));
  return out;
}

struct expected_file {
  ULONG size;
  ULONG crc;
};

// Every file entry of the packages by its stored name in upper case.
std::multimap<std::string, expected_file> package_files() {
  std::multimap<std::string, expected_file> files;
  for (int p = 1; p < installer_header.archive_count && p <= installer_package_slots; ++p) {
    std::vector<installer_entry> entries;
    std::string error;
    installer_archive_entries(p, entries, error);
    for (const installer_entry& e : entries)
      if (e.crc_ok && !(e.attributes & ace_attr_directory))
        files.emplace(upper(e.name), expected_file{e.size, e.crc32});
  }
  return files;
}

// True when the file at path is, by size and CRC, an entry of this
// installer whose name ends the path.
bool unchanged(const std::string& path, const std::multimap<std::string, expected_file>& files) {
  std::FILE* f = crt::fopen(path.c_str(), "rb");
  if (!f) return false;
  ULONG crc = ace_crc_start;
  unsigned long long size = 0;
  unsigned char buffer[8192];
  size_t got;
  while ((got = crt::fread(buffer, 1, sizeof buffer, f)) > 0) {
    crc = ace_crc32(crc, buffer, static_cast<ULONG>(got));
    size += got;
  }
  crt::fclose(f);
  const std::string full = upper(path);
  for (size_t slash = full.find('\\'); slash != std::string::npos; slash = full.find('\\', slash + 1)) {
    auto range = files.equal_range(full.substr(slash + 1));
    for (auto it = range.first; it != range.second; ++it)
      if (it->second.size == size && it->second.crc == crc) return true;
  }
  return false;
}

bool inside(const std::string& dir, const std::string& top) {
  const std::string d = upper(dir), t = upper(top);
  return d == t || (d.size() > t.size() && d.compare(0, t.size(), t) == 0 && d[t.size()] == '\\');
}

size_t depth(const std::string& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '\\')); }

void report(const std::string& line) { std::printf("%s\n", line.c_str()); }

int confirm(const installer_response* response, const std::string& version) {
  const installer_header_record& h = installer_header;
  if (response) return response->confirm_uninstall == 1;
  const std::string question = "Do you wish to remove " + h.application + " " + version + " from your system?";
  return zt_yesno(h.title.c_str(), question.c_str()) == 1;
}

}  // namespace

int installer_run_uninstall(const installer_response* response) {
  const installer_header_record& h = installer_header;
  const std::vector<std::string> lines = read_log();
  const section s = find_live_section(lines);
  if (s.end == 0) {
    installer_message("No installation of %s was found in %s.", h.application.c_str(), install_log_path);
    return exit_nothing_to_remove;
  }
  const std::string version = lines[s.first + 1].substr(std::min<size_t>(lines[s.first + 1].size(), 10));
  if (!confirm(response, version)) {
    installer_message("%s", response ? "Nothing was removed: the response file does not say ConfirmUninstall = yes."
                                     : "Nothing was removed.");
    return exit_declined;
  }
  // Read before anything changes: a missing archive ends the process here.
  const std::multimap<std::string, expected_file> expected = package_files();
  if (install_log_open() != 0) {
    installer_message("Log file \"%s\" open failed! Nothing was removed.", install_log_path);
    return 1;
  }

  std::vector<std::string> objects, files, dirs;
  std::vector<config_log_edit> edits;
  for (size_t i = s.first + 2; i < s.end; ++i) {
    const std::string& l = lines[i];
    if (starts_with(l, "<WPS"))
      objects.push_back(l);
    else if (starts_with(l, "<FileInst>,"))
      files.push_back(l.substr(11));
    else if (starts_with(l, "<NewDir>,"))
      dirs.push_back(l.substr(9));
    else if (starts_with(l, "<CFAddLine>,") || starts_with(l, "<CFRemLine>,")) {
      const std::vector<std::string> f = fields(l, 2);
      if (f.size() == 2 && upper(f[0]) == upper(config_sys_path)) edits.push_back({l[3] == 'A', f[1]});
    }
  }
  std::vector<std::string> kept;

  // Desktop objects, the last made first (the folder after what it holds).
  for (size_t i = objects.size(); i-- > 0;) {
    const std::string& l = objects[i];
    const std::vector<std::string> f = starts_with(l, "<WPSProgramAdd>")  ? fields(l, 6)
                                       : starts_with(l, "<WPSShadowAdd>") ? fields(l, 4)
                                                                          : fields(l, 5);
    const size_t id_field = starts_with(l, "<WPSProgramAdd>") ? 4 : 3;
    const std::string id = f.size() > id_field ? f[id_field] : "";
    const std::string title = f.empty() ? "" : f[0];
    if (id.empty()) {
      kept.push_back("desktop object \"" + title + "\": it has no object id");
      continue;
    }
    const HOBJECT object = WinQueryObject(installer_api_text(id.c_str()));
    if (object != 0 && WinDestroyObject(object)) report("removed desktop object " + id + " \"" + title + "\"");
  }

  // CONFIG.SYS, through the same write as the install.
  if (!edits.empty()) {
    std::vector<std::string> missing;
    if (config_undo(edits, missing) != 0) {
      kept.push_back(std::string(config_sys_path) + ": could not be read or written, not changed");
    } else {
      report(std::string("restored the lines of ") + config_sys_path + " (the previous file is " + config_backup_path +
             ")");
      for (const std::string& m : missing)
        kept.push_back(std::string(config_sys_path) + ": line changed since, left: " + m);
    }
  }

  // Files, unless the user changed them; then their directories.
  std::vector<std::string> kept_files;
  size_t deleted = 0;
  std::vector<std::string> candidate_dirs = dirs;
  for (const std::string& path : files) {
    for (size_t slash = path.rfind('\\'); slash != std::string::npos && slash > 2;
         slash = path.rfind('\\', slash - 1)) {
      const std::string parent = path.substr(0, slash);
      for (const std::string& d : dirs)
        if (inside(parent, d) &&
            std::find(candidate_dirs.begin(), candidate_dirs.end(), parent) == candidate_dirs.end())
          candidate_dirs.push_back(parent);
    }
    if (!crt::exists(path.c_str())) continue;
    if (!unchanged(path, expected)) {
      kept_files.push_back(path);
      kept.push_back(path + ": changed since the install, kept");
      continue;
    }
    if (crt::remove(path.c_str()) != 0) {
      kept_files.push_back(path);
      kept.push_back(path + ": could not be deleted");
    } else {
      ++deleted;
    }
  }
  std::stable_sort(candidate_dirs.begin(), candidate_dirs.end(),
                   [](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
  for (const std::string& d : candidate_dirs) crt::rmdir(d.c_str());
  for (const std::string& d : dirs)
    if (crt::exists(d.c_str())) kept.push_back(d + ": not empty, kept");
  report("deleted " + std::to_string(deleted) + " files");

  install_log_line("[%s]", h.application.c_str());
  install_log_line("<Version>,%s", version.c_str());
  install_log_line("<Uninstalled>,%zu", s.first + 1);
  for (const std::string& path : kept_files) install_log_line("<FileKept>,%s", path.c_str());
  install_log_line("<End>");
  install_log_close();

  for (const std::string& k : kept) report("kept: " + k);
  std::string summary = h.application + " " + version + " has been removed.";
  if (!kept.empty() && installer_message_sink != nullptr) {
    summary += " Kept: " + std::to_string(kept.size()) + " (listed above).";
  } else if (!kept.empty()) {
    summary += " Kept:";
    for (const std::string& k : kept) summary += "\n" + k;
  }
  installer_message("%s", summary.c_str());
  return 0;
}
