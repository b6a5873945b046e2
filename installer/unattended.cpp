// Runs without pages: the console that takes the place of message boxes,
// and the unattended install from a response file, which does what the
// interactive flow does after its pages.

#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "installer/installer.h"

namespace {

std::mutex console_lock;
std::FILE* console_log = nullptr;

// A box's text on one line: line ends inside become spaces, outer ones go.
std::string one_line(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

void console_sink(const char* caption, const char* text) {
  const std::string line = one_line(text);
  if (line.empty()) return;
  std::string out = caption && *caption ? std::string(caption) + ": " + line : line;
  installer_console_line(out.c_str());
}

const installer_response* answers = nullptr;

const char* answer_name(int answer) {
  switch (answer) {
    case ask_yes:
      return "Yes";
    case ask_all:
      return "All";
    case ask_no:
      return "No";
    default:
      return "Cancel";
  }
}

// A question and its answer as one line, in the form of every box's line.
void console_answer(const char* caption, const char* question, const char* answer) {
  console_sink(caption, (std::string(question) + " " + answer).c_str());
}

// The newer-file question: the response's answer, Yes when it gives none.
int answer_overwrite(const char* question) {
  const int answer = answers && answers->overwrite >= 0 ? answers->overwrite : ask_yes;
  console_answer(installer_header.title.c_str(), question, answer_name(answer));
  return answer;
}

// The yes/no questions of the end of the install: the response's answers,
// Yes when it gives none.
int answer_question(const char* title, const char* text) {
  const std::string t = text;
  int answer = -1;
  if (answers) {
    if (t.find("icons") != std::string::npos)
      answer = answers->objects;
    else if (t.find("required entries") != std::string::npos)
      answer = answers->config;
    else if (t.find("delete the files") != std::string::npos)
      answer = answers->remove_on_failure;
  }
  if (answer < 0) answer = 1;
  console_answer(title, text, answer == 1 ? "Yes" : "No");
  return answer;
}

// A missing archive ends the process (exit code 2); the response's
// RemoveOnFailure still decides about the files copied before it.
void archive_missing() {
  if (install_status.load() != install_running) return;
  install_status = install_failed;
  install_offer_removal(answer_question);
}

}  // namespace

void installer_console_begin(const std::string& log_file) {
  if (!log_file.empty()) {
    console_log = crt::fopen_named(log_file.c_str(), "ab");
    if (!console_log) {
      crt::fprintf(stderr, "install: %s: the log file cannot be opened for appending\n", log_file.c_str());
      crt::exit(exit_usage);
    }
  }
  installer_message_sink = console_sink;
}

void installer_console_line(const char* text) {
  std::lock_guard<std::mutex> hold(console_lock);
  crt::fprintf(stderr, "%s\n", text);
  if (console_log) {
    crt::fprintf(console_log, "%s\r\n", text);
    crt::fflush(console_log);
  }
}

int installer_run_unattended(const installer_response& response) {
  if (!response.has_packages) {
    installer_console_line((response.file + ": no Packages line: which packages to install?").c_str());
    return exit_bad_response;
  }
  installer_apply_response(&response, false);
  answers = &response;
  installer_ask_hook = answer_overwrite;
  installer_archive_missing_hook = archive_missing;

  // The worker's run on this thread; then what install_finish does, without
  // the closing page. A failed install ends the process there (exit code 1).
  if (!installer_worker_claim()) return 1;
  install_worker_run();
  install_finish_steps(answer_question);
  installer_console_line(
      (installer_header.application + " " + installer_header.version + " has been installed in " + install_path + ".")
          .c_str());
  return 0;
}
