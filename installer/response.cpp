// Response files: the answers of an unattended run, one KEY = VALUE a line.
//
//   # comment (also ";")
//   Packages  = 1, Documentation      numbers or names, "," between them
//   Path      = D:\APPS\SKYLINE        macros allowed; a full path
//   UserPath  = C:\HOME                %USERPATH% and USERDIR
//   Objects   = yes | no               the desktop-objects question
//   ConfigSys = yes | no               the CONFIG.SYS question
//   Overwrite = yes | no | all | cancel   every newer-file question
//   RemoveOnFailure  = yes | no        the question after a failed install
//   ConfirmUninstall = yes | no        /U's confirmation
//
// Keys and answers are not case-sensitive. Every line is checked against the
// loaded header before anything is done; the first fault refuses the file.

#include <os2.h>
#include <os2crt.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "installer/installer.h"

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// "yes"/"no" as 1/0; -1 for anything else.
int yes_no(const std::string& value) {
  const std::string v = ascii_upper(value);
  if (v == "YES") return 1;
  if (v == "NO") return 0;
  return -1;
}

int overwrite_answer(const std::string& value) {
  const std::string v = ascii_upper(value);
  if (v == "YES") return ask_yes;
  if (v == "NO") return ask_no;
  if (v == "ALL") return ask_all;
  if (v == "CANCEL") return ask_cancel;
  return -1;
}

// Package n of the header by its number or name; 0 when there is none.
int find_package(const std::string& item) {
  const int count = installer_header.archive_count;
  bool digits = !item.empty();
  for (char c : item) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) {
    const long n = item.size() <= 3 ? std::strtol(item.c_str(), nullptr, 10) : 0;
    return n >= 1 && n < count && n <= installer_package_slots ? static_cast<int>(n) : 0;
  }
  for (int n = 1; n < count && n <= installer_package_slots; ++n)
    if (n < installer_header.package_name_count && ascii_upper(installer_header.package_names[n]) == ascii_upper(item))
      return n;
  return 0;
}

// A full OS/2 path the installer can hold: a drive letter, ":\", no
// character OS/2 refuses in a name, room for the terminator.
bool valid_path(const std::string& path, std::string& why) {
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\') {
    why = "is not a full path such as D:\\APPS\\TOOL";
    return false;
  }
  if (path.size() >= static_cast<size_t>(installer_path_capacity)) {
    why = "is longer than " + std::to_string(installer_path_capacity - 1) + " characters";
    return false;
  }
  for (size_t i = 2; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 32 || std::strchr("<>|\"*?:/", c)) {
      why = std::string("holds the character \"") + static_cast<char>(c) + "\", which a path cannot";
      return false;
    }
  }
  if (path.find("\\\\") != std::string::npos) {
    why = "holds an empty directory name";
    return false;
  }
  return true;
}

}  // namespace

int installer_parse_response(const std::string& file, const std::string& text, installer_response& out,
                             std::string& error) {
  out = installer_response{};
  out.file = file;
  bool seen[9] = {};
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    auto fail = [&](const std::string& message) {
      error = file + ":" + std::to_string(number) + ": " + message;
      return 1;
    };
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected KEY = VALUE");
    const std::string key = ascii_upper(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));
    static const char* const keys[9] = {"PACKAGES",  "PATH",      "USERPATH",        "OBJECTS",
                                        "CONFIGSYS", "OVERWRITE", "REMOVEONFAILURE", "CONFIRMUNINSTALL",
                                        nullptr};
    int k = 0;
    while (keys[k] && key != keys[k]) ++k;
    if (!keys[k]) return fail("unknown key \"" + trim(line.substr(0, eq)) + "\"");
    if (seen[k]) return fail("key " + trim(line.substr(0, eq)) + " given twice");
    seen[k] = true;

    if (key == "PACKAGES") {
      out.has_packages = true;
      size_t from = 0;
      while (from <= value.size()) {
        size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        const std::string item = trim(value.substr(from, comma - from));
        from = comma + 1;
        const int n = find_package(item);
        if (n == 0) return fail("unknown package \"" + item + "\"");
        out.packages[n - 1] = true;
      }
    } else if (key == "PATH" || key == "USERPATH") {
      const std::string path = installer_expand(value);
      std::string why;
      if (!valid_path(path, why)) return fail("path \"" + path + "\" " + why);
      (key == "PATH" ? out.has_path : out.has_user_path) = true;
      (key == "PATH" ? out.path : out.user_path) = path;
    } else if (key == "OVERWRITE") {
      out.overwrite = overwrite_answer(value);
      if (out.overwrite < 0) return fail("Overwrite is yes, no, all or cancel, not \"" + value + "\"");
    } else {
      const int answer = yes_no(value);
      if (answer < 0) return fail(trim(line.substr(0, eq)) + " is yes or no, not \"" + value + "\"");
      (key == "OBJECTS"           ? out.objects
       : key == "CONFIGSYS"       ? out.config
       : key == "REMOVEONFAILURE" ? out.remove_on_failure
                                  : out.confirm_uninstall) = answer;
    }
  }
  return 0;
}

int installer_read_response(const char* file, std::string& text, std::string& error) {
  std::FILE* f = crt::fopen_named(file, "rb");
  if (!f) {
    error = std::string(file) + ": the response file cannot be read";
    return 1;
  }
  text.clear();
  char chunk[4096];
  size_t got;
  while ((got = crt::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20)) text.append(chunk, got);
  crt::fclose(f);
  return 0;
}

void installer_apply_response(const installer_response* response, bool all) {
  const bool choose = response && response->has_packages;
  for (int n = 1; n <= installer_package_slots; ++n)
    selected[n - 1] = (choose ? response->packages[n - 1] : all && n < installer_header.archive_count) ? 1 : 0;
  any_selected = 0;
  for (int n = 1; n <= installer_package_slots; ++n)
    if (selected[n - 1] != 0) any_selected = 1;
  if (response && response->has_path)
    installer_copy_text(install_path, installer_path_capacity, response->path.c_str());
  if (response && response->has_user_path)
    installer_copy_text(user_path, installer_path_capacity, response->user_path.c_str());
}
