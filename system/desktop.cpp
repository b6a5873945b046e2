// Desktop objects of header fields 4 to 7: folders, program objects,
// shadows and objects of a named class, created through the Workplace Shell
// and logged as they are applied.
#include <os2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "state/install_log.h"
#include "state/install_log_tags.h"
#include "state/state.h"
#include "system/entry_list.h"
#include "system/system.h"

namespace {

// Setup strings grow as needed: a long icon path or setup text is never cut.
HOBJECT create(const char* class_name, const char* title, const std::string& setup, const char* location) {
  return WinCreateObject(system_api_text(class_name), system_api_text(title), system_api_text(setup.c_str()),
                         system_api_text(location), CO_UPDATEIFEXISTS);
}

bool empty(const char* text) { return !text || !*text; }

// One field's class: its items after the package number, the creation and
// the log line.
struct field_kind {
  size_t items;  // k, the package number included
  void (*apply)(const std::vector<std::string>& item);
};

// The entry's log line: the tag and the items after the package number.
std::string log_line_of(log_tag tag, const std::vector<std::string>& items) {
  std::string line = log_tag_text(tag);
  for (size_t i = 1; i < items.size(); ++i) line += "," + items[i];
  return line;
}

void log_applied(log_tag tag, const std::vector<std::string>& items) {
  install_log_line("%s", log_line_of(tag, items).c_str());
}

void apply_folder(const std::vector<std::string>& i) {
  wps_create_folder(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str(), i[5].c_str());
  log_applied(log_tag::wps_folder_add, i);
}

void apply_program(const std::vector<std::string>& i) {
  wps_create_program(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str(), i[5].c_str(), i[6].c_str());
  log_applied(log_tag::wps_program_add, i);
}

void apply_shadow(const std::vector<std::string>& i) {
  wps_create_shadow(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str());
  log_applied(log_tag::wps_shadow_add, i);
}

void apply_object(const std::vector<std::string>& i) {
  wps_create_object(i[1].c_str(), i[2].c_str(), i[3].c_str(), i[4].c_str(), i[5].c_str());
  log_applied(log_tag::wps_object_add, i);
}

// The field's entries of selected packages, expanded and split as the
// creation takes them; none for a field over the working copy's capacity.
std::vector<std::vector<std::string>> applied_entries(const std::string& field, size_t k) {
  std::vector<std::vector<std::string>> applied;
  if (field.empty()) return applied;
  const std::string text = installer_expand(field);
  // The field is split in a working copy of field_capacity bytes; a longer
  // one is not applied rather than cut inside an entry.
  if (text.size() >= entry_list::field_capacity) return applied;
  for (entry_list::entry& e : entry_list::split(text, k)) {
    e.items.resize(k);
    if (entry_list::package_selected(e.items[0])) applied.push_back(std::move(e.items));
  }
  return applied;
}

void create_field(const std::string& field, const field_kind& kind) {
  for (const std::vector<std::string>& items : applied_entries(field, kind.items)) kind.apply(items);
}

// One field for the preview: its log tag, class (or the item holding it),
// and the items of title, location and object id.
struct preview_kind {
  const std::string* field;
  size_t items;
  log_tag tag;
  const char* class_name;  // nullptr: the class is item 2
  size_t title, location, id;
};

}  // namespace

HOBJECT wps_create_folder(const char* title, const char* icon, const char* location, const char* id,
                          const char* setup) {
  std::string s;
  if (!empty(icon)) s += std::string("ICONFILE=") + icon;
  if (!empty(id)) s += std::string(";OBJECTID=") + id;
  if (!empty(setup)) s += std::string(";") + setup;
  return create("WPFolder", title, s, location);
}

HOBJECT wps_create_program(const char* title, const char* program, const char* icon, const char* location,
                           const char* id, const char* setup) {
  std::string s = std::string("EXENAME=") + (program ? program : "");
  if (!empty(icon)) s += std::string(";ICONFILE=") + icon;
  if (!empty(id)) s += std::string(";OBJECTID=") + id;
  if (!empty(setup)) s += std::string(";") + setup;
  return create("WPProgram", title, s, location);
}

HOBJECT wps_create_shadow(const char* title, const char* shadowed, const char* location, const char* id) {
  std::string s = std::string("SHADOWID=") + (shadowed ? shadowed : "");
  if (!empty(id)) s += std::string(";OBJECTID=") + id;
  s += ";";
  return create("WPShadow", title, s, location);
}

HOBJECT wps_create_object(const char* title, const char* class_name, const char* location, const char* id,
                          const char* setup) {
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

std::vector<desktop_change> desktop_preview() {
  const installer_header_record& h = installer_header;
  const preview_kind kinds[] = {
      {&h.folders, 6, log_tag::wps_folder_add, "WPFolder", 1, 3, 4},
      {&h.programs, 7, log_tag::wps_program_add, "WPProgram", 1, 4, 5},
      {&h.shadows, 5, log_tag::wps_shadow_add, "WPShadow", 1, 3, 4},
      {&h.objects, 6, log_tag::wps_object_add, nullptr, 1, 3, 4},
  };
  std::vector<desktop_change> changes;
  for (const preview_kind& kind : kinds) {
    for (const std::vector<std::string>& items : applied_entries(*kind.field, kind.items)) {
      desktop_change c;
      c.class_name = kind.class_name ? kind.class_name : items[2];
      c.title = items[kind.title];
      c.location = items[kind.location];
      c.object_id = items[kind.id];
      c.update =
          !c.class_name.empty() && !c.object_id.empty() && WinQueryObject(system_api_text(c.object_id.c_str())) != 0;
      c.log_line = log_line_of(kind.tag, items);
      changes.push_back(std::move(c));
    }
  }
  return changes;
}
