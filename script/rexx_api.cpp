// The calls into the REXX interpreter. This file alone includes the
// interpreter's header: its type names (ULONG, PVOID, ...) are not those of
// our OS/2 header, so nothing here includes os2.h and the rest of the bridge
// sees plain types only.

#define INCL_RXFUNC
#define INCL_RXSUBCOM
#define INCL_RXSYSEXIT
#define INCL_RXARI
#include <rexxsaa.h>

#include "script/syntax.h"

#include <array>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "script/internal.h"
#include "script/page_lines.h"
#include "script/script.h"

static_assert(sizeof(script_string) == sizeof(RXSTRING));
static_assert(offsetof(script_string, length) == offsetof(RXSTRING, strlength));
static_assert(offsetof(script_string, pointer) == offsetof(RXSTRING, strptr));

namespace {

// The interpreter catches the termination signals for its HALT condition and
// leaves its handlers installed, which would keep the installer from being
// ended (also while a script waits in a dialog). The dispositions the process
// had at registration are put back whenever control returns from it.
using signal_handler = void (*)(int);
constexpr int kept_signals[] = {
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};
signal_handler kept_dispositions[std::size(kept_signals)];

void save_signals() {
  for (size_t i = 0; i < std::size(kept_signals); ++i) {
    kept_dispositions[i] = std::signal(kept_signals[i], SIG_DFL);
    if (kept_dispositions[i] == SIG_ERR) kept_dispositions[i] = SIG_DFL;
    std::signal(kept_signals[i], kept_dispositions[i]);
  }
}

void restore_signals() {
  for (size_t i = 0; i < std::size(kept_signals); ++i) std::signal(kept_signals[i], kept_dispositions[i]);
}

APIRET APIENTRY refused_entry(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
  restore_signals();
  const APIRET code = script_refused_builtin(name, argc, reinterpret_cast<script_string*>(argv), queue,
                                             reinterpret_cast<script_string*>(result));
  script_leave_if_abandoned();
  return code;
}

// One entry point per table row: the row's argument counts, then its handler.
template <int row>
APIRET APIENTRY entry_point(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
  restore_signals();
  if (!script_arguments_accepted(script_functions[row], argc)) return script_rejected;
  const APIRET code = script_functions[row].handler(name, argc, reinterpret_cast<script_string*>(argv), queue,
                                                    reinterpret_cast<script_string*>(result));
  script_leave_if_abandoned();  // a run inside the handler was left
  return code;
}

template <int... rows>
constexpr auto make_entry_points(std::integer_sequence<int, rows...>) {
  return std::array<RexxFunctionHandler*, sizeof...(rows)>{&entry_point<rows>...};
}

constexpr auto entry_points = make_entry_points(std::make_integer_sequence<int, script_function_count>{});

// Commands of a page script. On OS/2 they would go to the system's command
// shell; here the host's shell is outside the emulated machine, so every
// command is refused: it raises FAILURE with rc -1. The interpreter runs in
// its restricted mode as well, which refuses ADDRESS to its built-in host
// environments (SYSTEM, COMMAND, PATH, ...) with error 95.
constexpr char command_environment[] = "CMD";

APIRET APIENTRY refuse_command(PRXSTRING, PUSHORT flags, PRXSTRING result) {
  restore_signals();
  *flags = RXSUBCOM_FAILURE;
  if (result->strptr != nullptr && result->strlength >= 2) {
    result->strptr[0] = '-';
    result->strptr[1] = '1';
    result->strlength = 2;
  }
  return 0;
}

// --- System exits ------------------------------------------------------------------
//
// Every run has three exits:
// - function calls (RXFNC): the interpreter asks before it calls any function
//   that is not built in (a refused built-in is one, since its name is
//   registered). The installer's functions pass; a refused name raises error 43; any
//   other name is a shared routine, a member of archive 0, or error 43.
//   Nothing is ever looked for on the host's disk.
// - standard I/O (RXSIO): SAY goes out as usual; a read of the terminal (PULL
//   with an empty queue, interactive trace) gets an empty line at once; the
//   interpreter's error lines go to stderr with page line numbers and into
//   the run's report.
// - environment (RXENV): the host's environment variables and working
//   directory (VALUE with "ENVIRONMENT" and the like) raise error 48.

constexpr char exit_name[] = "SCRIPT_CONFINEMENT";

// The REXX errors the exits raise: "Routine not found" (rxffnfnd), "Incorrect
// call to routine" (rxfferr), "Failure in system service" (RXEXIT_RAISE_ERROR).
constexpr int refused_error = 43;
constexpr int failed_call_error = 40;
constexpr int environment_error = 48;

// Nested runs of shared routines; a routine that calls itself without end
// stops here instead of at the end of the stack.
constexpr int routine_depth_limit = 32;
thread_local int routine_depth = 0;

// The names of the programs running on this thread, innermost last. After a
// nested run the interpreter reports the outer program as "<name>", and
// right after a routine failed it reports the routine's last line as the
// caller's: the report puts the name back and leaves that line out.
thread_local std::vector<std::string> running;
thread_local std::vector<std::string_view> running_sources;  // the same programs' texts
thread_local bool after_failed_routine = false;

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '!' || c == '?';
}

// The page lines of source that name the routine `called` (without regard
// to case): " line N" or " lines N, M"; "" when none is found. The
// interpreter does not say which clause made the call.
std::string calling_lines(std::string_view source, const std::string& called) {
  std::vector<long> lines;
  long line = 1;
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\n') {
      ++line;
      continue;
    }
    if (i + called.size() > source.size() || (i > 0 && name_char(source[i - 1]))) continue;
    size_t k = 0;
    while (k < called.size() && ascii_upper(source[i + k]) == ascii_upper(called[k])) ++k;
    if (k < called.size() || (i + k < source.size() && name_char(source[i + k]))) continue;
    if (line > script_prelude_lines && (lines.empty() || lines.back() != line - script_prelude_lines))
      lines.push_back(line - script_prelude_lines);
  }
  if (lines.empty()) return "";
  std::string out = lines.size() == 1 ? " line " : " lines ";
  for (size_t n = 0; n < lines.size() && n < 5; ++n) out += (n ? ", " : "") + std::to_string(lines[n]);
  if (lines.size() > 5) out += ", ...";
  return out;
}

std::string reported(std::string line) {
  static constexpr std::string_view unnamed = "running \"<name>\"";
  const size_t at = line.find(unnamed);
  if (at != std::string::npos && !running.empty())
    line.replace(at, unnamed.size(), "running \"" + running.back() + "\"");
  if (after_failed_routine && line.compare(0, 6, "Error ") == 0) {
    const size_t from = line.find("\", line ");
    const size_t colon = from == std::string::npos ? from : line.find(':', from);
    if (colon != std::string::npos) line.erase(from + 1, colon - from - 1);
  }
  return line;
}

// Error 11 where place ("running \"page1.cmd\", line 3", or without the
// line when the interpreter was left mid-clause) is, with why.
void report_stack_error(const std::string& place) {
  const std::string line = "Error " + std::to_string(script_stack_error) + " " + place + ": " + script_stack_error_text;
  std::fprintf(stderr, "%s\n", line.c_str());
  script_report_note(
      "The calls of the page nest deeper than the interpreter's stack holds: does a routine call itself "
      "without end?",
      script_stack_error);
  script_report_error_line(line);
}

APIRET run(const char* name, const char* source, size_t length, LONG argc, PRXSTRING argv, LONG call_type, SHORT* code,
           PRXSTRING result);

bool ours(const char* name, size_t length) {
  for (const script_function& row : script_functions) {
    size_t i = 0;
    for (; i < length && row.name[i] != '\0'; ++i)
      if (ascii_lower(name[i]) != row.name[i]) break;
    if (i == length && row.name[i] == '\0') return true;
  }
  return false;
}

// The result of a routine as the function's value: in the interpreter's
// buffer when it fits, else in storage it releases itself.
void hand_over(RXSTRING& from, RXSTRING& to) {
  if (from.strptr == nullptr) {
    to.strptr = nullptr;
    to.strlength = 0;
    return;
  }
  if (to.strptr != nullptr && from.strlength <= to.strlength) {
    std::memcpy(to.strptr, from.strptr, from.strlength);
    to.strlength = from.strlength;
    RexxFreeMemory(from.strptr);
  } else {
    to = from;
  }
  from.strptr = nullptr;
}

LONG function_call(RXFNCCAL_PARM& call) {
  after_failed_routine = false;
  script_report_call();
  const char* name = reinterpret_cast<const char*>(call.rxfnc_name);
  const size_t length = call.rxfnc_namel;
  if (ours(name, length)) return RXEXIT_NOT_HANDLED;
  const std::string called(name, length);
  if (const script_refusal* refusal = script_refused(name, length)) {
    if (script_reads_stdin(name, length, call.rxfnc_argc, reinterpret_cast<const script_string*>(call.rxfnc_argv)))
      return RXEXIT_NOT_HANDLED;  // end of input, from script_refused_builtin
    script_report_note(called + " is not available to page scripts: it would reach " + refusal->reaches + ".",
                       refused_error);
    call.rxfnc_flags.rxffnfnd = 1;
    return RXEXIT_HANDLED;
  }

  // A shared routine.
  std::string member;
  char* source = script_routine_source(called.c_str(), member);
  if (source == nullptr) {
    script_report_note("No routine " + called + " in the installer: neither one of its functions nor a member " +
                           member + " of archive 0.",
                       refused_error);
    call.rxfnc_flags.rxffnfnd = 1;
    return RXEXIT_HANDLED;
  }
  if (routine_depth >= routine_depth_limit) {
    std::free(source);
    script_report_note(
        "Shared routines nest more than " + std::to_string(routine_depth_limit) + " deep at " + member + ".",
        failed_call_error);
    call.rxfnc_flags.rxfferr = 1;
    return RXEXIT_HANDLED;
  }
  if (script_check(member.c_str(), source) != 0) {
    std::free(source);
    call.rxfnc_flags.rxfferr = 1;
    return RXEXIT_HANDLED;
  }
  ++routine_depth;
  SHORT code = 0;
  RXSTRING value;
  MAKERXSTRING(value, nullptr, 0);
  const APIRET status = run(member.c_str(), source, std::strlen(source), call.rxfnc_argc, call.rxfnc_argv,
                            call.rxfnc_flags.rxffsub ? RXSUBROUTINE : RXFUNCTION, &code, &value);
  --routine_depth;
  std::free(source);
  if (script_interpreter_abandoned()) return RXEXIT_HANDLED;    // the exit leaves for the outer run
  if (status != 0 && script_stack_overflowed()) script_halt();  // the caller halts as well
  if (status != 0) {
    // Its own error lines are in the report; the caller gets error 40.
    if (value.strptr != nullptr) RexxFreeMemory(value.strptr);
    std::string caller;
    if (!running.empty() && running_sources.size() == running.size())
      caller = ", called from " + running.back() + calling_lines(running_sources.back(), called);
    script_report_note("The shared routine " + member + " failed" + caller + ".", failed_call_error);
    after_failed_routine = true;
    call.rxfnc_flags.rxfferr = 1;
    return RXEXIT_HANDLED;
  }
  hand_over(value, call.rxfnc_retc);
  return RXEXIT_HANDLED;
}

LONG standard_io(LONG subfunction, PEXIT parameters) {
  switch (subfunction) {
    case RXSIOTRD:
    case RXSIODTR: {
      // RXSIOTRD_PARM and RXSIODTR_PARM are the same: one result string.
      RXSTRING& line = reinterpret_cast<RXSIOTRD_PARM*>(parameters)->rxsiotrd_retc;
      line.strlength = 0;
      return RXEXIT_HANDLED;
    }
    case RXSIOTRC: {
      const RXSTRING& text = reinterpret_cast<RXSIOTRC_PARM*>(parameters)->rxsio_string;
      const std::string_view raw(text.strptr != nullptr ? text.strptr : "",
                                 text.strptr != nullptr ? text.strlength : 0);
      if (after_failed_routine && raw.find(" +++ ") != std::string_view::npos) return RXEXIT_HANDLED;  // a stale clause
      if (script_stack_overflowed()) {
        // The halt asked for when the stack ran into its reserve: error 11,
        // without the traceback of every nested call.
        if (raw.find(" +++ ") != std::string_view::npos) return RXEXIT_HANDLED;
        if (raw.substr(0, 16) == "Error 4 running ") {
          const std::string line = reported(script_page_line(raw));
          const size_t colon = line.rfind(": ");
          report_stack_error(line.substr(8, colon != std::string::npos && colon > 8 ? colon - 8 : std::string::npos));
          return RXEXIT_HANDLED;
        }
      }
      const std::string line = reported(script_page_line(raw));
      std::fprintf(stderr, "%s\n", line.c_str());
      if (line.compare(0, 6, "Error ") == 0) script_report_error_line(line);
      return RXEXIT_HANDLED;
    }
    default:
      return RXEXIT_NOT_HANDLED;
  }
}

LONG environment(LONG subfunction) {
  const bool directory = subfunction == RXCWDGET || subfunction == RXCWDSET;
  script_report_note(directory ? "The host's working directory is not available to page scripts."
                               : "The host's environment variables are not available to page scripts.",
                     environment_error);
  return RXEXIT_RAISE_ERROR;
}

LONG exit_call(LONG function, LONG subfunction, PEXIT parameters) {
  try {
    switch (function) {
      case RXFNC:
        return function_call(*reinterpret_cast<RXFNCCAL_PARM*>(parameters));
      case RXSIO:
        return standard_io(subfunction, parameters);
      case RXENV:
        return environment(subfunction);
      default:
        return RXEXIT_NOT_HANDLED;
    }
  } catch (...) {
    return RXEXIT_RAISE_ERROR;  // no storage: error 48
  }
}

LONG APIENTRY confinement_exit(LONG function, LONG subfunction, PEXIT parameters) {
  restore_signals();
  const LONG answer = exit_call(function, subfunction, parameters);
  script_leave_if_abandoned();  // a shared routine's run was left
  return answer;
}

// Registered once on each thread that runs a script (the interpreter keeps
// registrations per thread), and never removed: no script runs unconfined.
thread_local bool confined = false;

void confine() {
  if (confined) return;
  confined = true;
  RexxRegisterExitExe(exit_name, reinterpret_cast<RexxExitHandler*>(confinement_exit), nullptr);
  for (int i = 0; i < script_refusal_count; ++i)
    RexxRegisterFunctionExe(script_refusals[i].name, reinterpret_cast<RexxFunctionHandler*>(refused_entry));
}

APIRET run(const char* name, const char* source, size_t length, LONG argc, PRXSTRING argv, LONG call_type, SHORT* code,
           PRXSTRING result) {
  confine();
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], const_cast<char*>(source), length);
  MAKERXSTRING(instore[1], nullptr, 0);  // no pre-tokenised image
  RXSYSEXIT exits[] = {
      {const_cast<PSZ>(exit_name), RXFNC},
      {const_cast<PSZ>(exit_name), RXSIO},
      {const_cast<PSZ>(exit_name), RXENV},
      {nullptr, RXENDLST},
  };
  bool named = true;
  try {
    running.emplace_back(name);
    running_sources.emplace_back(source, length);
  } catch (...) {
    if (running.size() > running_sources.size()) running.pop_back();
    named = false;  // no storage: the report keeps the interpreter's name
  }
  if (routine_depth == 0) after_failed_routine = false;
  if (running.size() <= 1 && routine_depth == 0) script_stack_reset();  // a page's own run
  struct start_call {
    LONG argc;
    PRXSTRING argv;
    const char* name;
    PRXSTRING instore;
    LONG call_type;
    PRXSYSEXIT exits;
    SHORT* code;
    PRXSTRING result;
  } call{argc, argv, name, instore, call_type | RXRESTRICTED, exits, code, result};
  const auto start = [](void* p) -> long {
    const start_call& c = *static_cast<const start_call*>(p);
    return static_cast<long>(
        RexxStart(c.argc, c.argv, c.name, c.instore, command_environment, c.call_type, c.exits, c.code, c.result));
  };
  const bool left_before = script_interpreter_abandoned();
  const APIRET status = static_cast<APIRET>(script_guarded(start, &call));
  if (script_interpreter_abandoned() && !left_before) {
    report_stack_error("running \"" + std::string(name) + "\"");  // where in the page is not known
  }
  if (named) {
    running.pop_back();
    running_sources.pop_back();
  }
  restore_signals();
  // The interpreter may hand back a tokenised image; it is not used.
  if (instore[1].strptr != nullptr && !script_interpreter_abandoned()) RexxFreeMemory(instore[1].strptr);
  return status;
}

// A halt asked for that the program ended before it reached would halt
// the next program on this thread at its first clause: a program of one
// clause takes it, saying nothing.
constexpr char drain_exit_name[] = "SCRIPT_HALT_DRAIN";

LONG APIENTRY say_nothing(LONG function, LONG subfunction, PEXIT) {
  return function == RXSIO && subfunction == RXSIOTRC ? RXEXIT_HANDLED : RXEXIT_NOT_HANDLED;
}

void drain_halt() {
  if (script_interpreter_abandoned()) return;
  static thread_local const bool registered =
      (RexxRegisterExitExe(drain_exit_name, reinterpret_cast<RexxExitHandler*>(say_nothing), nullptr), true);
  (void)registered;
  static constexpr char program[] = "nop\r\n";
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], const_cast<char*>(program), sizeof program - 1);
  MAKERXSTRING(instore[1], nullptr, 0);
  RXSYSEXIT exits[] = {{const_cast<PSZ>(drain_exit_name), RXSIO}, {nullptr, RXENDLST}};
  SHORT code = 0;
  RXSTRING result;
  MAKERXSTRING(result, nullptr, 0);
  RexxStart(0, nullptr, "drain", instore, command_environment, RXCOMMAND | RXRESTRICTED, exits, &code, &result);
  restore_signals();
  if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
  if (result.strptr != nullptr) RexxFreeMemory(result.strptr);
}

}  // namespace

// Registration results are ignored: a name already registered keeps working.
void register_script_functions() {
  save_signals();
  for (int row = 0; row < script_function_count; ++row)
    RexxRegisterFunctionExe(script_functions[row].name, entry_points[row]);
  RexxRegisterSubcomExe(command_environment, refuse_command, nullptr);
}

void deregister_script_functions() {
  if (script_interpreter_abandoned()) return;  // the interpreter is not called again; they end with the process
  for (int row = 0; row < script_function_count; ++row) RexxDeregisterFunction(script_functions[row].name);
  RexxDeregisterSubcom(command_environment, nullptr);
}

long rexx_check(const char* name, const char* source, size_t length) {
  confine();
  struct check_call {
    const char* name;
    const char* source;
    size_t length;
  } call{name, source, length};
  const long status = script_guarded(
      [](void* p) {
        const check_call& c = *static_cast<const check_call*>(p);
        return rexx_read_only(c.name, c.source, c.length);
      },
      &call);
  restore_signals();
  return status;
}

long rexx_run(const char* name, const char* source, size_t length, const char* argument, int* return_code) {
  RXSTRING arguments[1];
  MAKERXSTRING(arguments[0], const_cast<char*>(argument), std::strlen(argument));
  SHORT code = 0;
  RXSTRING result;
  MAKERXSTRING(result, nullptr, 0);
  APIRET status = run(name, source, length, 1, arguments, RXCOMMAND, &code, &result);
  if (result.strptr != nullptr && !script_interpreter_abandoned()) RexxFreeMemory(result.strptr);  // not used
  *return_code = code;  // widened with its sign
  if (script_stack_overflowed()) {
    // A run halted because its stack ran out failed with error 11.
    if (status != 0) status = static_cast<APIRET>(-script_stack_error);
    drain_halt();
  }
  return static_cast<long>(status);
}

void rexx_halt(unsigned long process, unsigned long thread) {
  RexxSetHalt(static_cast<LONG>(process), static_cast<LONG>(thread));
}
