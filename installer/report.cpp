// /N: what an install would change, computed by the installer's own code
// on copies and read-only queries. Nothing is written: not the install
// directory, not CONFIG.SYS, not the desktop, not the install log.

#include <os2.h>
#include <os2crt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ace/ace.h"
#include "common/ascii.h"
#include "state/install_log_tags.h"
#include "installer/installer.h"
#include "system/system.h"

namespace {

// The defaults describe a path that is not there, so a failed query can hand them back untouched.
// The zero write_time names no calendar time, since its month is 0.
struct path_state {
  bool exists = false;
  bool directory = false;
  ULONG write_time = 0;  // FDATE << 16 | FTIME of the last write
};

// Any error, not just a missing file, comes back with exists and directory false, so a path that
// cannot be queried counts as one that is not there.
path_state query(const std::string& path) {
  path_state s;
  FILESTATUS3 info;
  if (DosQueryPathInfo(installer_api_text(path.c_str()), FIL_STANDARD, &info, sizeof info) != NO_ERROR) return s;
  s.exists = true;
  s.directory = (info.attrFile & FILE_DIRECTORY) != 0;
  USHORT d, t;
  // The date and time are bit-field structs, so their 16 bits are copied out whole to form one
  // number. 17 May 1996, 14:30:10 gives 0x20B1 and 0x73C5, packed as 0x20B173C5.
  std::memcpy(&d, &info.fdateLastWrite, sizeof d);
  std::memcpy(&t, &info.ftimeLastWrite, sizeof t);
  s.write_time = static_cast<ULONG>(d) << 16 | t;
  return s;
}

// A packed date and time that names a calendar time.
bool valid_time(ULONG packed) {
  // Seconds are stored in steps of two, so a field of 29 means 58 and passes, while 30 would mean
  // 60 and is refused.
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  const unsigned month = (date >> 5) & 15, day = date & 31;
  return month >= 1 && month <= 12 && day >= 1 && (time >> 11) <= 23 && ((time >> 5) & 63) <= 59 &&
         (time & 31) * 2 <= 59;
}

// The extraction asks before it replaces a file that is later than the
// entry, or whose time cannot be compared. Packed fields run from the year
// down to the seconds, so the packed values compare as the times do.
bool asks(const path_state& existing, ULONG entry_time) {
  if (!valid_time(existing.write_time) || !valid_time(entry_time)) return true;
  // Equal times do not ask: only a strictly later file on disk does.
  return existing.write_time > entry_time;
}

// A null result falls back to the unchanged text. The returned buffer belongs to this function,
// which copies it before freeing it.
std::string substitute(const std::string& text, const char* token, const char* value) {
  char* s = installer_substitute(text.c_str(), token, value);
  std::string out = s ? s : text;
  std::free(s);
  return out;
}

// A path as the system folds it ("." and ".." taken out, the case of the
// parts that exist): what the install's current directory is once it has
// entered it. The path as given when it cannot be folded.
std::string folded(const std::string& path) {
  char full[CCHMAXPATH];
  if (DosQueryPathInfo(installer_api_text(path.c_str()), FIL_QUERYFULLNAME, full, sizeof full) != NO_ERROR) return path;
  return full;
}

// A path of an entry as the install log writes it: a full path stays, a
// rooted one takes the drive, a relative one goes below the folded install
// path (the install directory is current while the files are written).
std::string full_path(const std::string& path, const std::string& install_dir) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return path;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return install_dir.substr(0, 2) + path;
  std::string full = install_dir;
  if (full.empty() || full.back() != '\\') full += '\\';
  return full + path;
}

// ---------------------------------------------------------------------------
// Unified diff of two line lists, three lines of context
// ---------------------------------------------------------------------------

struct diff_op {
  char kind;  // ' ', '-', '+'
  // Points into the caller's line lists, which must outlive the ops and stay unchanged while they
  // are used.
  const std::string* line;
};

// Sets aside the equal lines at both ends and compares only the middle, which keeps the quadratic
// table small when a long file changes in a few places.
std::vector<diff_op> diff_lines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  // The suffix may not reach into the prefix. For {x} against {x, x} the prefix takes one line and
  // leaves none of a, so the suffix stays 0; counting that line twice would make n wrap below
  // zero.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  const size_t n = a.size() - prefix - suffix, m = b.size() - prefix - suffix;
  std::vector<diff_op> ops;
  for (size_t i = 0; i < prefix; ++i) ops.push_back({' ', &a[i]});
  // The table needs about n * m cells. Two middles of 2000 lines just fit the limit; beyond it the
  // whole middle is shown as removed and then added, which is correct but not minimal.
  if (n * m <= 4000000) {
    // Longest common subsequence of the middle parts.
    std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
    // Filled from the end, so lcs[i][j] is the longest match of what remains from i and j on. The
    // extra last row and column stay 0 and stand for a list that has run out.
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        lcs[i][j] = a[prefix + i] == b[prefix + j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[prefix + i] == b[prefix + j]) {
        ops.push_back({' ', &a[prefix + i]});
        ++i, ++j;
      } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
        // A tie takes the removal first, so a changed line prints as its old text followed by its
        // new text. Testing j == m first keeps lcs[i][j + 1] inside the table.
        ops.push_back({'-', &a[prefix + i++]});
      } else {
        ops.push_back({'+', &b[prefix + j++]});
      }
    }
  } else {
    for (size_t i = 0; i < n; ++i) ops.push_back({'-', &a[prefix + i]});
    for (size_t j = 0; j < m; ++j) ops.push_back({'+', &b[prefix + j]});
  }
  for (size_t i = a.size() - suffix; i < a.size(); ++i) ops.push_back({' ', &a[i]});
  return ops;
}

void print_unified(const std::string& name, const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::vector<diff_op> ops = diff_lines(a, b);
  constexpr size_t context = 3;
  std::printf("--- %s\n+++ %s (after the install)\n", name.c_str(), name.c_str());
  size_t k = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k].kind == ' ') ++k;
    if (k == ops.size()) break;
    // A hunk: from `context` lines before this change to `context` lines
    // after the last change that lies within 2 * context of the previous.
    const size_t begin = k >= context ? k - context : 0;
    size_t end = k;
    // Six unchanged lines between two changes still join them in one hunk; a seventh ends it. The
    // next hunk then starts at or after this one's end, so no line is printed twice.
    for (size_t q = k; q < ops.size(); ++q) {
      if (ops[q].kind != ' ')
        end = q + 1;
      else if (q - end >= 2 * context)
        break;
    }
    end = std::min(ops.size(), end + context);
    // Line numbers count from 1. Every op before the hunk moves the old number unless it is an
    // addition, and the new number unless it is a removal.
    size_t old_start = 1, new_start = 1;
    for (size_t q = 0; q < begin; ++q) {
      old_start += ops[q].kind != '+';
      new_start += ops[q].kind != '-';
    }
    size_t old_count = 0, new_count = 0;
    for (size_t q = begin; q < end; ++q) {
      old_count += ops[q].kind != '+';
      new_count += ops[q].kind != '-';
    }
    // A side without lines names the line before the hunk, as the unified format expects: adding
    // to an empty file gives -0,0.
    std::printf("@@ -%zu,%zu +%zu,%zu @@\n", old_count ? old_start : old_start - 1, old_count,
                new_count ? new_start : new_start - 1, new_count);
    for (size_t q = begin; q < end; ++q) std::printf("%c%s\n", ops[q].kind, ops[q].line->c_str());
    k = end;
  }
}

}  // namespace

int installer_run_report(const installer_response* response) {
  const installer_header_record& h = installer_header;
  installer_apply_response(response, true);
  const int overwrite = installer_preset_no(h.overwrite_preset) ? ask_all
                        : response && response->overwrite >= 0  ? response->overwrite
                                                                : ask_yes;
  auto agreed = [&](const std::string& preset, int answer) { return installer_preset_no(preset) || answer != 0; };
  const bool objects = agreed(h.icons_preset, response ? response->objects : -1);
  const bool config = agreed(h.config_preset, response ? response->config : -1);

  std::vector<std::string> log = {"[" + h.application + "]",
                                  std::string(log_tag_text(log_tag::version)) + "," + h.version,
                                  log_tag_text(log_tag::start)};

  const std::string path = folded(install_path);
  std::printf("%s %s: what an install in %s would change\n", h.application.c_str(), h.version.c_str(), path.c_str());
  // The install opens its log first and never creates the log's directory.
  std::string log_dir = install_log_path;
  log_dir.erase(log_dir.rfind('\\'));
  if (!query(log_dir).directory) {
    std::printf("\nThe install would stop at once: the install log %s cannot be opened.\n", install_log_path);
    return 0;
  }
  // The worker's directories: each level of the path as given, made where
  // the folder it names is not there yet (and logged as given).
  std::printf("\nDirectories to create:\n");
  const std::string given = install_path;
  std::vector<std::string> made;
  for (size_t j = 3; j <= given.size(); ++j) {
    if (j < given.size() && given[j] != '\\') continue;
    const std::string level = given.substr(0, j), dir = folded(level);
    if (level.size() <= 3 || dir.size() <= 3) continue;
    if (std::find(made.begin(), made.end(), dir) != made.end() || query(dir).exists) continue;
    made.push_back(dir);
    std::printf("  %s\n", dir.c_str());
    log.push_back(std::string(log_tag_text(log_tag::new_dir)) + "," + level);
  }
  install_path[0] = ascii_upper(install_path[0]);
  log.push_back(std::string(log_tag_text(log_tag::install_path)) + "," + install_path);

  // The packages' files, in the order of extraction.
  bool stopped = false;
  std::vector<std::string> created_dirs;
  bool all_answered = newer_all.load();
  for (int p = 1; p < h.archive_count && p <= installer_package_slots && !stopped; ++p) {
    if (selected[p - 1] == 0) continue;
    std::vector<installer_entry> entries;
    std::string error;
    if (installer_archive_entries(p, entries, error) != 0) {
      std::printf("\nPackage %d, %s: damaged (%s); the install would fail here\n", p, installer_package_name(p),
                  error.c_str());
      stopped = true;
      break;
    }
    unsigned long long bytes = 0;
    int files = 0;
    for (const installer_entry& e : entries)
      if (!(e.attributes & ace_attr_directory)) ++files, bytes += e.size;
    std::printf("\nPackage %d, %s: %d files, %llu bytes\n", p, installer_package_name(p), files, bytes);
    for (const installer_entry& e : entries) {
      const std::string destination = full_path(substitute(e.name, "USERDIR", user_path), path);
      // Parent directories the extraction makes below the install path.
      for (size_t j = destination.find('\\', 3); j != std::string::npos; j = destination.find('\\', j + 1)) {
        const std::string dir = destination.substr(0, j);
        if (dir.size() <= path.size()) continue;
        if (std::find(created_dirs.begin(), created_dirs.end(), dir) == created_dirs.end() && !query(dir).exists)
          created_dirs.push_back(dir);
      }
      if (e.attributes & ace_attr_directory) {
        if (!query(destination).exists &&
            std::find(created_dirs.begin(), created_dirs.end(), destination) == created_dirs.end())
          created_dirs.push_back(destination);
        continue;
      }
      const path_state s = query(destination);
      std::string note;
      bool written = true;
      if (s.exists && !s.directory && !all_answered && asks(s, e.file_time)) {
        switch (overwrite) {
          case ask_no:
            note = "  (a newer file is there: kept)";
            written = false;
            break;
          case ask_cancel:
            note = "  (a newer file is there: the install would stop)";
            written = false;
            stopped = true;
            break;
          case ask_all:
            all_answered = true;
            note = "  (replaces a newer file)";
            break;
          default:
            note = "  (replaces a newer file)";
            break;
        }
      } else if (s.exists) {
        note = "  (replaces the file there)";
      }
      std::printf("  %10lu  %s%s\n", static_cast<unsigned long>(e.size), destination.c_str(), note.c_str());
      if (written) {
        char check[32];
        std::snprintf(check, sizeof check, ",%lu,%08lX", static_cast<unsigned long>(e.size),
                      static_cast<unsigned long>(e.crc32));
        log.push_back(std::string(log_tag_text(log_tag::file_inst)) + "," + destination);
        log.push_back(log_tag_text(log_tag::file_check) + std::string(check));
      }
      if (stopped) break;
    }
  }
  if (!created_dirs.empty()) {
    std::printf("\nDirectories the packages create:\n");
    for (const std::string& d : created_dirs) std::printf("  %s\n", d.c_str());
  }

  if (stopped) {
    std::printf("\nThe install would fail: no desktop objects, no CONFIG.SYS changes.\n");
    if (response && response->remove_on_failure == 1) {
      log.push_back(log_tag_text(log_tag::removed));
      log.push_back(log_tag_text(log_tag::end));
    }
  } else {
    if (!h.folders.empty() || !h.programs.empty() || !h.shadows.empty() || !h.objects.empty()) {
      std::printf("\nDesktop objects%s:\n", objects ? "" : " (not made: Objects = no)");
      for (const desktop_change& c : desktop_preview()) {
        if (c.class_name.empty())
          std::printf("  none (no class): %s\n", c.title.c_str());
        else
          std::printf("  %s %s \"%s\" in %s%s%s\n", c.update ? "update" : "create", c.class_name.c_str(),
                      c.title.c_str(), c.location.c_str(), c.object_id.empty() ? "" : " as ", c.object_id.c_str());
        if (objects) log.push_back(c.log_line);
      }
    }
    if (!h.config_variables.empty() || !h.config_paths.empty() || !h.config_lines.empty()) {
      std::vector<std::string> before, after, lines;
      if (!config) {
        std::printf("\nCONFIG.SYS: not changed (ConfigSys = no)\n");
      } else if (config_preview(before, after, lines) != 0) {
        std::printf("\nCONFIG.SYS: %s cannot be read, so it would not be changed\n", config_sys_path);
      } else {
        std::printf("\nCONFIG.SYS changes (the previous file would be kept as %s):\n", config_backup_path);
        if (before == after)
          std::printf("  none\n");
        else
          print_unified(config_sys_path, before, after);
        log.insert(log.end(), lines.begin(), lines.end());
      }
    }
  }

  std::printf("\nInstall log lines (%s):\n", install_log_path);
  for (const std::string& line : log) std::printf("  %s\n", line.c_str());
  return 0;
}
