// Script bridge internals: the interpreter's counted string in plain types,
// the handler form every external function has, argument conversion and
// result writing, and the thin calls into the interpreter (rexx_api.cpp and
// arguments.cpp are the files that include the interpreter's header, whose
// type names clash with the OS/2 ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

// Same layout as the interpreter's RXSTRING: a length and the characters.
struct script_string {
  unsigned long length;
  char* pointer;
};

// Every external function: called name, argument count, arguments, queue
// name, result string; 0 when the call was accepted, 40 when it was not.
using script_handler = unsigned long (*)(const char* name, unsigned long argc, script_string* argv, const char* queue,
                                         script_string* result);

inline constexpr unsigned long script_rejected = 40;  // the handler's "too few arguments"

// --- Arguments ---------------------------------------------------------------

// An argument's characters up to the first NUL; an omitted argument (no
// pointer) is the empty text.
const char* script_text(const script_string& argument);

// White space, one optional sign, decimal digits accumulated modulo 2^32, the
// sign applied last; no digits give 0.
uint32_t script_number(const char* text);
inline uint32_t script_number(const script_string& argument) { return script_number(script_text(argument)); }

// --- Results -------------------------------------------------------------------

void script_result_empty(script_string* result);                     // length 0
void script_result_unsigned(script_string* result, uint32_t value);  // "%lu"
void script_result_signed(script_string* result, int32_t value);     // "%d"
// The bytes as the result: in the interpreter's buffer when they fit, else in
// storage from the interpreter's allocator (which the interpreter releases).
void script_result_bytes(script_string* result, const char* bytes, size_t length);

// --- Confinement ------------------------------------------------------------------

// A built-in function of the interpreter that reaches the host outside the
// emulated machine. Each is registered under its own name, which shadows the
// built-in, and refused when called: REXX error 43 naming it. The reads of
// standard input among them (LINEIN, CHARIN, LINES, CHARS of the default
// stream or "STDIN") are not refused but answer at once with end of input.
struct script_refusal {
  const char* name;     // upper case, as the interpreter passes it
  const char* reaches;  // what the author is told it would have reached
};
extern const script_refusal script_refusals[];
extern const int script_refusal_count;

// The row of a refused name (compared without regard to case), or nullptr.
const script_refusal* script_refused(const char* name, size_t length);

// Whether a call of a refused name with these arguments is one of the reads
// of standard input, which answer instead of being refused.
bool script_reads_stdin(const char* name, size_t length, unsigned long argc, const script_string* argv);

// The handler of every refused name: end of input for the reads of standard
// input, 40 for anything else (the function exit refuses those first).
unsigned long script_refused_builtin(const char* name, unsigned long argc, script_string* argv, const char* queue,
                                     script_string* result);

// --- The error report ----------------------------------------------------------------

// What the interpreter reported about the current run (its error lines, with
// page line numbers) and why: a refusal or a missing routine leaves a note
// for the REXX error it raises, which joins the report when that error is
// reported; the next function call drops it (the script trapped the error).
void script_report_begin();
void script_report_error_line(const std::string& line);
void script_report_note(const std::string& note, int error);
void script_report_call();
std::string script_report();  // the error lines, then the notes
std::string script_report_notes();

// --- Shared routines -------------------------------------------------------------------

// The text of the member of archive 0 that an external routine call of name
// reaches (name itself when it holds a ".", else name + ".cmd"), behind the
// prelude, as one NUL-terminated text from malloc; member_name receives the
// member's name. nullptr when archive 0 holds no such member.
char* script_routine_source(const char* name, std::string& member_name);

// The check run of a page or routine text (rexx_check): 0 when the
// interpreter can read it, else its status, with its error lines (page line
// numbers) in the report and on stderr.
long script_check(const char* name, const char* text);

// --- Calls that nest without end --------------------------------------------------

// REXX error 11, the error of a run whose stack ran out, and its text.
inline constexpr int script_stack_error = 11;
inline constexpr char script_stack_error_text[] = "Control stack full";
// The status of a run the interpreter was left in (stack_guard.cpp).
inline constexpr long script_abandoned_status = -script_stack_error;

// Runs call(context), the one call into the interpreter that starts a run,
// with a handler for the thread's stack running out: call's result, or
// script_abandoned_status when the run had to be left (then, and on a
// thread where that happened before, call is not called).
long script_guarded(long (*call)(void*), void* context);
// Whether the stack ran into its reserve since script_stack_reset (the
// interpreter was asked to halt).
bool script_stack_overflowed();
void script_stack_reset();
// Whether the interpreter was left in a run on this thread; it is not
// called on this thread again.
bool script_interpreter_abandoned();
// Halts this thread's program at its next clause (rexx_halt).
void script_halt();
// Called before control returns into the interpreter: when a nested run
// was left, the run around it is left too.
void script_leave_if_abandoned();

// --- The interpreter -------------------------------------------------------------

// Runs source (length bytes, NUL behind them) named name with one argument,
// call type command; the interpreter's status, and the 16-bit return code
// widened with its sign in return_code.
long rexx_run(const char* name, const char* source, size_t length, const char* argument, int* return_code);

// rexx_read_only (script/syntax.h) on this thread inside the bridge's
// confinement, with the signal handlers the interpreter takes put back.
long rexx_check(const char* name, const char* source, size_t length);

// Storage the interpreter releases itself (long results); nullptr when none.
char* rexx_allocate(size_t size);

// Asks the interpreter to halt the program that thread of process runs, at
// its next clause; safe in an exception handler (it only sets a flag).
void rexx_halt(unsigned long process, unsigned long thread);

// --- Handlers --------------------------------------------------------------------

// The handler form; the called name and the queue are never used.
#define SCRIPT_HANDLER(fn)                                                                   \
  unsigned long fn([[maybe_unused]] const char* name, [[maybe_unused]] unsigned long argc,   \
                   [[maybe_unused]] script_string* argv, [[maybe_unused]] const char* queue, \
                   [[maybe_unused]] script_string* result)

// Every handler named in script/function_list.h, declared from its line
// (defined in toolkit_functions.cpp or installer_functions.cpp).
#define SCRIPT_FUNCTION(name, handler, min_arguments, max_arguments, summary) SCRIPT_HANDLER(handler);
#include "script/function_list.h"
#undef SCRIPT_FUNCTION

// --- The function table ------------------------------------------------------------

// One row per external function, in registration order: its REXX name, its
// handler, the argument counts the entry point accepts (fewer than
// min_arguments, or more than max_arguments unless that is script_any_count,
// return 40 before the handler runs) and a one-line summary for the reference.
// A new function is a line of script/function_list.h and its handler's
// definition; its declaration, registration, the argument check, the count and
// the packaging tool's check of page scripts follow from the line.
inline constexpr int script_any_count = -1;

struct script_function {
  const char* name;
  script_handler handler;
  int min_arguments;
  int max_arguments;
  const char* summary;
};

inline constexpr script_function script_functions[] = {
#define SCRIPT_FUNCTION(name, handler, min_arguments, max_arguments, summary) \
  {#name, handler, min_arguments, max_arguments, summary},
#include "script/function_list.h"
#undef SCRIPT_FUNCTION
};
inline constexpr int script_function_count = static_cast<int>(std::size(script_functions));

// Whether argc arguments are accepted by row.
inline bool script_arguments_accepted(const script_function& row, unsigned long argc) {
  if (argc < static_cast<unsigned long>(row.min_arguments)) return false;
  return row.max_arguments == script_any_count || argc <= static_cast<unsigned long>(row.max_arguments);
}
