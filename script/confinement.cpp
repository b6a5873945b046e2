// What a page script may not reach: the interpreter's built-in functions that
// touch host files, directories, the environment, processes, queues, memory
// or external libraries, or that crash the interpreter, and the report of a
// refusal. The function exit of
// rexx_api.cpp refuses a call of these names; this file says which names and
// what a read of standard input answers.
//
// The interpreter (Regina 3.6) calls a function registered under the name of
// a built-in in place of the built-in, also for a quoted name and whatever
// OPTIONS the script sets, and it asks the function exit before it does.
// Registering these names is therefore what routes them to the exit. The
// restricted mode that every run has refuses only the writes among them.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "common/ascii.h"
#include "script/internal.h"

const script_refusal script_refusals[] = {
    // Host files and streams.
    {"STREAM", "host files"},
    {"LINEIN", "host files"},
    {"LINEOUT", "host files"},
    {"LINES", "host files"},
    {"CHARIN", "host files"},
    {"CHAROUT", "host files"},
    {"CHARS", "host files"},
    {"QUALIFY", "host paths"},
    {"OPEN", "host files"},
    {"CLOSE", "host files"},
    {"EOF", "host files"},
    {"EXISTS", "host files"},
    {"READCH", "host files"},
    {"READLN", "host files"},
    {"WRITECH", "host files"},
    {"WRITELN", "host files"},
    {"SEEK", "host files"},
    {"STATE", "host files"},
    // The working directory.
    {"DIRECTORY", "the host's working directory"},
    {"CHDIR", "the host's working directory"},
    {"CD", "the host's working directory"},
    // The environment.
    {"GETENV", "the host's environment"},
    {"PUTENV", "the host's environment"},
    {"SETENV", "the host's environment"},
    // Processes and the host itself.
    {"POPEN", "host processes"},
    {"FORK", "host processes"},
    {"GETPID", "host processes"},
    {"GETTID", "host processes"},
    {"UNAME", "the host system"},
    {"USERID", "the host system"},
    // Queues: an external queue may be on another machine.
    {"RXQUEUE", "external queues and the network"},
    // External libraries and the function registry.
    {"RXFUNCADD", "external libraries"},
    {"RXFUNCDROP", "the function registry"},
    // The interpreter's raw memory.
    {"STORAGE", "the installer's memory"},
    {"IMPORT", "the installer's memory"},
    {"EXPORT", "the installer's memory"},
    {"GETSPACE", "the installer's memory"},
    {"FREESPACE", "the installer's memory"},
    // The interpreter's own state: brings it down inside a called routine.
    {"GETCALLSTACK", "the interpreter's internals"},
};
const int script_refusal_count = static_cast<int>(std::size(script_refusals));

namespace {

bool same_name(const char* upper, const char* name, size_t length) {
  size_t i = 0;
  for (; i < length; ++i)
    if (upper[i] == '\0' || upper[i] != ascii_upper(name[i])) return false;
  return upper[i] == '\0';
}

bool names_stdin(const script_string& stream) {
  const char* text = script_text(stream);
  const size_t length = std::strlen(text);
  return length == 0 || same_name("STDIN", text, length) || same_name("<STDIN>", text, length);
}

// The reads of standard input: name, whether it counts (LINES, CHARS).
struct stdin_read {
  const char* name;
  bool counts;
};
constexpr stdin_read stdin_reads[] = {{"LINEIN", false}, {"CHARIN", false}, {"LINES", true}, {"CHARS", true}};

const stdin_read* stdin_read_of(const char* name, size_t length) {
  for (const stdin_read& read : stdin_reads)
    if (same_name(read.name, name, length)) return &read;
  return nullptr;
}

std::mutex report_lock;
std::string report_lines;
std::string report_notes;
// The note of the last refusal, kept for the error it raises; dropped when
// the script goes on (it trapped the error).
std::string pending_note;
int pending_error = 0;
constexpr size_t report_capacity = 2048;  // of each part; a long trace is cut

void append_bounded(std::string& to, const std::string& line) {
  if (to.size() + line.size() + 1 > report_capacity) return;
  to += line;
  to += '\n';
}

}  // namespace

const script_refusal* script_refused(const char* name, size_t length) {
  for (const script_refusal& refusal : script_refusals)
    if (same_name(refusal.name, name, length)) return &refusal;
  return nullptr;
}

bool script_reads_stdin(const char* name, size_t length, unsigned long argc, const script_string* argv) {
  if (stdin_read_of(name, length) == nullptr) return false;
  return argc == 0 || names_stdin(argv[0]);
}

// An unattended installer has no one at its standard input: every read ends
// at once, as at the end of input.
unsigned long script_refused_builtin(const char* name, unsigned long argc, script_string* argv, const char*,
                                     script_string* result) {
  const size_t length = name != nullptr ? std::strlen(name) : 0;
  if (name == nullptr || !script_reads_stdin(name, length, argc, argv)) return script_rejected;
  if (stdin_read_of(name, length)->counts)
    script_result_bytes(result, "0", 1);
  else
    script_result_empty(result);
  return 0;
}

void script_report_begin() {
  std::lock_guard<std::mutex> guard(report_lock);
  report_lines.clear();
  report_notes.clear();
  pending_note.clear();
  pending_error = 0;
}

void script_report_error_line(const std::string& line) {
  std::lock_guard<std::mutex> guard(report_lock);
  append_bounded(report_lines, line);
  // "Error 43 running ...": the error that the pending note explains, or another.
  size_t end = 6;
  int error = 0;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9' && error < 1000)
    error = error * 10 + (line[end++] - '0');
  if (end >= line.size() || line[end] != ' ') return;  // a detail line, "Error 43.1: ..."
  if (error == pending_error && report_notes.find(pending_note) == std::string::npos)
    append_bounded(report_notes, pending_note);
  pending_note.clear();
  pending_error = 0;
}

void script_report_note(const std::string& note, int error) {
  std::lock_guard<std::mutex> guard(report_lock);
  pending_note = note;
  pending_error = error;
}

void script_report_call() {
  std::lock_guard<std::mutex> guard(report_lock);
  pending_note.clear();
  pending_error = 0;
}

std::string script_report() {
  std::lock_guard<std::mutex> guard(report_lock);
  return report_lines + report_notes;
}

std::string script_report_notes() {
  std::lock_guard<std::mutex> guard(report_lock);
  return report_notes;
}
