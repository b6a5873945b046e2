// Read access to the Workplace Shell's objects, for the platform's display.
#pragma once

#include <os2def.h>

#include <string>
#include <utility>
#include <vector>

namespace wps {

struct object {
  HOBJECT handle = 0;
  std::string class_name;
  std::string title;
  std::string location;   // object id of the folder that holds it
  std::string object_id;  // "" for none
  std::string setup;      // the setup string as last given
  // The setup string's keys (upper case) and values, in first-given order;
  // an update replaces a key's value and adds new keys.
  std::vector<std::pair<std::string, std::string>> keys;

  // Value of a key ("" when absent).
  std::string key(const std::string& name) const;
};

// Every object of the emulated machine's desktop, in creation order (the
// built-in folders are not listed).
std::vector<object> list_objects();

// Objects whose location is the given object id.
std::vector<object> objects_in(const std::string& location);

// OS/2 path of the file that keeps the objects on the boot drive.
std::string objects_file();

// Classes that WinCreateObject accepts, and those whose objects are folders.
bool known_class(const std::string& class_name);
bool folder_class(const std::string& class_name);

}  // namespace wps
