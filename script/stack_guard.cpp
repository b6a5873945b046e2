// Calls that nest without end. The interpreter keeps no limit on how deep a
// page's calls nest; its stack is the thread's. Every run of the
// interpreter registers an exception handler for the stack running out
// (XCPT_UNABLE_TO_GROW_STACK):
//
// - told first, as the stack grows into its reserve, it asks the
//   interpreter (once) to halt the program at its next clause; the
//   interpreter ends the run itself, with its state sound, and the run is
//   reported as REXX error 11, "Control stack full" (rexx_api.cpp);
// - told again when the stack runs past the reserve inside the interpreter
//   (the program trapped the halt, or one clause nests that deep), it
//   leaves for the point where the run started. The interpreter's state on
//   this thread is then abandoned: it is never called on this thread again.

#include <os2.h>

#include <csetjmp>

#include "script/internal.h"

namespace {

struct guard_point {
  EXCEPTIONREGISTRATIONRECORD registration;  // first: the handler is given its address
  std::jmp_buf resume;
  guard_point* outer;
};

thread_local guard_point* innermost = nullptr;
thread_local bool overflowed = false;
thread_local bool abandoned = false;

[[noreturn]] void leave_for(guard_point* point) { std::longjmp(point->resume, 1); }

ULONG APIENTRY stack_handler(PEXCEPTIONREPORTRECORD report, PEXCEPTIONREGISTRATIONRECORD registration, PCONTEXTRECORD,
                             PVOID) {
  if (report->ExceptionNum != XCPT_UNABLE_TO_GROW_STACK) return XCPT_CONTINUE_SEARCH;
  if ((report->fHandlerFlags & EH_NONCONTINUABLE) == 0) {
    // Once: a halt the program does not reach would halt the next one.
    if (!overflowed) script_halt();
    overflowed = true;
    return XCPT_CONTINUE_EXECUTION;
  }
  overflowed = true;
  abandoned = true;
  leave_for(reinterpret_cast<guard_point*>(registration));
}

}  // namespace

long script_guarded(long (*call)(void*), void* context) {
  if (abandoned) return script_abandoned_status;
  guard_point point{};
  point.registration.ExceptionHandler = stack_handler;
  point.outer = innermost;
  DosSetExceptionHandler(&point.registration);
  innermost = &point;
  long status = script_abandoned_status;
  if (setjmp(point.resume) == 0) status = call(context);
  innermost = point.outer;
  DosUnsetExceptionHandler(&point.registration);
  return status;
}

void script_halt() {
  PTIB thread = nullptr;
  PPIB process = nullptr;
  DosGetInfoBlocks(&thread, &process);
  rexx_halt(process->pib_ulpid, thread->tib_ptib2->tib2_ultid);
}

bool script_stack_overflowed() { return overflowed; }

void script_stack_reset() { overflowed = false; }

bool script_interpreter_abandoned() { return abandoned; }

void script_leave_if_abandoned() {
  if (abandoned && innermost != nullptr) leave_for(innermost);
}
