// The continuation after the install worker, on the GUI thread: after a
// failed install the offer to delete the copied files and the end of the
// process; after a good one the desktop objects, the CONFIG.SYS entries and
// the closing script.

#include <os2.h>
#include <os2crt.h>

#include "installer/installer.h"
#include "state/install_log.h"
#include "system/system.h"
#include "toolkit/toolkit.h"

// The script runner: runs the page script of that member name of archive 0.
int run_script(const char* name);

void install_offer_removal(installer_question question) {
  if (question(installer_header.title.c_str(), "Do you wish to delete the files that were already copied?") == 1) {
    install_log_removed();
    install_log_close();
    installer_rollback();
    files_done = 0;
    installer_progress();
  }
}

namespace {

[[noreturn]] void finish_failed(installer_question question) {
  install_offer_removal(question);
  crt::exit(1);
}

// Carries out a step at once under the preset "no", otherwise after a Yes.
void ask_or_preset(const std::string& preset, const char* title, const char* text, void (*step)(),
                   installer_question question) {
  if (installer_preset_no(preset) || question(title, text) == 1) step();
}

void create_objects() { desktop_create_objects(); }
// The flow goes on whatever the edit returned; a file that was read but
// could not be written again is said on the console (stderr and the /LOG
// file), not in a box. A CONFIG.SYS that could not be read sets no name.
void apply_config() {
  if (config_apply() != 0 && config_file_name[0] != '\0') {
    char text[installer_message_capacity];
    crt::snprintf(text, sizeof text, "%s could not be written; it keeps its previous contents.", config_file_name);
    installer_console_line(text);
  }
}

}  // namespace

void install_finish_steps(installer_question question) {
  const installer_header_record& h = installer_header;
  const char* title = h.title.c_str();
  if (install_status != install_finished) finish_failed(question);

  if (!h.folders.empty() || !h.programs.empty() || !h.shadows.empty() || !h.objects.empty()) {
    ask_or_preset(h.icons_preset, title, "Do you wish to make icons on your desktop?", create_objects, question);
  }
  if (!h.config_variables.empty() || !h.config_paths.empty() || !h.config_lines.empty()) {
    ask_or_preset(h.config_preset, title, "Do you wish to add the required entries to your system?", apply_config,
                  question);
  }
}

namespace {
std::atomic<bool> finish_begun{false};
}  // namespace

bool installer_finish_begun() { return finish_begun.load(); }

void install_finish(void*) {
  finish_begun = true;
  install_finish_steps(zt_yesno);
  run_script(closing_script);
}

namespace {

// The worker reaches install_finish through its handler, so that the core
// need not link what install_finish calls.
[[maybe_unused]] const bool finish_handler_set = (installer_finish_handler = install_finish, true);

}  // namespace

void installer_restore_config() {
  if (const char* source = config_restore())
    installer_message("%s was missing and has been restored from %s.", config_sys_path, source);
}
