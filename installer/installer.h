// Installer core: process-wide state, install variables, messages, and the
// embedded payload in the installer's own file (its format is
// payload_format.h). The state it shares with the system integration (the
// header, paths, selection, status and path macros) is state/state.h.
//
// Every text returned as "new text" is allocated with malloc and released by
// the caller with free. Nothing here throws.
#pragma once

#include <os2def.h>

#include "installer/payload_format.h"
#include "state/state.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The OS/2 API's string type from the installer's texts, at the API calls
// (PCSZ is const unsigned char* in the IBM Toolkit, const char* in gcc's
// OS/2 headers).
inline PCSZ installer_api_text(const char* text) { return reinterpret_cast<PCSZ>(text); }

// ---------------------------------------------------------------------------
// Capacities
// ---------------------------------------------------------------------------

constexpr int installer_closing_capacity = 100;   // closing_script
constexpr int installer_drive_slots = 26;         // drive_numbers
constexpr int installer_message_capacity = 4096;  // installer_message buffer
constexpr int installer_error_capacity = 1024;    // installer_error buffer
constexpr int installer_ask_capacity = 1024;      // overwrite question buffer

// failure_reason values
constexpr int32_t failure_none = 0;
constexpr int32_t failure_error = 1;
constexpr int32_t failure_user_abort = 2;

// installer_ask answers
constexpr int ask_yes = 0;
constexpr int ask_all = 1;
constexpr int ask_no = 2;
constexpr int ask_cancel = 3;

// ---------------------------------------------------------------------------
// Installer header (state/state.h holds the record)
// ---------------------------------------------------------------------------

// Name of package n for display: the header's name, or "Package n" when the
// header gives none (or n is out of range).
const char* installer_package_name(int n);

// ---------------------------------------------------------------------------
// Path texts
// ---------------------------------------------------------------------------

extern char browse_dir[installer_path_capacity];
extern char temp_dir[installer_path_capacity];
extern char closing_script[installer_closing_capacity];

// ---------------------------------------------------------------------------
// Window handles named by scripts (set on the GUI thread before the worker starts)
// ---------------------------------------------------------------------------

extern HWND install_window;
extern HWND progress_slider;
extern HWND progress_text;
extern HWND dir_container;
extern HWND path_entry;
extern HWND drive_list;
extern ULONG drive_numbers[installer_drive_slots];  // slot i: drive number (1 = A) of line i

// Pointer resource 3810, shown before every directory name in the browser.
extern HPOINTER folder_icon;

// ---------------------------------------------------------------------------
// Install state (touched by the GUI thread and the install worker)
// ---------------------------------------------------------------------------

extern std::atomic<int32_t> failure_reason;  // failure_none / failure_error / failure_user_abort
extern std::atomic<int32_t> files_done;
extern std::atomic<int32_t> files_total;
extern std::atomic<int32_t> any_selected;
extern std::atomic<int32_t> to_memory;

// Target of an extraction into memory: a malloc'ed, NUL-terminated text or nullptr,
// and its length without the terminator.
extern char* memory_text;
extern int32_t memory_text_length;

// Last slider position computed by installer_progress, and the shaft length it uses.
extern std::atomic<int32_t> progress_position;
extern std::atomic<int32_t> progress_range;

// ---------------------------------------------------------------------------
// Install variables: a list in the order of first saving, names without regard to case
// ---------------------------------------------------------------------------

struct install_var {
  install_var* next;
  int32_t length;  // the value's length as the script gave it
  char* value;     // own copy of the value's bytes (NUL-terminated after length bytes)
  char* name;      // own copy of the name
};

extern install_var* install_vars;  // head of the list

int install_var_save(const char* name, const char* value, int32_t length);  // 1, or 0 when out of memory
install_var* install_var_find(const char* name);                            // record or nullptr
int install_var_remove(const char* name);                                   // 0

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// Formats into 4096 bytes and shows it captioned with the header title; returns
// the length of the text shown.
int installer_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into 1024 bytes; the first error marks the install failed
// (failure_reason 1, install_status 2); then shows it like installer_message.
void installer_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The installer's one message box: caption and text, waits for the user.
// While installer_message_sink is set, the text goes there and no box is shown.
void installer_show_message(const char* caption, const char* text);
extern void (*installer_message_sink)(const char* caption, const char* text);

// ---------------------------------------------------------------------------
// Overwrite question and progress
// ---------------------------------------------------------------------------

// 0 Yes, 1 All, 2 No, 3 Cancel. Header field 13 "no" answers All at once;
// otherwise the question window is shown and waited for on the calling thread.
// Cancel during an install run marks it failed by the user (failure_reason 2).
int installer_ask(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test hook for runs without a user interface (extractor tests, fuzzing): when
// set, it answers the formatted question in place of the window. nullptr by default.
extern int (*installer_ask_hook)(const char* question);

// Moves progress_slider to files_done / files_total of its shaft length. Nothing
// during a single-member run or while files_total is 0.
void installer_progress();

// files_done / files_total * range in floating point, truncated toward zero and
// kept within 0 .. range.
int32_t installer_progress_position(int32_t done, int32_t total, int32_t range);

// The position last given to the slider, and the shaft length it was computed
// against. With no slider named (runs without windows) the position is still
// computed, against progress_range, and only recorded here.
extern std::atomic<int32_t> progress_position;
extern std::atomic<int32_t> progress_range;

// ---------------------------------------------------------------------------
// Install worker and extraction runs
// ---------------------------------------------------------------------------
//
// The worker and the single-member runs share one extractor, the payload's file
// position and the current directory, so they never overlap: the worker waits
// for a single-member run in progress before it extracts, and a single-member
// run asked for while the worker extracts is refused (nothing is extracted, a
// read returns its text unchanged).

// Thread function of the install worker: zt_thread_new(install_worker, 0, 32768).
// Returns the result of the hand-off of install_finish to the GUI thread.
void* install_worker(void* argument);

// The worker's run up to the hand-off: the log section, the directories, every
// selected package, the closing messages and the final install_status.
void install_worker_run();

// A line of the install log that could not be written during the install
// run (install_status running, no single-member run): the rollback needs
// every line, so the first such line of the run fails it (installer_error).
// Nothing outside the run: after it there is nothing to stop.
void installer_log_lost();

// After a failed run: deletes the files that the newest section of this
// application and version lists as installed, moving the progress display
// back one step per file. Reads the log from disk; it must be closed.
void installer_rollback();

// The one install worker: a caller about to start it claims it first (false while
// one runs: from the claim until its install_finish has returned) and releases
// the claim when the thread could not be started.
bool installer_worker_claim();
void installer_worker_release();
bool installer_worker_active();

// The worker's turn at the extractor: begin waits for a single-member run in
// progress to end.
void installer_worker_extraction_begin();
void installer_worker_extraction_end();

// Makes the installer the extractor's host (ace/ace_host.h): its archive
// region, messages, questions, progress, log and install state. Every run
// calls it before ace_reset; calling it again changes nothing.
void installer_attach_extractor();

// Extracts member name of archive 0 into temp_dir, replacing a file there; 0.
int installer_grab_member(const char* name);

// Extracts member name of archive 0 into memory behind text (length bytes, or
// nullptr and 0); takes text over and returns the resulting text (caller frees).
char* installer_read_member(const char* name, char* text, int32_t length);

// Chooses temp_dir (TMP, TEMP, the boot drive's root) and makes it current.
APIRET installer_set_temp_dir();

// Makes the drive of the path's first character current, then the path; the
// system's result of the latter.
APIRET installer_change_dir(const char* path);

// What the worker hands to the GUI thread at its end: install_finish. It
// lives above the script bridge (which calls into this core) and the system
// integration, and sets this when it is linked in; nullptr without it (the
// worker then ends without a hand-off).
extern void (*installer_finish_handler)(void* argument);

// After the worker, on the GUI thread: the removal offer of a failed install
// (ends the process with exit code 1), else desktop objects, CONFIG.SYS and the
// closing script. The argument is unused.
void install_finish(void* argument);

// True once install_finish has begun: a message loop that ends after the
// worker started and before that left half an install.
bool installer_finish_begun();

// A yes/no question (zt_yesno's form): 1 exactly for Yes.
using installer_question = int (*)(const char* title, const char* text);

// install_finish without its closing script, asking through question.
void install_finish_steps(installer_question question);

// After a failed install run: the question whether to delete the files
// already copied, and on Yes the log's <Removed> and <End> and the rollback.
void install_offer_removal(installer_question question);

// After start-up: an edit of CONFIG.SYS cut short (the machine went down)
// may have left only its backup or the new file beside it; puts CONFIG.SYS
// back and says so.
void installer_restore_config();

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

// Package selection: 0 closed with "Ok" (selected and any_selected set), 1 "Cancel".
int package_selection();

// A window titled name showing member name of archive 0; returns at once.
void file_viewer(const char* name);

// Directory browser over dir_container, path_entry and drive_list.
void dir_browser_setup(HWND container);
void dir_browser_list(HWND container);
int dir_browser_enter(HWND container, const char* name, void* data);
int dir_browser_drive(HWND chooser, int index, void* data);

// Free space of drive (1 = A) in KB; 0 when it cannot be queried. No pop-up.
ULONG drive_free_kb(ULONG drive);

// ---------------------------------------------------------------------------
// Embedded payload
// ---------------------------------------------------------------------------

// The installer's own executable, open for binary reading for the life of the process.
extern FILE* own_file;

// The current archive region: bytes [region_start, region_start + region_length) of own_file.
extern int32_t region_start;
extern int32_t region_length;

// Offset of the first occurrence of marker in own_file, or -1.
int32_t installer_find_marker(const char* marker);

// 1 when the header was read completely, 0 when no "~" ended it within the window.
// Ends the process (code 2) when the header marker is missing.
int installer_load_header();

// Offset of archive n's marker in own_file, or -1 when it is missing.
int32_t installer_find_archive(int n);

// Called, when set, before installer_locate_archive ends the process for a
// missing archive marker (an unattended run's removal of what was copied).
extern void (*installer_archive_missing_hook)();

// Makes archive n the current region (sets files_total, files_done, region_*); 1.
// Ends the process (code 2) when the archive marker is missing.
int installer_locate_archive(int n);

// Region adapter for the ACE reader. Offsets are relative to the region start.
// A host read error shows through ferror(own_file).
int archive_region_open(const char* name, int mode);       // 0
int archive_region_close(int handle);                      // 0
int32_t archive_region_read(void* buffer, int32_t count);  // bytes read, never past the end
int archive_region_seek(int32_t offset, int origin);       // 0; origin 0 start, 1 current
int32_t archive_region_tell(int handle);
int32_t archive_region_length();

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Stores the boot drive letter (64 + number) as the first character of the CONFIG.SYS,
// backup and log paths, install_path and boot_drive.
void installer_apply_boot_drive(ULONG boot_drive_number);

// Start-up through the folder icon: opens argv[0], checks its signature against
// the trust policy, loads the header, sets install_path, applies the boot
// drive and names a signed installer's signer. Ends the process with code 1,
// 2, 3 or 8 on a failure.
void installer_startup(int argc, char** argv);

// The interactive flow: zt_init, start-up, page1.cmd, the message loop. The
// exit code of its end.
int installer_run_pages(int argc, char** argv);

// ---------------------------------------------------------------------------
// Trust: the signature check and the policy of trusted keys
// ---------------------------------------------------------------------------

constexpr int exit_untrusted = 8;  // damaged signature, or refused by the trust policy

// The machine's file of trusted keys: an OS/2 path in this variable.
constexpr char installer_trust_variable[] = "OS2_TRUST";

// Install variables of a signed installer: the key's name and fingerprint.
constexpr char installer_signer_var[] = "SIGNER";
constexpr char installer_fingerprint_var[] = "SIGNER_FINGERPRINT";

// Reads the policy: the file that OS2_TRUST names and, unless nullptr, the
// file named by /TRUST:FILE. Either makes a signature by one of their keys
// required. Before the session starts (host files are out of reach after);
// a file that cannot be read is reported by installer_check_signature.
void installer_load_trust(const char* named_file);

// After own_file is open: a damaged signature block, a signature that fails,
// or an installer the policy does not trust shows one message and ends the
// process with exit_untrusted. A sound signature sets installer_signer and
// the two install variables.
void installer_check_signature();

extern installer_key installer_signer;
extern bool installer_is_signed;

// "This installer is signed by ..." for a signed installer; empty otherwise.
std::string installer_signed_text();

// ---------------------------------------------------------------------------
// Switches: runs without pages (unattended install, report, list, verify,
// uninstall). Without arguments none of this runs.
// ---------------------------------------------------------------------------

// Exit codes beyond those of the interactive flow.
constexpr int exit_unreadable_file = 1;    // CONFIG.SYS or the install log is not a file that can be read
constexpr int exit_usage = 2;              // an unknown or malformed switch
constexpr int exit_bad_response = 4;       // the response file is unreadable or refused
constexpr int exit_damaged = 5;            // /VERIFY found a damaged archive
constexpr int exit_nothing_to_remove = 6;  // /U: no live section of this application
constexpr int exit_declined = 7;           // /U: the removal was not confirmed

struct installer_switches {
  bool help = false;       // /?
  bool list = false;       // /LIST
  bool verify = false;     // /VERIFY
  bool report = false;     // /N
  bool uninstall = false;  // /U
  std::string response;    // /R:FILE
  std::string log;         // /LOG:FILE or /L1:FILE
  std::string trust;       // /TRUST:FILE (alone: the pages under that policy)
};

// Parses argv[1..]: 0, or 1 with the reason in error (the usage follows it).
int installer_parse_switches(int argc, char** argv, installer_switches& out, std::string& error);

// The usage text (ends with a line end).
const char* installer_usage();

// The entry of a run with arguments; the process's exit code.
int installer_switch_main(int argc, char** argv);

// Answers of a response file. -1 where the file does not give one.
struct installer_response {
  std::string file;  // as named on the command line, for messages
  bool has_packages = false;
  bool packages[installer_package_slots] = {};  // slot n-1: package n
  bool has_path = false;
  std::string path;  // expanded, a full path
  bool has_user_path = false;
  std::string user_path;
  int objects = -1;  // 1 yes, 0 no
  int config = -1;
  int overwrite = -1;  // ask_yes, ask_no, ask_all, ask_cancel
  int remove_on_failure = -1;
  int confirm_uninstall = -1;
};

// Reads the text of the response file the person named (/R:FILE): 0, or 1
// with "FILE: message" in error.
int installer_read_response(const char* file, std::string& text, std::string& error);

// Reads a response file's text against the loaded header: 0, or 1 with
// "FILE:LINE: message" (or "FILE: message") in error.
int installer_parse_response(const std::string& file, const std::string& text, installer_response& out,
                             std::string& error);

// Puts a response's choices in force: the selected packages, install_path,
// user_path. Without packages, or without a response, `all` selects every package.
void installer_apply_response(const installer_response* response, bool all);

// Messages of runs without windows: every text that would be a message box
// goes to the standard error and, when named, the log file.
void installer_console_begin(const std::string& log_file);
void installer_console_line(const char* text);

// The runs (each returns the exit code).
int installer_run_list();
int installer_run_verify();
int installer_run_unattended(const installer_response& response);
int installer_run_report(const installer_response* response);
// dry_run: prints what it would remove and keep, and changes nothing.
int installer_run_uninstall(const installer_response* response, bool dry_run = false);

// One archive's entries as the payload holds them.
struct installer_entry {
  std::string name;  // stored name
  ULONG size = 0;    // original size
  ULONG file_time = 0;
  ULONG attributes = 0;
  ULONG crc32 = 0;  // expected CRC register (no final inversion)
  bool crc_ok = false;
};

// Reads archive n (its marker must exist: installer_locate_archive ends the
// process otherwise) and decodes every entry in memory. 0 when every entry
// decoded with a matching CRC and the prelude's file count holds; 1 otherwise,
// with the reason in error.
int installer_archive_entries(int n, std::vector<installer_entry>& entries, std::string& error);

// Without "page1.cmd" in archive 0 nothing would ever be shown: one message
// naming it, then the end with exit code 2 (a payload that lacks a part).
[[noreturn]] void installer_no_first_page();
