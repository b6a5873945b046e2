// CONFIG.SYS editing: the file as a list of lines, edited in memory
// (config_edit.cpp) and written back beside the old file, which is kept as
// CONFIG.NST.
#include <os2.h>
#include <os2crt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "state/install_log.h"
#include "state/state.h"
#include "system/config_edit.h"
#include "system/entry_list.h"
#include "system/system.h"

namespace {

// The one edit of the process: the loaded lines and the log lines of the
// current edit, written once the new file is in place.
config_edit edit{{}, {}, {}, installer_expand_macros, entry_list::package_selected};

// Replacing CONFIG.SYS
//
// DosMove never replaces a file, and DosCopy does not promise to replace
// one in a single step, so the new file is written whole under a name of
// its own and only then moved into place:
//   1. the new lines go to CONFIG.new.XXXXXXXX, which is closed before
//      anything moves (XXXXXXXX: eight letters and digits nobody foresees);
//   2. the old backup is deleted and CONFIG.SYS moves to CONFIG.NST; where
//      that cannot be done, to CONFIG.old.XXXXXXXX, deleted at the end;
//   3. the new file moves to CONFIG.SYS.
// Invariant: CONFIG.SYS is there and whole at every moment but between
// steps 2 and 3, when the old file is whole under its backup or "old"
// name and the new one whole beside it; after a kill there, config_restore
// at start-up moves a whole copy back before anything reads CONFIG.SYS.
// CONFIG.SYS is never a file being written.
constexpr const char new_role[] = "new";
constexpr const char old_role[] = "old";
constexpr size_t random_letters = 8;  // what tempnam puts after the prefix

size_t leaf_start(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The folder of path, and the prefix of its temporary names: "CONFIG.new."
// beside C:\CONFIG.SYS.
std::string folder_of(const std::string& path) { return path.substr(0, leaf_start(path)); }
std::string temp_prefix(const std::string& path, const char* role) {
  std::string leaf = path.substr(leaf_start(path));
  size_t dot = leaf.rfind('.');
  return leaf.substr(0, dot) + "." + role + ".";
}

// Where an edit cut short by the older way of writing left its new file.
std::string older_scratch_name(const std::string& path) {
  std::string leaf = path.substr(leaf_start(path));
  return folder_of(path) + leaf.substr(0, leaf.rfind('.')) + ".$$$";
}

// The temporary files of that role beside path, by their full paths.
std::vector<std::string> temp_files(const std::string& path, const char* role) {
  std::vector<std::string> found;
  const std::string folder = folder_of(path), prefix = temp_prefix(path, role);
  crt::DIR* dir = crt::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  while (crt::dirent* e = crt::readdir(dir)) {
    const std::string name = e->d_name;
    if (!e->d_is_dir && name.size() == prefix.size() + random_letters &&
        ascii_equal_nocase(name.substr(0, prefix.size()), prefix))
      found.push_back(folder + name);
  }
  crt::closedir(dir);
  return found;
}

// A name of that role beside path that nothing has now, or empty.
std::string temp_name(const std::string& path, const char* role) {
  const std::string folder = folder_of(path), prefix = temp_prefix(path, role);
  char* name = crt::tempnam(folder.empty() ? "." : folder.c_str(), prefix.c_str());
  if (!name) return "";
  std::string taken = name;
  std::free(name);
  return taken;
}

// Creates a file of that role beside path, never over one that is there
// (exclusive create): its name, or empty.
std::string create_temp(const std::string& path, const char* role, crt::FILE*& out) {
  out = nullptr;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string name = temp_name(path, role);
    if (name.empty()) return "";
    out = crt::fopen(name.c_str(), "wbx");
    if (out) return name;
  }
  return "";
}

// A whole new file of that role beside path holding text: its name, or
// empty (and nothing left) when it could not be written completely.
std::string write_temp(const std::string& path, const char* role, const std::string& text) {
  crt::FILE* f = nullptr;
  std::string name = create_temp(path, role, f);
  if (name.empty()) return "";
  bool ok = crt::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (crt::fclose(f) != 0) ok = false;
  if (ok) return name;
  DosDelete(system_api_text(name.c_str()));
  return "";
}

bool move(const std::string& from, const char* to) {
  return DosMove(system_api_text(from.c_str()), system_api_text(to)) == NO_ERROR;
}

// At start-up, with CONFIG.SYS missing: the whole copies a cut-short
// replacement may have left, the best first. A file of the "new" role
// counts only here: CONFIG.SYS is missing only once it was closed.
const char* put_back(const char* path, const char* backup) {
  static char source[installer_path_capacity];
  auto took = [&](const std::string& from) {
    installer_copy_text(source, sizeof source, from.c_str());
    return source;
  };
  for (const std::string& old : temp_files(path, old_role))
    if (move(old, path)) return took(old);
  std::string text;
  if (backup && crt::exists(backup) && config_file_read(backup, text)) {
    std::string copy = write_temp(path, new_role, text);
    if (!copy.empty() && move(copy, path)) return took(backup);
  }
  for (const std::string& fresh : temp_files(path, new_role))
    if (move(fresh, path)) return took(fresh);
  const std::string older = older_scratch_name(path);
  if (crt::exists(older.c_str()) && move(older, path)) return took(older);
  return nullptr;
}

}  // namespace

const std::vector<std::string>& config_lines() { return edit.lines; }

bool config_file_read(const char* path, std::string& text) {
  text.clear();
  crt::FILE* f = crt::fopen(path, "rb");
  if (!f) return false;
  char chunk[8192];
  size_t got;
  bool ok = true;
  while (ok && (got = crt::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (text.size() + got > config_file_limit) ok = false;
    if (ok) text.append(chunk, got);
  }
  if (crt::ferror(f)) ok = false;
  crt::fclose(f);
  if (!ok) text.clear();
  return ok;
}

int config_read(const char* path) {
  edit.lines.clear();
  std::string text;
  if (!config_file_read(path, text) || !config_edit_read(edit, text)) {
    config_file_name[0] = '\0';
    return 1;
  }
  installer_copy_text(config_file_name, sizeof config_file_name, path);
  edit.file_name = config_file_name;
  return 0;
}

int config_write(const char* path, const char* backup) {
  const std::string fresh = write_temp(path, new_role, config_edit_text(edit));
  edit.lines.clear();
  if (fresh.empty()) return 1;
  std::string aside;  // where the old file went
  bool aside_is_backup = false;
  if (backup) {
    DosDelete(system_api_text(backup));  // a failure: no backup then
    aside_is_backup = move(path, backup);
    if (aside_is_backup) aside = backup;
  }
  if (aside.empty() && crt::exists(path)) {
    aside = temp_name(path, old_role);
    if (aside.empty() || !move(path, aside.c_str())) {
      DosDelete(system_api_text(fresh.c_str()));
      return 1;
    }
  }
  if (!move(fresh, path)) {
    if (!aside.empty()) move(aside, path);
    DosDelete(system_api_text(fresh.c_str()));
    return 1;
  }
  if (!aside.empty() && !aside_is_backup) DosDelete(system_api_text(aside.c_str()));
  return 0;
}

const char* config_restore() {
  const char* source = crt::exists(config_sys_path) ? nullptr : put_back(config_sys_path, config_backup_path);
  for (const char* role : {new_role, old_role})
    for (const std::string& left : temp_files(config_sys_path, role)) DosDelete(system_api_text(left.c_str()));
  return source;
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
