// The install log: one section per install run, appended to the boot
// drive's \OS2\INSTALL\QKINST.LOG; every line ends with CR LF. Its writers
// are the install worker, the extraction's file record, the desktop objects,
// the CONFIG.SYS edit and the uninstall; what a failed write means is theirs
// to decide (installer_log_lost for the install run).
#pragma once

#include <os2def.h>

#include <cstdio>

// The log of the current install run: open from install_log_open until
// install_log_close (or the end of the process); nullptr otherwise.
extern std::FILE* install_log;

// Opens install_log_path for appending in binary mode; never creates its
// directory. 0 when open, 1 when it could not be opened.
int install_log_open();

// Writes one formatted line and its CR LF, and flushes it. Nothing (and
// true) when the log is not open; false when the line could not be written.
bool install_log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The section header: "[application]", "<Version>,version", "<Start>";
// false when one of its lines could not be written.
bool install_log_section_start();

// "<NewDir>,dir" for a directory the run created; false when not written.
bool install_log_new_dir(const char* dir);

// "<InstallPath>,path": where the run installs, after its <NewDir> lines;
// false when not written.
bool install_log_install_path(const char* path);

// "<FileInst>,path" for a file that the install run creates, and after it
// "<FileCheck>,size,CRC" with the archive entry's size and CRC. A relative
// path is made full against the current directory. Nothing outside an
// install run (install_status not running, a single-member run, or no open
// log). false when the lines could not be written: the file must not stay.
bool install_log_file_installed(const char* path, ULONG size, ULONG crc);

// "<Removed>" and "<End>": the user agreed to delete the files of a failed run.
void install_log_removed();

// Closes the log, so that every line is on disk. Nothing when it is closed.
void install_log_close();

// Lines are read back in a buffer of this size; a longer line counts as several.
inline constexpr int install_log_line_buffer = 8196;
