// CONFIG.SYS editing: the file as a list of lines, edited in memory and
// written back beside the old file, which is kept as CONFIG.NST.
#include <os2.h>
#include <os2crt.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/install_log.h"
#include "installer/installer.h"
#include "system/entry_list.h"
#include "system/system.h"

namespace {

std::vector<std::string> lines;

// Log lines of the current edit, written once the new file is in place.
std::vector<std::string> pending_log;

void log_line(const char* tag, const std::string& line) {
  pending_log.push_back(std::string(tag) + "," + config_file_name + "," + line);
}

std::string expand(const std::string& text) {
  char* expanded = installer_expand_macros(text.c_str());
  if (!expanded) return text;
  std::string result(expanded);
  std::free(expanded);
  return result;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool equal_nocase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && upper(a) == upper(b);
}

// Collects up to `count` characters that are not a space, starting at `from`;
// `stop` receives the index after the last character looked at.
std::string collect_nonblank(const std::string& line, size_t from, size_t count, size_t& stop) {
  std::string got;
  size_t i = from;
  while (i < line.size() && got.size() < count) {
    if (line[i] != ' ') got += line[i];
    ++i;
  }
  stop = i;
  return got;
}

bool fits(const std::string& line) { return line.size() <= config_line_capacity; }

// Name of the file written beside path before it is moved into place.
std::string scratch_name(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  size_t dot = path.rfind('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? path.substr(0, dot)
                         : path;
  return base + ".$$$";
}

bool write_lines(const std::string& path) {
  crt::FILE* f = crt::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const std::string& line : lines) {
    if (crt::fwrite(line.data(), 1, line.size(), f) != line.size() ||
        crt::fwrite("\r\n", 1, 2, f) != 2) {
      ok = false;
      break;
    }
  }
  if (crt::fclose(f) != 0) ok = false;
  return ok;
}

void apply_lines_field(const std::string& field) {
  for (const entry_list::entry& e : entry_list::split(field, 2)) {
    if (e.items.size() != 2 || (!e.complete && e.items[1].empty())) continue;
    if (!entry_list::package_selected(e.items[0])) continue;
    std::string line = expand(e.items[1]);
    if (!fits(line)) continue;
    bool present = false;
    for (const std::string& l : lines) present = present || equal_nocase(l, line);
    if (!present && lines.size() >= config_max_lines) continue;
    config_remove_line(line.c_str());
    lines.push_back(line);
    log_line("<CFAddLine>", line);
  }
}

void apply_variables_field(const std::string& field) {
  for (const entry_list::entry& e : entry_list::split(field, 4)) {
    if (e.items.size() != 4) continue;
    if (!entry_list::package_selected(e.items[0])) continue;
    int mode = static_cast<unsigned char>(e.items[3][0]) - '0';
    config_set_variable(e.items[1].c_str(), e.items[2].c_str(), mode);
  }
}

void apply_paths_field(const std::string& field) {
  for (const entry_list::entry& e : entry_list::split(field, 3)) {
    if (e.items.size() != 3) continue;
    if (!entry_list::package_selected(e.items[0])) continue;
    config_add_to_path(e.items[1].c_str(), e.items[2].c_str());
  }
}

}  // namespace

const std::vector<std::string>& config_lines() { return lines; }

int config_read(const char* path) {
  lines.clear();
  crt::FILE* f = crt::fopen(path, "rb");
  if (!f) {
    config_file_name[0] = '\0';
    return 1;
  }
  std::string text;
  char chunk[8192];
  size_t got;
  while ((got = crt::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  crt::fclose(f);

  bool fits_list = true;
  size_t start = 0;
  while (start < text.size() && fits_list) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    size_t next = lf == std::string::npos ? text.size() : lf + 1;
    // The line's text ends at its first CR (a CR LF line end, or a CR
    // inside the line, after which the rest of the line is not kept).
    size_t length = end - start - (end > start && text[end - 1] == '\r' ? 1 : 0);
    fits_list = length <= config_line_capacity && lines.size() < config_max_lines;
    size_t cr = text.find('\r', start);
    if (cr != std::string::npos && cr < end) end = cr;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  if (!fits_list) {
    // Writing such a file back would split or cut a line: refuse the edit.
    lines.clear();
    config_file_name[0] = '\0';
    return 1;
  }
  installer_copy_text(config_file_name, sizeof config_file_name, path);
  return 0;
}

// The new file is written beside CONFIG.SYS, the previous one is copied
// to the backup, and the new one then replaces CONFIG.SYS in one step: at
// every moment CONFIG.SYS is there and whole, old or new.
int config_write(const char* path, const char* backup) {
  std::string scratch = scratch_name(path);
  bool written = write_lines(scratch);
  lines.clear();
  if (written && backup) DosCopy(path, backup, DCPY_EXISTING);  // no backup then
  if (written && DosCopy(scratch.c_str(), path, DCPY_EXISTING) == NO_ERROR) {
    DosDelete(scratch.c_str());
    return 0;
  }
  DosDelete(scratch.c_str());
  return 1;
}

const char* config_restore() {
  if (crt::exists(config_sys_path)) return nullptr;
  if (crt::exists(config_backup_path) && DosCopy(config_backup_path, config_sys_path, 0) == NO_ERROR)
    return config_backup_path;
  static char scratch[installer_path_capacity];
  installer_copy_text(scratch, sizeof scratch, scratch_name(config_sys_path).c_str());
  if (crt::exists(scratch) && DosMove(scratch, config_sys_path) == NO_ERROR) return scratch;
  return nullptr;
}

void config_remove_line(const char* text) {
  std::string wanted(text);
  for (size_t i = 0; i < lines.size();) {
    if (equal_nocase(lines[i], wanted)) {
      log_line("<CFRemLine>", lines[i]);
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void config_set_variable(const char* name, const char* raw_value, int mode) {
  std::string value = expand(raw_value);
  std::string key = std::string(name) + "=";
  std::string statement = "SET " + key + value;
  for (std::string& line : lines) {
    if (line.size() < key.size()) continue;
    size_t set = upper(line).find("SET ");
    if (set == std::string::npos) continue;
    size_t stop;
    if (!equal_nocase(collect_nonblank(line, set + 4, key.size(), stop), key)) continue;
    if (mode == 1 && fits(statement)) {
      log_line("<CFRemLine>", line);
      line = statement;
      log_line("<CFAddLine>", line);
    }
    return;
  }
  if (!fits(statement) || lines.size() >= config_max_lines) return;
  lines.push_back(statement);
  log_line("<CFAddLine>", statement);
}

void config_add_to_path(const char* name, const char* raw_directory) {
  std::string dir = expand(raw_directory);
  std::string key = std::string(name) + "=";
  for (std::string& line : lines) {
    if (line.size() < key.size()) continue;
    size_t stop;
    if (!equal_nocase(collect_nonblank(line, 0, key.size(), stop), key)) continue;
    if (upper(line.substr(stop)).find(upper(dir)) != std::string::npos) return;
    std::string changed = line;
    if (changed.empty() || changed.back() != ';') changed += ';';
    changed += dir + ";";
    if (!fits(changed)) return;
    log_line("<CFRemLine>", line);
    line = changed;
    log_line("<CFAddLine>", line);
    return;
  }
  std::string added = key + dir + ";";
  if (!fits(added) || lines.size() >= config_max_lines) return;
  lines.push_back(added);
  log_line("<CFAddLine>", added);
}

// Fields 10, 8 and 9 on the loaded lines, in that order, as config_apply
// applies them.
static void apply_fields() {
  const std::string fields[3] = {installer_header.config_lines, installer_header.config_variables,
                                 installer_header.config_paths};
  if (fields[0].size() < entry_list::field_capacity) apply_lines_field(fields[0]);
  if (fields[1].size() < entry_list::field_capacity) apply_variables_field(fields[1]);
  if (fields[2].size() < entry_list::field_capacity) apply_paths_field(fields[2]);
}

int config_apply() {
  pending_log.clear();
  if (config_read(config_sys_path) != 0) return 1;
  const std::string fields[3] = {installer_header.config_lines, installer_header.config_variables,
                                 installer_header.config_paths};
  if (fields[0].size() < entry_list::field_capacity) apply_lines_field(fields[0]);
  if (fields[1].size() < entry_list::field_capacity) apply_variables_field(fields[1]);
  if (fields[2].size() < entry_list::field_capacity) apply_paths_field(fields[2]);
  int result = config_write(config_sys_path, config_backup_path);
  if (result == 0)
    for (const std::string& line : pending_log) install_log_line("%s", line.c_str());
  pending_log.clear();
  return result;
}

int config_preview(std::vector<std::string>& before, std::vector<std::string>& after,
                   std::vector<std::string>& log_lines) {
  pending_log.clear();
  if (config_read(config_sys_path) != 0) return 1;
  before = lines;
  apply_fields();
  after = lines;
  log_lines = pending_log;
  lines.clear();
  pending_log.clear();
  return 0;
}

int config_undo(const std::vector<config_edit>& edits, std::vector<std::string>& missing) {
  if (config_read(config_sys_path) != 0) return 1;
  const std::vector<std::string> before = lines;
  config_reverse_edits(lines, edits, missing);
  if (lines == before) {
    lines.clear();
    return 0;
  }
  return config_write(config_sys_path, config_backup_path);
}
