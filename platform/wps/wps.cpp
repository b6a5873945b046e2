// The Workplace Shell's object creation, kept in a text file of the boot
// drive that a person can read:
//
//   object 131329
//     class: WPFolder
//     title: My App
//     location: <WP_DESKTOP>
//     id: <MYAPP_FOLDER>
//     setup: ;OBJECTID=<MYAPP_FOLDER>
//     key: OBJECTID=<MYAPP_FOLDER>
//
// Values run to the line end; CR, LF and "%" in them are written as %0D,
// %0A and %25. The file is read on every call, so objects made by an
// earlier process are seen by the next one.
#include <os2.h>
#include <os2crt.h>
#include <os2wps.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../dos/state.h"
#include "wps_objects.h"

namespace wps {
namespace {

// Held by the public functions for a whole read, change and write of the objects file, so that two
// threads cannot overwrite each other's changes. The helpers in this namespace do not take it:
// create, read_objects and write_objects expect the caller to hold it. It is not recursive, so
// list_objects and objects_in must not be called with it held.
std::mutex shell_lock;

// Pairs a folder's object id with the fixed handle that WinQueryObject returns for it.
struct builtin_folder {
  const char* id;
  HOBJECT handle;
};

// Folders every desktop has; they are not kept in the file.
constexpr builtin_folder builtin_folders[] = {
    {"<WP_DESKTOP>", 0x20001}, {"<WP_OS2SYS>", 0x20002}, {"<WP_CONFIG>", 0x20003},  {"<WP_PROMPTS>", 0x20004},
    {"<WP_TOOLS>", 0x20005},   {"<WP_GAMES>", 0x20006},  {"<WP_START>", 0x20007},   {"<WP_INFO>", 0x20008},
    {"<WP_DRIVES>", 0x20009},  {"<WP_TEMPS>", 0x2000A},  {"<WP_NOWHERE>", 0x2000B}, {"<WP_PROGRAMSFOLDER>", 0x2000C},
};
// Lies above the built-in handles, which end at 0x2000C, so a stored object cannot be given the
// handle of a built-in folder.
constexpr HOBJECT first_object_handle = 0x20100;

// A class listed here can serve as a location for other objects, and destroying such an object
// takes its contents along. Class names are compared with case, unlike object ids.
constexpr const char* folder_classes[] = {"WPFolder", "WPStartup", "WPUrlFolder"};
constexpr const char* other_classes[] = {"WPProgram", "WPShadow", "WPUrl", "WPDataFile", "WPProgramFile"};

// The casts to unsigned char matter: toupper is undefined for the negative values a plain char may
// hold.
bool same_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Escaping "%" itself keeps the coding reversible: a title holding the literal text "%0D" is
// stored as "%250D" and is read back as those same characters, not as a carriage return.
std::string escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '%')
      out += "%25";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::string unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Two characters must follow the "%"; a "%" nearer the end is copied as it stands.
    if (value[i] == '%' && i + 2 < value.size()) {
      std::string code = value.substr(i + 1, 2);
      if (code == "25")
        out += '%';
      else if (code == "0D")
        out += '\r';
      else if (code == "0A")
        out += '\n';
      else {
        // An unknown code such as "%41" is left alone: only the "%" is copied here, and the loop
        // then goes on with the "4".
        out += value[i];
        continue;
      }
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

ULONG boot_drive_number() {
  ULONG drive = 3;
  if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive) != 0) drive = 3;
  return drive;
}

std::string drive_path(const char* rest) {
  // "@" is the character before "A", so drive 1 gives "A" and drive 3 gives "C:".
  return std::string(1, static_cast<char>('@' + boot_drive_number())) + ":" + rest;
}

// Setup string: "KEY=value" pairs separated by ";"; empty pairs are passed
// over. False for a pair without "=" or without a key.
bool parse_setup(const std::string& setup, std::vector<std::pair<std::string, std::string>>& keys) {
  size_t start = 0;
  // The bound includes setup.size(), where the final pass sees an empty pair. With ";OBJECTID=<A>"
  // the first pair is empty and skipped, and the second runs to the end of the string.
  while (start <= setup.size()) {
    size_t end = setup.find(';', start);
    if (end == std::string::npos) end = setup.size();
    std::string pair = setup.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    // Key names are put in upper case here, and key_of, set_key and object::key rely on that. Only
    // the first "=" separates, so "A=b=c" gives key A with value "b=c". Duplicates are kept in
    // order.
    keys.emplace_back(upper(pair.substr(0, eq)), pair.substr(eq + 1));
  }
  return true;
}

// Replaces the value in place, so each name occurs once and the last of several duplicates wins,
// as in key_of. The name must already be in upper case.
void set_key(object& o, const std::string& name, const std::string& value) {
  for (auto& key : o.keys)
    if (key.first == name) {
      key.second = value;
      return;
    }
  o.keys.emplace_back(name, value);
}

// The most of the desktop file that is read: a longer one is refused.
constexpr size_t objects_file_limit = 64 * 1024 * 1024;

// Said once a process on the standard error: the shell then makes, changes
// and destroys nothing, and the file stays as it is.
void say_unreadable(const std::string& path) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    std::fprintf(stderr,
                 "desktop: %s is not a regular file of at most 64 MB; no object is made, changed or destroyed\n",
                 path.c_str());
}

// The objects of the desktop file (none without one); false when it is
// there but cannot be read whole: not a regular file, or too long.
bool read_objects(std::vector<object>& objects) {
  objects.clear();
  const std::string path = objects_file();
  std::FILE* f = crt::fopen(path.c_str(), "rb");
  if (!f) {
    if (!crt::exists(path.c_str())) return true;
    say_unreadable(path);
    return false;
  }
  std::string text;
  char chunk[8192];
  size_t got;
  bool whole = true;
  while (whole && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    whole = text.size() + got <= objects_file_limit;
    if (whole) text.append(chunk, got);
  }
  whole = whole && !std::ferror(f);
  std::fclose(f);
  if (!whole) {
    say_unreadable(path);
    return false;
  }
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("object ", 0) == 0) {
      objects.emplace_back();
      objects.back().handle = static_cast<HOBJECT>(std::strtoul(line.c_str() + 7, nullptr, 10));
      continue;
    }
    if (objects.empty() || line.rfind("  ", 0) != 0) continue;
    size_t colon = line.find(": ", 2);
    if (colon == std::string::npos) continue;
    std::string field = line.substr(2, colon - 2);
    std::string value = unescape(line.substr(colon + 2));
    object& o = objects.back();
    if (field == "class")
      o.class_name = value;
    else if (field == "title")
      o.title = value;
    else if (field == "location")
      o.location = value;
    else if (field == "id")
      o.object_id = value;
    else if (field == "setup")
      o.setup = value;
    else if (field == "key") {
      size_t eq = value.find('=');
      if (eq != std::string::npos) o.keys.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    }
  }
  return true;
}

// The new desktop file is written whole under a name of its own beside the
// old one ("DESKTOP." and eight letters and digits) and moved over it in one
// step: the file is the old objects or the new ones at every moment. What a
// kill left of an earlier write goes first.
constexpr const char scratch_prefix[] = "DESKTOP.";
constexpr size_t scratch_letters = 8;

void clear_scratch_files(const std::string& folder) {
  crt::DIR* dir = crt::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> left;
  while (crt::dirent* e = crt::readdir(dir)) {
    const std::string name = e->d_name;
    const size_t prefix = std::strlen(scratch_prefix);
    if (!e->d_is_dir && name.size() == prefix + scratch_letters && same_nocase(name.substr(0, prefix), scratch_prefix))
      left.push_back(folder + "\\" + name);
  }
  crt::closedir(dir);
  for (const std::string& name : left) crt::remove(name.c_str());
}

bool write_objects(const std::vector<object>& objects) {
  const std::string folder = drive_path("\\OS2");
  crt::mkdir(folder.c_str());
  clear_scratch_files(folder);
  std::string path = objects_file();
  // A desktop without objects of its own has no file, as a fresh machine.
  if (objects.empty()) return crt::remove(path.c_str()) == 0 || !crt::exists(path.c_str());
  std::string text = "; Workplace Shell objects of this machine, in creation order.\n";
  for (const object& o : objects) {
    text += "object " + std::to_string(o.handle) + "\n";
    text += "  class: " + escape(o.class_name) + "\n";
    text += "  title: " + escape(o.title) + "\n";
    text += "  location: " + escape(o.location) + "\n";
    text += "  id: " + escape(o.object_id) + "\n";
    text += "  setup: " + escape(o.setup) + "\n";
    for (const auto& key : o.keys) text += "  key: " + escape(key.first + "=" + key.second) + "\n";
    text += "\n";
  }
  char* name = crt::tempnam(folder.c_str(), scratch_prefix);
  if (!name) return false;
  const std::string scratch = name;
  std::free(name);
  std::FILE* f = crt::fopen(scratch.c_str(), "wbx");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0) ok = false;
  if (ok && os2cp::replace_file(scratch.c_str(), path.c_str()) == NO_ERROR) return true;
  crt::remove(scratch.c_str());
  return false;
}

const builtin_folder* find_builtin(const std::string& id) {
  for (const builtin_folder& folder : builtin_folders)
    if (same_nocase(id, folder.id)) return &folder;
  return nullptr;
}

object* find_object(std::vector<object>& objects, const std::string& id) {
  // Objects without an id are stored with an empty one; without this test an empty id would match
  // the first of them.
  if (id.empty()) return nullptr;
  for (object& o : objects)
    if (same_nocase(o.object_id, id)) return &o;
  return nullptr;
}

// A folder: a built-in one, a folder object by its id, or a directory.
bool known_location(std::vector<object>& objects, const std::string& location) {
  if (location.empty()) return false;
  if (find_builtin(location)) return true;
  if (location.front() == '<') {
    object* o = find_object(objects, location);
    return o && folder_class(o->class_name);
  }
  long attributes = crt::query_attributes(location.c_str());
  return attributes >= 0 && (attributes & FILE_DIRECTORY) != 0;
}

// What a shadow stands for: an object by its id, or a file or directory.
bool known_target(std::vector<object>& objects, const std::string& target) {
  if (target.empty()) return false;
  if (target.front() == '<') return find_builtin(target) || find_object(objects, target);
  return crt::query_attributes(target.c_str()) >= 0;
}

std::string key_of(const std::vector<std::pair<std::string, std::string>>& keys, const char* name) {
  std::string value;
  for (const auto& key : keys)
    if (key.first == name) value = key.second;
  return value;
}

// One above the highest handle in use: with 131328 and 131330 stored the result is 131331, and the
// gap is not filled. With no objects it is first_object_handle.
HOBJECT next_handle(const std::vector<object>& objects) {
  HOBJECT handle = first_object_handle;
  for (const object& o : objects)
    if (o.handle >= handle) handle = o.handle + 1;
  return handle;
}

HOBJECT create(const std::string& class_name, const std::string& title, const std::string& setup,
               const std::string& location, ULONG flags) {
  if (!known_class(class_name) || flags > CO_UPDATEIFEXISTS) return 0;
  std::vector<std::pair<std::string, std::string>> keys;
  if (!parse_setup(setup, keys)) return 0;
  std::string id = key_of(keys, "OBJECTID");
  if (!id.empty() && (id.size() < 3 || id.front() != '<' || id.back() != '>')) return 0;

  std::vector<object> objects;
  if (!read_objects(objects) || !known_location(objects, location)) return 0;
  if (class_name == "WPShadow" && !known_target(objects, key_of(keys, "SHADOWID"))) return 0;
  if (!id.empty() && find_builtin(id)) return 0;

  object* existing = find_object(objects, id);
  if (existing && flags == CO_FAILIFEXISTS) return 0;
  if (existing && flags == CO_UPDATEIFEXISTS) {
    if (!title.empty()) existing->title = title;
    existing->setup = setup;
    for (const auto& key : keys) set_key(*existing, key.first, key.second);
    HOBJECT handle = existing->handle;
    return write_objects(objects) ? handle : 0;
  }
  object o;
  o.handle = next_handle(objects);
  if (existing) objects.erase(objects.begin() + (existing - objects.data()));
  o.class_name = class_name;
  o.title = title;
  o.location = location;
  o.object_id = id;
  o.setup = setup;
  for (const auto& key : keys) set_key(o, key.first, key.second);
  objects.push_back(o);
  return write_objects(objects) ? o.handle : 0;
}

}  // namespace

// The name may be given in any case. A missing key and a key with an empty value both give "".
std::string object::key(const std::string& name) const {
  std::string wanted = upper(name);
  for (const auto& k : keys)
    if (k.first == wanted) return k.second;
  return "";
}

std::string objects_file() { return drive_path("\\OS2\\DESKTOP.OBJ"); }

bool folder_class(const std::string& class_name) {
  for (const char* name : folder_classes)
    if (class_name == name) return true;
  return false;
}

bool known_class(const std::string& class_name) {
  if (folder_class(class_name)) return true;
  for (const char* name : other_classes)
    if (class_name == name) return true;
  return false;
}

std::vector<object> list_objects() {
  std::lock_guard<std::mutex> hold(shell_lock);
  std::vector<object> objects;
  read_objects(objects);
  return objects;
}

// Finds only direct contents, in file order; what lies in folders further down is not included.
std::vector<object> objects_in(const std::string& location) {
  std::vector<object> found;
  for (object& o : list_objects())
    if (same_nocase(o.location, location)) found.push_back(std::move(o));
  return found;
}

}  // namespace wps

// A null title or setup counts as empty; a null class or location fails with 0.
HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation, ULONG ulFlags) {
  if (!pszClassName || !pszLocation) return 0;
  std::lock_guard<std::mutex> hold(wps::shell_lock);
  return wps::create(pszClassName, pszTitle ? pszTitle : "", pszSetupString ? pszSetupString : "", pszLocation,
                     ulFlags);
}

HOBJECT WinQueryObject(PCSZ pszObjectID) {
  if (!pszObjectID || !*pszObjectID) return 0;
  std::lock_guard<std::mutex> hold(wps::shell_lock);
  if (const wps::builtin_folder* folder = wps::find_builtin(pszObjectID)) return folder->handle;
  std::vector<wps::object> objects;
  if (!wps::read_objects(objects)) return 0;
  const wps::object* o = wps::find_object(objects, pszObjectID);
  return o ? o->handle : 0;
}

BOOL WinDestroyObject(HOBJECT hObject) {
  std::lock_guard<std::mutex> hold(wps::shell_lock);
  std::vector<wps::object> objects;
  if (!wps::read_objects(objects)) return FALSE;
  auto held = [&](HOBJECT handle) {
    for (const wps::object& o : objects)
      if (o.handle == handle) return true;
    return false;
  };
  if (hObject == 0 || !held(hObject)) return FALSE;
  // The object, then whatever lies in a folder that goes, to any depth.
  std::vector<HOBJECT> doomed = {hObject};
  for (size_t i = 0; i < doomed.size(); ++i) {
    std::string id;
    for (const wps::object& o : objects)
      if (o.handle == doomed[i] && wps::folder_class(o.class_name)) id = o.object_id;
    if (id.empty()) continue;
    for (const wps::object& o : objects)
      if (wps::same_nocase(o.location, id)) doomed.push_back(o.handle);
  }
  std::vector<wps::object> kept;
  for (wps::object& o : objects)
    if (std::find(doomed.begin(), doomed.end(), o.handle) == doomed.end()) kept.push_back(std::move(o));
  return wps::write_objects(kept) ? TRUE : FALSE;
}
