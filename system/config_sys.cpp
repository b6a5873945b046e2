// CONFIG.SYS editing: the file as a list of lines, edited in memory
// (config_edit.cpp) and written back beside the old file, which is kept as
// CONFIG.NST.
#include <os2.h>
#include <os2crt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/install_log.h"
#include "installer/installer.h"
#include "system/config_edit.h"
#include "system/entry_list.h"
#include "system/system.h"

namespace {

// The one edit of the process: the loaded lines and the log lines of the
// current edit, written once the new file is in place.
config_edit edit{{}, {}, {}, installer_expand_macros, entry_list::package_selected};

// Name of the file written beside path before it is moved into place.
std::string scratch_name(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  size_t dot = path.rfind('.');
  std::string base =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? path.substr(0, dot) : path;
  return base + ".$$$";
}

bool write_lines(const std::string& path) {
  crt::FILE* f = crt::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (const std::string& line : edit.lines) {
    if (crt::fwrite(line.data(), 1, line.size(), f) != line.size() || crt::fwrite("\r\n", 1, 2, f) != 2) {
      ok = false;
      break;
    }
  }
  if (crt::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

const std::vector<std::string>& config_lines() { return edit.lines; }

int config_read(const char* path) {
  edit.lines.clear();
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

  if (!config_edit_read(edit, text)) {
    config_file_name[0] = '\0';
    return 1;
  }
  installer_copy_text(config_file_name, sizeof config_file_name, path);
  edit.file_name = config_file_name;
  return 0;
}

// The new lines go to CONFIG.$$$ first; the previous file is then copied
// to the backup, and the new one then replaces CONFIG.SYS in one step: at
// every moment CONFIG.SYS is there and whole, old or new.
int config_write(const char* path, const char* backup) {
  std::string scratch = scratch_name(path);
  bool written = write_lines(scratch);
  edit.lines.clear();
  if (written && backup) DosCopy(system_api_text(path), system_api_text(backup), DCPY_EXISTING);  // no backup then
  if (written && DosCopy(system_api_text(scratch.c_str()), system_api_text(path), DCPY_EXISTING) == NO_ERROR) {
    DosDelete(system_api_text(scratch.c_str()));
    return 0;
  }
  DosDelete(system_api_text(scratch.c_str()));
  return 1;
}

const char* config_restore() {
  if (crt::exists(config_sys_path)) return nullptr;
  if (crt::exists(config_backup_path) &&
      DosCopy(system_api_text(config_backup_path), system_api_text(config_sys_path), 0) == NO_ERROR)
    return config_backup_path;
  static char scratch[installer_path_capacity];
  installer_copy_text(scratch, sizeof scratch, scratch_name(config_sys_path).c_str());
  if (crt::exists(scratch) && DosMove(system_api_text(scratch), system_api_text(config_sys_path)) == NO_ERROR)
    return scratch;
  return nullptr;
}

void config_remove_line(const char* text) { config_edit_remove_line(edit, text); }

void config_set_variable(const char* name, const char* raw_value, int mode) {
  config_edit_set_variable(edit, name, raw_value, mode);
}

void config_add_to_path(const char* name, const char* raw_directory) {
  config_edit_add_to_path(edit, name, raw_directory);
}

int config_apply() {
  edit.log.clear();
  if (config_read(config_sys_path) != 0) return 1;
  config_edit_fields(edit, installer_header.config_lines, installer_header.config_variables,
                     installer_header.config_paths);
  int result = config_write(config_sys_path, config_backup_path);
  if (result == 0)
    for (const std::string& line : edit.log) install_log_line("%s", line.c_str());
  edit.log.clear();
  return result;
}

int config_preview(std::vector<std::string>& before, std::vector<std::string>& after,
                   std::vector<std::string>& log_lines) {
  edit.log.clear();
  if (config_read(config_sys_path) != 0) return 1;
  before = edit.lines;
  config_edit_fields(edit, installer_header.config_lines, installer_header.config_variables,
                     installer_header.config_paths);
  after = edit.lines;
  log_lines = edit.log;
  edit.lines.clear();
  edit.log.clear();
  return 0;
}

int config_undo(const std::vector<config_log_edit>& edits, std::vector<std::string>& missing) {
  if (config_read(config_sys_path) != 0) return 1;
  const std::vector<std::string> before = edit.lines;
  config_reverse_edits(edit.lines, edits, missing);
  if (edit.lines == before) {
    edit.lines.clear();
    return 0;
  }
  return config_write(config_sys_path, config_backup_path);
}
