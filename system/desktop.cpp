// Desktop objects of header fields 4 to 7: folders, program objects,
// shadows and objects of a named class, created through the Workplace Shell
// and logged as they are applied.
#include <os2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "installer/install_log.h"
#include "installer/installer.h"
#include "system/entry_list.h"
#include "system/system.h"

namespace {

// Setup strings grow as needed: a long icon path or setup text is never cut.
HOBJECT create(const char* class_name, const char* title, const std::string& setup,
               const char* location) {
  return WinCreateObject(class_name, title, setup.c_str(), location, CO_UPDATEIFEXISTS);
}

bool empty(const char* text) { return !text || !*text; }

// One field's class: its items after the package number, the creation and
// the log line.
struct field_kind {
  size_t items;  // k, the package number included
  void (*apply)(const std::vector<std::string>& item);
};

void apply_folder(const std::vector<std::string>& i) {
  wps_create_folder(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str(), i[5].c_str());
  install_log_line("<WPSFolderAdd>,%s,%s,%s,%s,%s", i[1].c_str(), i[2].c_str(), i[3].c_str(),
                   i[4].c_str(), i[5].c_str());
}

void apply_program(const std::vector<std::string>& i) {
  wps_create_program(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str(), i[5].c_str(),
                     i[6].c_str());
  install_log_line("<WPSProgramAdd>,%s,%s,%s,%s,%s,%s", i[1].c_str(), i[2].c_str(), i[3].c_str(),
                   i[4].c_str(), i[5].c_str(), i[6].c_str());
}

void apply_shadow(const std::vector<std::string>& i) {
  wps_create_shadow(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str());
  install_log_line("<WPSShadowAdd>,%s,%s,%s,%s", i[1].c_str(), i[2].c_str(), i[3].c_str(),
                   i[4].c_str());
}

void apply_object(const std::vector<std::string>& i) {
  wps_create_object(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str(), i[5].c_str());
  install_log_line("<WPSObjectAdd>,%s,%s,%s,%s,%s", i[1].c_str(), i[2].c_str(), i[3].c_str(),
                   i[4].c_str(), i[5].c_str());
}

void create_field(const std::string& field, const field_kind& kind) {
  if (field.empty()) return;
  char* expanded = installer_expand_macros(field.c_str());
  std::string text = expanded ? expanded : field;
  std::free(expanded);
  // The field is split in a working copy of field_capacity bytes; a longer
  // one is not applied rather than cut inside an entry.
  if (text.size() >= entry_list::field_capacity) return;
  for (entry_list::entry& e : entry_list::split(text, kind.items)) {
    e.items.resize(kind.items);
    if (entry_list::package_selected(e.items[0])) kind.apply(e.items);
  }
}

}  // namespace

HOBJECT wps_create_folder(const char* title, const char* icon, const char* location,
                          const char* id, const char* setup) {
  std::string s;
  if (!empty(icon)) s += std::string("ICONFILE=") + icon;
  if (!empty(id)) s += std::string(";OBJECTID=") + id;
  if (!empty(setup)) s += std::string(";") + setup;
  return create("WPFolder", title, s, location);
}

HOBJECT wps_create_program(const char* title, const char* program, const char* icon,
                           const char* location, const char* id, const char* setup) {
  std::string s = std::string("EXENAME=") + (program ? program : "");
  if (!empty(icon)) s += std::string(";ICONFILE=") + icon;
  if (!empty(id)) s += std::string(";OBJECTID=") + id;
  if (!empty(setup)) s += std::string(";") + setup;
  return create("WPProgram", title, s, location);
}

HOBJECT wps_create_shadow(const char* title, const char* shadowed, const char* location,
                          const char* id) {
  std::string s = std::string("SHADOWID=") + (shadowed ? shadowed : "");
  if (!empty(id)) s += std::string(";OBJECTID=") + id;
  s += ";";
  return create("WPShadow", title, s, location);
}

HOBJECT wps_create_object(const char* title, const char* class_name, const char* location,
                          const char* id, const char* setup) {
  if (empty(class_name)) return 0;
  std::string s;
  if (!empty(id)) s.append("OBJECTID=").append(id);
  if (!empty(setup)) {
    if (!empty(id)) s += ';';
    s += setup;
  }
  return create(class_name, title, s, location);
}

void desktop_create_objects() {
  create_field(installer_header.folders, {6, apply_folder});
  create_field(installer_header.programs, {7, apply_program});
  create_field(installer_header.shadows, {5, apply_shadow});
  create_field(installer_header.objects, {6, apply_object});
}
