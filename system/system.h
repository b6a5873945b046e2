// System integration: CONFIG.SYS editing, desktop objects and the restart.
#pragma once

#include <os2.h>

#include <cstddef>
#include <string>
#include <vector>

#include "system/config_edit.h"

// The OS/2 API's string type from this code's texts, at the API calls
// (PCSZ is const unsigned char* in the IBM Toolkit, const char* in gcc's
// OS/2 headers).
inline PCSZ system_api_text(const char* text) { return reinterpret_cast<PCSZ>(text); }

// CONFIG.SYS editing

// Applies header fields 10, 8 and 9 (in that order) to the boot drive's
// CONFIG.SYS and keeps the previous file as CONFIG.NST. 0 when the new file
// is in place, 1 when CONFIG.SYS could not be read or written (it is then
// left as it was). The edit's log lines reach the install log only once the
// new file is in place.
int config_apply();

// The most of CONFIG.SYS that is read: a longer file is refused, not read.
inline constexpr size_t config_file_limit = 64 * 1024 * 1024;

// Reads the whole file at path into text: false when it cannot be opened
// (it is missing, or not a regular file), cannot be read, or is longer than
// config_file_limit.
bool config_file_read(const char* path, std::string& text);

// Loads path into the line list and sets config_file_name. 1 when the file
// cannot be opened or does not fit the list (a line over
// config_line_capacity characters, more than config_max_lines lines).
int config_read(const char* path);

// Writes the line list, CR LF after each line, to a new file beside path,
// moves the previous file to backup (when given and it can be; else aside
// under a name of its own, deleted after) and moves the new file to path.
// 1 when the new file could not be written completely or put in place;
// path then keeps its previous contents. Between the two moves path is
// missing; config_restore puts it back after a kill there.
int config_write(const char* path, const char* backup);

// At start-up, before anything reads CONFIG.SYS: when it is missing, puts a
// whole copy back (the old file that config_write moved aside, else a copy
// of the backup, else the new file left beside it) and returns the path it
// came from; nullptr when CONFIG.SYS is there or nothing could be put back.
// Then deletes the temporary files config_write leaves after a kill.
const char* config_restore();

// The edit operations on the loaded lines. Their log lines are kept with the
// edit and written by config_apply once the new file is in place. A change
// that would make a line longer than config_line_capacity or the list longer
// than config_max_lines is refused: nothing changes and nothing is logged.
void config_remove_line(const char* text);
void config_set_variable(const char* name, const char* value, int mode);
void config_add_to_path(const char* name, const char* directory);

// config_apply's edits on a copy: CONFIG.SYS as it is and as the install
// would leave it, and the log lines the install would write. Nothing is
// written. 1 when CONFIG.SYS cannot be read.
int config_preview(std::vector<std::string>& before, std::vector<std::string>& after,
                   std::vector<std::string>& log_lines);

// One CONFIG.SYS line of an install log section: <CFAddLine> (added) or
// <CFRemLine> (removed), with the line's text.
struct config_log_edit {
  bool added;
  std::string line;
  // For the statement a path entry changed (<CFPath>,file,name,dir): its
  // name and the directory the entry put in.
  std::string path_name = {};
  std::string path_dir = {};
};

// Undoes a section's edits (in log order) on lines, last edit first: an added
// line is taken out (its last exact occurrence, else one equal without regard
// to case), and the lines removed just before it are put back where it stood.
// An added line that is no longer there is listed in missing, and the lines
// it replaced are not put back (they are listed too); for a path entry's
// statement that changed since, only its directory is taken out of it, and
// it is missing only when the directory is not there either.
void config_reverse_edits(std::vector<std::string>& lines, const std::vector<config_log_edit>& edits,
                          std::vector<std::string>& missing);

// Reads CONFIG.SYS, undoes edits and writes it back as config_apply does
// (the previous file becomes CONFIG.NST). Nothing is written when nothing
// changes. 0, or 1 when CONFIG.SYS could not be read or written.
int config_undo(const std::vector<config_log_edit>& edits, std::vector<std::string>& missing);

// The loaded lines (for inspection).
const std::vector<std::string>& config_lines();

// Desktop objects

// Creates the objects of header fields 4 to 7 for the selected packages and
// logs each applied entry, whatever the creation returned.
void desktop_create_objects();

// What desktop_create_objects would do, without doing it: one change per
// applied entry, in creation order.
struct desktop_change {
  std::string class_name;  // empty: the entry creates nothing
  std::string title;
  std::string location;
  std::string object_id;
  bool update = false;  // an object with this id exists and would be updated
  std::string log_line;
};
std::vector<desktop_change> desktop_preview();

// Setup-string builders, each followed by WinCreateObject(..., CO_UPDATEIFEXISTS).
HOBJECT wps_create_folder(const char* title, const char* icon, const char* location, const char* id, const char* setup);
HOBJECT wps_create_program(const char* title, const char* program, const char* icon, const char* location,
                           const char* id, const char* setup);
HOBJECT wps_create_shadow(const char* title, const char* shadowed, const char* location, const char* id);
HOBJECT wps_create_object(const char* title, const char* class_name, const char* location, const char* id,
                          const char* setup);

// Restart

// Closes the install log, then asks the DOS device for a restart. Returns
// the error of opening the device, or (when the restart did not happen) the
// result of closing it.
APIRET installer_reboot();
