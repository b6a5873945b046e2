// The install worker: a thread of its own that extracts every selected
// package into the installation directory, records the run in the install
// log, shows progress, and hands install_finish to the GUI thread.

#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <cstring>

#include "ace/ace.h"
#include "common/ascii.h"
#include "installer/installer.h"
#include "state/install_log.h"
#include "toolkit/toolkit.h"

void (*installer_finish_handler)(void*) = nullptr;

namespace {

// Set from the claim (or the worker's own start) until install_finish has
// returned to the worker.
std::atomic<bool> worker_running{false};

// Set by the first line of an install run that could not be written.
std::atomic<bool> log_lost{false};

// Creates one directory level and logs it when this run created it.
void create_logged(const char* dir) {
  if (DosCreateDir(installer_api_text(dir), nullptr) == NO_ERROR && !install_log_new_dir(dir)) installer_log_lost();
}

// Every directory of install_path from the outermost down, then install_path
// itself; the drive and its root (the first three characters) are never made.
void create_install_dirs() {
  char path[installer_path_capacity];
  installer_copy_text(path, installer_path_capacity, install_path);
  const size_t length = std::strlen(path);
  for (size_t j = 3; j < length; ++j) {
    if (path[j] != '\\') continue;
    path[j] = '\0';
    create_logged(path);
    path[j] = '\\';
  }
  if (length > 3) create_logged(path);
}

int count_selected() {
  int n = 0;
  for (int p = 1; p < installer_header.archive_count && p <= installer_package_slots; ++p) {
    if (selected[p - 1] != 0) ++n;
  }
  return n;
}

void extract_packages(int n) {
  int i = 1;
  for (int p = 1; p < installer_header.archive_count && p <= installer_package_slots; ++p) {
    if (selected[p - 1] == 0) continue;
    installer_locate_archive(p);
    installer_attach_extractor();
    ace_reset();
    char text[512];
    std::snprintf(text, sizeof text, "Copying Files for %s (%d/%d).", installer_package_name(p), i, n);
    zt_window_set_text(progress_text, text);
    ace_extract(nullptr);
    installer_progress();
    ++i;
  }
}

// zt_gui_call needs the toolkit client; a script may name the frame.
HWND hand_off_target() {
  const HWND client = WinWindowFromID(install_window, FID_CLIENT);
  return client != 0 ? client : install_window;
}

}  // namespace

void installer_log_lost() {
  if (install_status.load() != install_running || single_member_run.load() != 0) return;
  if (log_lost.exchange(true)) return;
  installer_error("Writing to the log file \"%s\" failed! Installation aborted!", install_log_path);
}

bool installer_worker_claim() {
  bool expected = false;
  return worker_running.compare_exchange_strong(expected, true);
}

void installer_worker_release() { worker_running = false; }

bool installer_worker_active() { return worker_running.load(); }

void install_worker_run() {
  // An error of an earlier run (a page that failed to read) is not this run's.
  failure_reason = failure_none;
  install_status = install_running;

  if (install_log_open() != 0) {
    installer_error("Log file \"%s\" open failed! Installation aborted!", install_log_path);
    crt::exit(1);
  }
  log_lost = false;
  if (!install_log_section_start()) installer_log_lost();

  installer_worker_extraction_begin();
  // A log that cannot be written has already failed the run: nothing is made.
  if (install_status != install_failed) create_install_dirs();
  install_path[0] = ascii_upper(install_path[0]);
  // Where the files go: the uninstall removes nothing outside it.
  if (!install_log_install_path(install_path)) installer_log_lost();
  // Files go into the installation directory or nowhere, never into
  // whatever directory happens to be current.
  if (install_status != install_failed && installer_change_dir(install_path) != 0)
    installer_error("The installation directory \"%s\" cannot be created or entered! Installation aborted!",
                    install_path);

  const int n = count_selected();
  if (install_status == install_failed) {
    // Stopped before any package: the closing message and the removal question follow.
  } else if (n == 0) {
    installer_message("No packages selected for installation!");
  } else {
    extract_packages(n);
  }
  installer_worker_extraction_end();

  const char* title = installer_header.title.c_str();
  if (failure_reason == failure_error)
    installer_show_message(title, "Error unpacking files, Installer may be corrupt!");
  if (failure_reason == failure_user_abort) installer_show_message(title, "User aborted installation!");
  // An error on the GUI thread may mark the install failed at any time; never undo it.
  int32_t status = install_status;
  while (status != install_failed && !install_status.compare_exchange_weak(status, install_finished)) {
  }
}

void* install_worker(void*) {
  worker_running = true;
  install_worker_run();
  MRESULT result = nullptr;
  const HWND target = hand_off_target();
  // The end goes to install_window: without one nothing follows the files.
  if (installer_finish_handler != nullptr && (target == 0 || !WinIsWindow(0, target))) {
    char text[installer_message_capacity];
    std::snprintf(text, sizeof text,
                  "The install has ended, but no page named the install window (inst_setwindow), so nothing "
                  "follows it: no questions, no desktop objects, no CONFIG.SYS entries, no closing page \"%s\".",
                  closing_script);
    crt::fprintf(stderr, "install: %s\n", text);
    installer_message("%s", text);
  }
  if (installer_finish_handler != nullptr) result = zt_gui_call(target, installer_finish_handler, nullptr);
  worker_running = false;
  return result;
}
