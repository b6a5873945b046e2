// The install state that the installer and the system integration share:
// the header as read, the built-in and chosen paths, the selected packages,
// the run's status, and the path macros over them. The installer's own
// state and operations are in installer/installer.h, above this.
//
// Every text returned as "new text" is allocated with malloc and released by
// the caller with free. Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "installer/payload_format.h"

// ---------------------------------------------------------------------------
// Capacities
// ---------------------------------------------------------------------------

constexpr int installer_path_capacity = 260;  // every path text, terminator included
constexpr int installer_text_limit = 4095;    // substitution / message characters

// install_status values
constexpr int32_t install_idle = 0;
constexpr int32_t install_running = 1;
constexpr int32_t install_failed = 2;
constexpr int32_t install_finished = 3;

// ---------------------------------------------------------------------------
// Installer header (read once at start-up, before any second thread exists)
// ---------------------------------------------------------------------------

extern installer_header_record installer_header;

// ---------------------------------------------------------------------------
// Built-in paths ("C" is replaced by the boot drive at start-up)
// ---------------------------------------------------------------------------

extern char config_sys_path[installer_path_capacity];     // C:\CONFIG.SYS
extern char config_backup_path[installer_path_capacity];  // C:\CONFIG.NST
extern char install_log_path[installer_path_capacity];    // C:\OS2\INSTALL\QKINST.LOG

// ---------------------------------------------------------------------------
// Path texts
// ---------------------------------------------------------------------------

extern char install_path[installer_path_capacity];
extern char user_path[installer_path_capacity];
extern char boot_drive[2];
extern char config_file_name[installer_path_capacity];

// Copies text into a fixed buffer of the given capacity, cut to fit, always terminated.
void installer_copy_text(char* dest, int capacity, const char* text);

// ---------------------------------------------------------------------------
// Install state (touched by the GUI thread and the install worker)
// ---------------------------------------------------------------------------

extern std::atomic<int32_t> install_status;                     // install_idle .. install_finished
extern std::atomic<int32_t> selected[installer_package_slots];  // slot n-1: package n
extern std::atomic<int32_t> single_member_run;

// ---------------------------------------------------------------------------
// Path macros
// ---------------------------------------------------------------------------

// Replaces every occurrence of token (case matters) with value; an empty token
// gives an unchanged copy. The result is cut at installer_text_limit characters.
char* installer_substitute(const char* text, const char* token, const char* value);

// Applies %INSTALLPATH%, %BOOTDRIVE%, %ANYSTRING%, %USERPATH%, %VERSION% in that order.
char* installer_expand_macros(const char* text);
// The same as a string; the text unchanged where no memory is left.
std::string installer_expand(const std::string& text);
