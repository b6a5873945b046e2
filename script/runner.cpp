// The script runner: the function table, the prelude, and one run of a page
// script of archive 0 under the script lock.

#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "installer/installer.h"
#include "script/internal.h"
#include "script/page_lines.h"
#include "script/script.h"
#include "toolkit/toolkit.h"

namespace {

// Held for the whole of one run; recursive, since a dialog's message loop
// inside a run may start another script on the same thread. Created by the
// first run (page1.cmd at start-up, before any second thread exists).
HMTX script_lock = 0;

// --- Prelude ------------------------------------------------------------------

struct prelude_constant {
  const char* name;
  long value;
};

// Lines 4 to 46: frame flags, text flags and colour indexes as the platform has them.
constexpr prelude_constant prelude_constants[] = {
    {"HWND_DESKTOP", 1},
    {"ZT_FCF_TITLEBAR", 1},
    {"ZT_FCF_SYSMENU", 2},
    {"ZT_FCF_SIZEBORDER", 8},
    {"ZT_FCF_MINBUTTON", 16},
    {"ZT_FCF_MAXBUTTON", 32},
    {"ZT_FCF_MINMAX", 48},
    {"ZT_FCF_DLGBORDER", 256},
    {"ZT_FCF_BORDER", 512},
    {"ZT_FCF_SHELLPOSITION", 1024},
    {"ZT_FCF_TASKLIST", 2048},
    {"ZT_FCF_SYSMODAL", 65536},
    {"ZT_FCF_HIDEBUTTON", 16777216},
    {"ZT_FCF_HIDEMAX", 16777248},
    {"ZT_DT_LEFT", 0},
    {"ZT_DT_UNDERSCORE", 16},
    {"ZT_DT_STRIKEOUT", 32},
    {"ZT_DT_TEXTATTRS", 64},
    {"ZT_DT_EXTERNALLEADING", 128},
    {"ZT_DT_CENTER", 256},
    {"ZT_DT_RIGHT", 512},
    {"ZT_DT_TOP", 0},
    {"ZT_DT_VCENTER", 1024},
    {"ZT_DT_BOTTOM", 2048},
    {"ZT_DT_HALFTONE", 4096},
    {"ZT_DT_MNEMONIC", 8192},
    {"ZT_DT_WORDBREAK", 16384},
    {"ZT_CLR_WHITE", -2},
    {"ZT_CLR_BLACK", -1},
    {"ZT_CLR_BLUE", 1},
    {"ZT_CLR_RED", 2},
    {"ZT_CLR_PINK", 3},
    {"ZT_CLR_GREEN", 4},
    {"ZT_CLR_CYAN", 5},
    {"ZT_CLR_YELLOW", 6},
    {"ZT_CLR_DARKGRAY", 8},
    {"ZT_CLR_DARKBLUE", 9},
    {"ZT_CLR_DARKRED", 10},
    {"ZT_CLR_DARKPINK", 11},
    {"ZT_CLR_DARKGREEN", 12},
    {"ZT_CLR_DARKCYAN", 13},
    {"ZT_CLR_BROWN", 14},
    {"ZT_CLR_PALEGRAY", 15},
};
static_assert(std::size(prelude_constants) + 9 == script_prelude_lines);

void append_line(std::string& text, const char* line) {
  text += line;
  text += "\r\n";
}

// NAME = "value", with a double quote of the value doubled.
void append_quoted(std::string& text, const char* name, const std::string& value) {
  text += name;
  text += " = \"";
  for (char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  text += "\"\r\n";
}

bool is_exit(const char* name) {
  static const char exit_name[] = "exit";
  for (int i = 0; i < 4; ++i)
    if (ascii_lower(name[i]) != exit_name[i]) return false;
  return name[4] == '\0';
}

// Ends the installer: the "exit" request.
[[noreturn]] void exit_request() {
  deregister_script_functions();
  zt_window_destroy(install_window);
  crt::exit(0);
}

// Shows the interpreter's failure and ends the installer. Below the line of
// the box comes what the interpreter said (with the page's own line numbers)
// and why a feature was refused.
[[noreturn]] void script_failure(long status, const char* name) {
  const long magnitude = status < 0 ? -status : status;
  std::string report;
  try {
    report = script_report_notes();
    if (!report.empty()) std::fprintf(stderr, "%s", report.c_str());  // the interpreter's lines are there already
    report = script_report();
    while (!report.empty() && report.back() == '\n') report.pop_back();
  } catch (...) {
    report.clear();  // no storage: the box's first line alone
  }
  zt_messagebox("Installer", "%s error 0x%lx (%ld) executing REXX script \"%s\"%s%s", status > 0 ? "System" : "Script",
                magnitude, magnitude, name, report.empty() ? "" : "\n", report.c_str());
  deregister_script_functions();
  crt::exit(-1);
}

// The interpreter writes what it finds wrong while it reads a program (before
// any exit is asked) to the standard error handle. A check run before each
// run takes that report through a pipe, so that its line numbers are the
// page's own. Anything else written to the handle meanwhile goes on to it.
class error_handle_capture {
 public:
  error_handle_capture() {
    if (DosCreatePipe(&read_, &write_, 4096) != 0) return;
    if (DosDupHandle(standard_error, &saved_) == 0 && DosDupHandle(write_, &redirected_) == 0) {
      active_ = true;
    }
  }
  // The text written meanwhile; the standard error handle is its own again.
  std::string finish() {
    std::string text;
    if (read_ == invalid) return text;
    if (active_) {
      std::fflush(stderr);
      HFILE target = standard_error;
      DosDupHandle(saved_, &target);
    }
    close(saved_);
    close(write_);
    char buffer[512];
    ULONG got = 0;
    while (active_ && DosRead(read_, buffer, sizeof buffer, &got) == 0 && got > 0) text.append(buffer, got);
    close(read_);
    return text;
  }
  ~error_handle_capture() { finish(); }
  error_handle_capture(const error_handle_capture&) = delete;
  error_handle_capture& operator=(const error_handle_capture&) = delete;

 private:
  static constexpr HFILE invalid = 0xFFFFFFFFu;
  static constexpr HFILE standard_error = 2;
  static void close(HFILE& handle) {
    if (handle != invalid) DosClose(handle);
    handle = invalid;
  }
  HFILE read_ = invalid, write_ = invalid, saved_ = invalid, redirected_ = standard_error;
  bool active_ = false;
};

// The member's text behind the prelude; nullptr when archive 0 holds no
// such member (or it is empty) or there is no storage.
char* script_text_of(const char* name) {
  const std::string prelude = script_prelude();
  if (prelude.empty()) return nullptr;
  char* text = static_cast<char*>(std::malloc(prelude.size() + 1));
  if (text == nullptr) return nullptr;
  std::memcpy(text, prelude.c_str(), prelude.size() + 1);
  text = installer_read_member(name, text, static_cast<int32_t>(prelude.size()));
  if (text != nullptr && std::strlen(text) > prelude.size()) return text;
  std::free(text);
  return nullptr;
}

}  // namespace

long script_check(const char* name, const char* text) {
  std::string said;
  long status = 0;
  {
    error_handle_capture capture;
    status = rexx_check(name, text, std::strlen(text));
    said = capture.finish();
  }
  size_t begin = 0;
  while (begin < said.size()) {
    size_t end = said.find('\n', begin);
    if (end == std::string::npos) end = said.size();
    const std::string line = script_page_line(std::string_view(said).substr(begin, end - begin));
    std::fprintf(stderr, "%s\n", line.c_str());
    if (status != 0 && line.compare(0, 6, "Error ") == 0) script_report_error_line(line);
    begin = end + 1;
  }
  return status;
}

// Empty when there is no storage for it.
std::string script_prelude() {
  std::string text;
  try {
    append_line(text, "/* REXX Script */");
    append_line(text, "BOXHORZ = 0");
    append_line(text, "BOXVERT = 1");
    char line[64];
    for (const prelude_constant& constant : prelude_constants) {
      std::snprintf(line, sizeof line, "%s = %ld", constant.name, constant.value);
      append_line(text, line);
    }
    append_quoted(text, "INSTALLER_APPLICATION", installer_header.application);
    append_quoted(text, "INSTALLER_VERSION", installer_header.version);
    append_quoted(text, "INSTALLER_TITLE", installer_header.title);
    append_quoted(text, "INSTALLER_PATH", installer_header.default_path);
    append_line(text, "TRUE = 1");
    append_line(text, "FALSE = 0");
  } catch (...) {
    text.clear();
  }
  return text;
}

char* script_routine_source(const char* name, std::string& member_name) {
  try {
    member_name = name;
    if (member_name.find('.') == std::string::npos) {
      // An unquoted name comes in upper case; member names ignore case.
      for (char& c : member_name) c = ascii_lower(c);
      member_name += ".cmd";
    }
  } catch (...) {
    return nullptr;
  }
  return script_text_of(member_name.c_str());
}

bool script_present(const char* name) {
  char* text = installer_read_member(name, nullptr, 0);
  const bool present = text != nullptr && text[0] != '\0';
  std::free(text);
  return present;
}

int run_script(const char* name) {
  if (name == nullptr) name = "";
  // A script named "exit" ends the installer, without taking the lock.
  if (is_exit(name)) exit_request();

  // One script runs at a time.
  if (script_lock == 0) script_lock = zt_mutex_new();
  zt_mutex_lock(script_lock);

  // The script's argument: install_window in unsigned decimal.
  char argument[16];
  std::snprintf(argument, sizeof argument, "%lu", static_cast<unsigned long>(install_window));

  // The script's text: the prelude with the page behind it, NUL-terminated.
  // A page that archive 0 does not hold would run the prelude alone and do
  // nothing; the author is told which name it was.
  // After an error of archive 0 (a CRC error) the extractor reads no more:
  // the page may well be there, but the installer's data is damaged.
  char* text = script_text_of(name);
  long status = 0;
  int return_code = 0;
  if (text == nullptr) {
    zt_mutex_unlock(script_lock);
    if (install_status == install_failed)
      installer_message("The page script \"%s\" cannot be read: the data of this installer is damaged.", name);
    else
      installer_message("The page script \"%s\" is not in this installer.", name);
    return 0;
  }
  // The interpreter runs only a page whose syntax check passed.
  script_report_begin();
  try {
    status = script_check(name, text);
  } catch (...) {
    status = 0;  // no storage for the check: the run itself reports
  }
  if (status == 0) status = rexx_run(name, text, std::strlen(text), argument, &return_code);

  // The text and the lock go before the result is handled.
  std::free(text);
  zt_mutex_unlock(script_lock);

  // The script's return code, or the failure reported (which does not return).
  if (status == 0) return return_code;
  script_failure(status, name);
}
