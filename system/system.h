// System integration: CONFIG.SYS editing, desktop objects and the restart.
#pragma once

#include <os2.h>

#include <string>
#include <vector>

#include "system/config_edit.h"

// CONFIG.SYS editing

// Applies header fields 10, 8 and 9 (in that order) to the boot drive's
// CONFIG.SYS and keeps the previous file as CONFIG.NST. 0 when the new file
// is in place, 1 when CONFIG.SYS could not be read or written (it is then
// left as it was). The edit's log lines reach the install log only once the
// new file is in place.
int config_apply();

// Loads path into the line list and sets config_file_name. 1 when the file
// cannot be opened or does not fit the list (a line over
// config_line_capacity characters, more than config_max_lines lines).
int config_read(const char* path);

// Writes the line list, CR LF after each line, beside path and moves it into
// place; the previous file becomes backup (none: it is replaced). 1 when the
// new file could not be written completely or moved into place; path then
// keeps its previous contents.
int config_write(const char* path, const char* backup);

// The edit operations on the loaded lines. Their log lines are kept with the
// edit and written by config_apply once the new file is in place. A change
// that would make a line longer than config_line_capacity or the list longer
// than config_max_lines is refused: nothing changes and nothing is logged.
void config_remove_line(const char* text);
void config_set_variable(const char* name, const char* value, int mode);
void config_add_to_path(const char* name, const char* directory);

// The loaded lines (for inspection).
const std::vector<std::string>& config_lines();


// Desktop objects

// Creates the objects of header fields 4 to 7 for the selected packages and
// logs each applied entry, whatever the creation returned.
void desktop_create_objects();

// Setup-string builders, each followed by WinCreateObject(..., CO_UPDATEIFEXISTS).
HOBJECT wps_create_folder(const char* title, const char* icon, const char* location,
                          const char* id, const char* setup);
HOBJECT wps_create_program(const char* title, const char* program, const char* icon,
                           const char* location, const char* id, const char* setup);
HOBJECT wps_create_shadow(const char* title, const char* shadowed, const char* location,
                          const char* id);
HOBJECT wps_create_object(const char* title, const char* class_name, const char* location,
                          const char* id, const char* setup);

// Restart

// Closes the install log, then asks the DOS device for a restart. Returns
// the error of opening the device, or (when the restart did not happen) the
// result of closing it.
APIRET installer_reboot();
