// The installer's switches, in OS/2 style: "/" or "-", any case. Without
// arguments the interactive flow runs as it always has (main.cpp); with
// them this entry parses them, starts up without a window where it can,
// and runs the one thing they ask for.

#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <string>

#include "common/ascii.h"
#include "installer/installer.h"
#include "system/system.h"
#include "toolkit/toolkit.h"

namespace {

constexpr const char usage_text[] =
    "Usage: install [switches]\n"
    "Without switches the installer shows its pages.\n"
    "  /?          this text\n"
    "  /LIST       the installer's header and its packages\n"
    "  /VERIFY     decode every archive and check every CRC; changes nothing\n"
    "  /R:FILE     install unattended with the answers of response file FILE\n"
    "  /N          report what an install would change, changing nothing (with /R: that install)\n"
    "  /U          remove this installer's application as its install log records it (with /N: report it)\n"
    "  /LOG:FILE   append the run's messages to FILE (also /L1:FILE)\n"
    "  /TRUST:FILE run only when signed by a key of FILE (alone: the pages)\n"
    "Switches may start with - as well and are not case-sensitive.\n";

// The files of the machine that the runs reading it take whole: one that
// is there but cannot be read (a FIFO, a device, a socket, a directory;
// CONFIG.SYS over its size limit) ends the run, naming it in the run's
// message (a box for /U without /R, else the console), before anything
// changes. Without a page nobody would see the edit skipped.
bool machine_file_refused() {
  std::string text;
  const char* refused = nullptr;
  if (crt::exists(config_sys_path) && !config_file_read(config_sys_path, text)) refused = config_sys_path;
  if (!refused && crt::exists(install_log_path)) {
    crt::FILE* log = crt::fopen(install_log_path, "rb");
    if (log)
      crt::fclose(log);
    else
      refused = install_log_path;
  }
  if (!refused) return false;
  installer_message("%s is not a regular file that can be read; nothing has been changed.", refused);
  return true;
}

}  // namespace

const char* installer_usage() { return usage_text; }

int installer_parse_switches(int argc, char** argv, installer_switches& out, std::string& error) {
  out = installer_switches{};
  bool log_given = false, response_given = false, trust_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) {
      error = "\"" + arg + "\" is not a switch";
      return 1;
    }
    const size_t colon = arg.find(':');
    const std::string name = ascii_upper(arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1));
    const bool has_value = colon != std::string::npos;
    const std::string value = has_value ? arg.substr(colon + 1) : "";
    bool* flag = nullptr;
    if (name == "?")
      flag = &out.help;
    else if (name == "LIST")
      flag = &out.list;
    else if (name == "VERIFY")
      flag = &out.verify;
    else if (name == "N")
      flag = &out.report;
    else if (name == "U")
      flag = &out.uninstall;
    if (flag) {
      if (has_value) {
        error = "switch " + arg + " takes no value";
        return 1;
      }
      *flag = true;
      continue;
    }
    const bool is_response = name == "R", is_log = name == "LOG" || name == "L1", is_trust = name == "TRUST";
    if (!is_response && !is_log && !is_trust) {
      error = "unknown switch " + arg;
      return 1;
    }
    if (value.empty()) {
      error = "switch " + arg + " needs a file: /" + name + ":FILE";
      return 1;
    }
    bool& given = is_response ? response_given : is_log ? log_given : trust_given;
    if (given) {
      error = "switch /" + name + " given twice";
      return 1;
    }
    given = true;
    (is_response ? out.response : is_log ? out.log : out.trust) = value;
  }
  // /N /U: the report of what an uninstall would remove.
  const int runs = out.help + out.list + out.verify + (out.report || out.uninstall);
  if (runs > 1) {
    error = "only one of /?, /LIST, /VERIFY, /N and /U at a time (/N /U reports an uninstall)";
    return 1;
  }
  if ((out.help || out.list || out.verify) && response_given) {
    error = "/R goes with an install, /N or /U only";
    return 1;
  }
  if (runs == 0 && !response_given && (log_given || !trust_given)) {
    error = "/LOG needs a run: /R, /N, /U, /LIST or /VERIFY";
    return 1;
  }
  return 0;
}

int installer_switch_main(int argc, char** argv) {
  installer_switches s;
  std::string error;
  if (installer_parse_switches(argc, argv, s, error) != 0) {
    crt::fprintf(stderr, "install: %s\n%s", error.c_str(), usage_text);
    return exit_usage;
  }
  if (s.help) {
    crt::fputs(usage_text, stdout);
    return 0;
  }
  installer_load_trust(s.trust.empty() ? nullptr : s.trust.c_str());
  if (!s.list && !s.verify && !s.report && !s.uninstall && s.response.empty()) return installer_run_pages(argc, argv);

  // /U without a response file asks in a message box: it is the one run
  // with windows, confined when its session starts. Every other run sends
  // its messages to the console and is confined once the log and the
  // response file are read or open.
  const bool windows = s.uninstall && !s.report && s.response.empty();
  const bool has_response = !s.response.empty();
  std::string response_text;
  if (windows) {
    zt_init(1);
  } else {
    installer_console_begin(s.log);
    if (has_response && installer_read_response(s.response.c_str(), response_text, error) != 0) {
      installer_console_line(error.c_str());
      return exit_bad_response;
    }
    crt::confine();
  }
  installer_startup(argc, argv);  // ends the process on a failure

  if (s.list) return installer_run_list();
  if (s.verify) return installer_run_verify();

  installer_response response;
  if (has_response && installer_parse_response(s.response, response_text, response, error) != 0) {
    installer_console_line(error.c_str());
    return exit_bad_response;
  }
  if (!s.report) installer_restore_config();  // the runs that change the machine
  if (machine_file_refused()) return exit_unreadable_file;
  if (s.report && s.uninstall) return installer_run_uninstall(has_response ? &response : nullptr, true);
  if (s.report) return installer_run_report(has_response ? &response : nullptr);
  if (s.uninstall) return installer_run_uninstall(has_response ? &response : nullptr);
  return installer_run_unattended(response);
}
