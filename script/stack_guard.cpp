// Calls that nest without end. The interpreter keeps no limit on how deep a
// page's calls nest; its stack is the thread's. Every run of the
// interpreter registers an exception handler, and a run that is not inside
// another sets guard pages run_stack_budget below where it starts:
//
// - when the run's calls reach the guard pages, the handler asks the
//   interpreter (once) to halt the program at its next clause; the
//   interpreter ends the run itself, with its state sound, and the run is
//   reported as REXX error 11, "Control stack full" (rexx_api.cpp);
// - when the run goes deeper all the same (the program trapped the halt, or
//   one clause nests that deep) into the pages below the guard, which end
//   the run's stack, or when the thread's stack runs out (it is too small
//   for the budget), the system raises XCPT_UNABLE_TO_GROW_STACK
//   non-continuable as soon as the thread is in the interpreter's code, and
//   the handler leaves for the point where the run started. The
//   interpreter's state on this thread is then abandoned: it is never
//   called on this thread again.
//
// The budget keeps the halt shallow, for the interpreter's own report: its
// traceback of an error indents each line by the depth of the call, and a
// line that grows too long for its buffer is written past the buffer's
// end (a few hundred calls deep with a clause of a thousand characters;
// about 3,300 calls deep for any clause). A call takes at least some 430
// bytes of stack, so the budget and the pages below it hold some 600 calls
// at most, far more than a page needs.

#include <os2.h>

#include <csetjmp>
#include <cstdint>

#include "script/internal.h"

namespace {

struct guard_point {
  EXCEPTIONREGISTRATIONRECORD registration;  // first: the handler is given its address
  std::jmp_buf resume;
  guard_point* outer;
};

constexpr uintptr_t run_stack_budget = 128 * 1024;
constexpr ULONG run_guard_bytes = 64 * 1024;  // more than any one frame, so that none steps over it
// Below the guard pages the stack of the run ends: a program that trapped
// the halt is left there.
constexpr ULONG run_end_bytes = 64 * 1024;
constexpr uintptr_t os2_page = 4096;

thread_local guard_point* innermost = nullptr;
thread_local PVOID run_guard = nullptr;  // the guard pages of the outermost run, while it runs
thread_local bool overflowed = false;
thread_local bool abandoned = false;

[[noreturn]] void leave_for(guard_point* point) { std::longjmp(point->resume, 1); }

ULONG APIENTRY stack_handler(PEXCEPTIONREPORTRECORD report, PEXCEPTIONREGISTRATIONRECORD registration, PCONTEXTRECORD,
                             PVOID) {
  if (report->ExceptionNum == XCPT_GUARD_PAGE_VIOLATION && run_guard != nullptr) {
    // Once: a halt the program does not reach would halt the next one.
    if (!overflowed) script_halt();
    overflowed = true;
    return XCPT_CONTINUE_EXECUTION;
  }
  if (report->ExceptionNum != XCPT_UNABLE_TO_GROW_STACK) return XCPT_CONTINUE_SEARCH;
  overflowed = true;
  if ((report->fHandlerFlags & EH_NONCONTINUABLE) == 0) return XCPT_CONTINUE_EXECUTION;  // too deep for a halt
  abandoned = true;
  leave_for(reinterpret_cast<guard_point*>(registration));
}

// The guard pages run_stack_budget below here, when the thread's stack goes
// that deep; nullptr when it does not.
PVOID set_run_guard(const void* here) {
  PTIB thread = nullptr;
  if (DosGetInfoBlocks(&thread, nullptr) != NO_ERROR || thread->tib_pstack == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(here);
  const uintptr_t bottom = reinterpret_cast<uintptr_t>(thread->tib_pstack);
  if (start < bottom + run_stack_budget + run_guard_bytes + run_end_bytes + os2_page) return nullptr;
  const uintptr_t low = (start - run_stack_budget) / os2_page * os2_page - run_guard_bytes;
  PVOID guard = reinterpret_cast<PVOID>(low);
  PVOID end = reinterpret_cast<PVOID>(low - run_end_bytes);
  if (DosSetMem(end, run_end_bytes, PAG_DECOMMIT) != NO_ERROR) return nullptr;
  if (DosSetMem(guard, run_guard_bytes, PAG_READ | PAG_WRITE | PAG_GUARD) == NO_ERROR) return guard;
  DosSetMem(end, run_end_bytes, PAG_COMMIT | PAG_READ | PAG_WRITE);
  return nullptr;
}

}  // namespace

long script_guarded(long (*call)(void*), void* context) {
  if (abandoned) return script_abandoned_status;
  guard_point point{};
  const bool outermost = run_guard == nullptr;
  if (outermost) run_guard = set_run_guard(&point);
  point.registration.ExceptionHandler = stack_handler;
  point.outer = innermost;
  DosSetExceptionHandler(&point.registration);
  innermost = &point;
  long status = script_abandoned_status;
  if (setjmp(point.resume) == 0) status = call(context);
  innermost = point.outer;
  DosUnsetExceptionHandler(&point.registration);
  if (outermost && run_guard != nullptr) {
    DosSetMem(run_guard, run_guard_bytes, PAG_READ | PAG_WRITE);
    DosSetMem(static_cast<char*>(run_guard) - run_end_bytes, run_end_bytes, PAG_COMMIT | PAG_READ | PAG_WRITE);
    run_guard = nullptr;
  }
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
