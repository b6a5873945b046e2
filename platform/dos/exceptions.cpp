// Exception handler chains and watched stacks: a thread whose stack runs
// out is told so through its handlers instead of being killed by the host's
// fault signal.
//
// The host delivers a stack overflow as SIGSEGV at an address just below
// the stack. On a watched stack (stacks.h) that address lies in the guard
// or the reserve, and the handler runs on the thread's signal stack:
//
// - in the reserve, the pages from the fault up are lent to the thread and
//   its handlers are told (continuable); the thread goes on either way;
// - in the last guard, when the faulting code is the REXX interpreter's,
//   the handlers are told again, non-continuable: one may leave by
//   longjmp. The interpreter holds no lock of the C library while it runs
//   its own code, so nothing the thread does afterwards can wait for one. Other code there (the C library's
//   allocator, which may hold its lock) is lent the page and goes on, one
//   instruction at a time (the processor's trap flag), until it is back in
//   code that holds no lock, where the handlers are told; the lowest page
//   is never lent.
//
// A guard page that DosSetMem set on the stack proper is made an ordinary
// page again when the thread touches it, and its handlers are told. A page
// it decommitted there is the end of the stack for the time being: the
// thread is left there as at the last guard, or goes on.
//
// Every other fault goes to the handler that was there before (a
// sanitizer's), or ends the process as it would have.
#include "stacks.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define OS2CP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OS2CP_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define OS2CP_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OS2CP_THREAD_SANITIZER 1
#endif
#endif
#ifdef OS2CP_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef OS2CP_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace os2cp {

namespace {

// Both constant-initialised: the fault handler reads them.
thread_local stack_watch* this_stack = nullptr;
thread_local PEXCEPTIONREGISTRATIONRECORD chain = nullptr;  // nullptr: empty

constexpr std::size_t signal_stack_bytes = 64 * 1024;
// A lent reserve is taken back when a handler is set with the stack this far above it.
constexpr std::size_t rearm_distance = 64 * 1024;

// Set once, before the fault handler is installed.
std::size_t page_bytes = 4096;
// Code that holds no lock: the REXX interpreter's. (Not even the memory
// copying functions: the allocator calls them with its lock held.)
struct code_range {
  uintptr_t begin = 0, end = 0;
};
code_range interpreter;
struct sigaction previous_action;
struct sigaction previous_trap_action;
thread_local bool stepping = false;  // constant-initialised: the handlers read it
std::once_flag handler_installed;

// --- The interpreter's code ---------------------------------------------------

struct object_code {
  uintptr_t base;
  uintptr_t begin, end;
};

int find_code(dl_phdr_info* info, std::size_t, void* data) {
  auto* code = static_cast<object_code*>(data);
  if (info->dlpi_addr != code->base) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    code->begin = code->begin == 0 ? begin : std::min(code->begin, begin);
    code->end = std::max(code->end, begin + segment.p_memsz);
  }
  return 1;
}

// The executable segments of the library that holds RexxStart; none when
// the program has no interpreter, or has it linked into itself (its own
// code is not the interpreter's).
code_range interpreter_code() {
  void* start = ::dlsym(RTLD_DEFAULT, "RexxStart");
  Dl_info info;
  if (start == nullptr || ::dladdr(start, &info) == 0 || info.dli_fbase == nullptr) return {};
  Dl_info program;
  if (::dladdr(reinterpret_cast<void*>(&interpreter_code), &program) != 0 && program.dli_fbase == info.dli_fbase)
    return {};
  // dl_iterate_phdr names each object by its load bias: a library's base.
  object_code code{reinterpret_cast<uintptr_t>(info.dli_fbase), 0, 0};
  ::dl_iterate_phdr(find_code, &code);
  return {code.begin, code.end};
}

bool holds_no_lock(uintptr_t instruction) { return instruction >= interpreter.begin && instruction < interpreter.end; }

uintptr_t fault_instruction(void* context) {
  const auto* registers = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(registers->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(registers->uc_mcontext.pc);
#else
  (void)registers;
  return 0;
#endif
}

// --- The fault handler -----------------------------------------------------------

// Tells the thread's handlers, innermost first; true when one of them
// answered a continuable report with XCPT_CONTINUE_EXECUTION.
bool raise_stack_exception(ULONG number, bool continuable, uintptr_t instruction, const char* address = nullptr) {
  EXCEPTIONREPORTRECORD report{};
  report.ExceptionNum = number;
  report.fHandlerFlags = continuable ? 0 : EH_NONCONTINUABLE;
  report.ExceptionAddress = reinterpret_cast<PVOID>(instruction);
  if (address != nullptr) {
    report.cParameters = 2;
    report.ExceptionInfo[1] = static_cast<ULONG>(reinterpret_cast<uintptr_t>(address));  // its low 32 bits
  }
  CONTEXTRECORD context{};
  for (PEXCEPTIONREGISTRATIONRECORD r = chain; r != nullptr && r != END_OF_CHAIN; r = r->prev_structure) {
    if (r->ExceptionHandler == nullptr) continue;
    if (r->ExceptionHandler(&report, r, &context, nullptr) == XCPT_CONTINUE_EXECUTION && continuable) return true;
  }
  return false;
}

// Makes [page, lent_from) usable.
void lend(stack_watch& s, char* page) {
  if (page >= s.lent_from) return;
  ::mprotect(page, static_cast<std::size_t>(s.lent_from - page), PROT_READ | PROT_WRITE);
  s.lent_from = page;
}

// A fault that is not a watched stack's: the handler before ours, or the
// default action, which ends the process when the instruction runs again.
void pass_on(int signal, siginfo_t* info, void* context, const struct sigaction& previous = previous_action) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fatal = {};
  fatal.sa_handler = SIG_DFL;
  sigemptyset(&fatal.sa_mask);
  ::sigaction(signal, &fatal, nullptr);
}

// The trap flag of the interrupted code: set, it stops after each instruction (SIGTRAP).
bool set_stepping(void* context, bool on) {
#if defined(__x86_64__)
  constexpr greg_t trap_flag = 0x100;
  greg_t& flags = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL];
  flags = on ? flags | trap_flag : flags & ~trap_flag;
  stepping = on;
  return true;
#else
  (void)context;
  (void)on;
  return false;
#endif
}

void on_step(int signal, siginfo_t* info, void* context) {
  if (!stepping) {
    pass_on(signal, info, context, previous_trap_action);
    return;
  }
  const int saved_errno = errno;
  const uintptr_t instruction = fault_instruction(context);
  if (holds_no_lock(instruction)) {
    set_stepping(context, false);
    raise_stack_exception(XCPT_UNABLE_TO_GROW_STACK, false, instruction);  // a handler leaves by longjmp
  }
  errno = saved_errno;
}

void on_fault(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  stack_watch* s = this_stack;
  char* at = static_cast<char*>(info->si_addr);
  if (s != nullptr && at >= s->guarded_low && at < s->guarded_high) {
    char* page = s->guarded_low + static_cast<std::size_t>(at - s->guarded_low) / page_bytes * page_bytes;
    ::mprotect(page, static_cast<std::size_t>(s->guarded_high - page), PROT_READ | PROT_WRITE);
    s->guarded_high = page;
    raise_stack_exception(XCPT_GUARD_PAGE_VIOLATION, true, fault_instruction(context), at);
  } else if (s != nullptr && at >= s->ended_low && at < s->ended_high) {
    // Where DosSetMem ended the stack: left as at the last guard, else committed again.
    char* page = s->ended_low + static_cast<std::size_t>(at - s->ended_low) / page_bytes * page_bytes;
    ::mprotect(page, static_cast<std::size_t>(s->ended_high - page), PROT_READ | PROT_WRITE);
    s->ended_high = page;
    const uintptr_t instruction = fault_instruction(context);
    if (holds_no_lock(instruction))
      raise_stack_exception(XCPT_UNABLE_TO_GROW_STACK, false, instruction);  // a handler leaves by longjmp
    else if (!stepping)
      set_stepping(context, true);
  } else if (s == nullptr || at < s->low || at >= s->low + stack_watch_bytes) {
    pass_on(signal, info, context);
  } else {
    char* page = s->low + static_cast<std::size_t>(at - s->low) / page_bytes * page_bytes;
    const uintptr_t instruction = fault_instruction(context);
    if (at >= s->low + stack_guard_bytes) {
      lend(*s, page);
      raise_stack_exception(XCPT_UNABLE_TO_GROW_STACK, true, instruction);  // the reserve is there whatever they say
    } else if (holds_no_lock(instruction)) {
      raise_stack_exception(XCPT_UNABLE_TO_GROW_STACK, false, instruction);  // a handler leaves by longjmp
      pass_on(signal, info, context);
    } else if (page > s->low) {
      lend(*s, page);
      if (!stepping) set_stepping(context, true);
    } else {
      pass_on(signal, info, context);
    }
  }
  errno = saved_errno;
}

void install_handler() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) page_bytes = static_cast<std::size_t>(page);
  interpreter = interpreter_code();
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  // Not blocked while it runs: a handler that leaves by longjmp leaves it unblocked.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, &previous_action);
  action.sa_sigaction = on_step;
  ::sigaction(SIGTRAP, &action, &previous_trap_action);
}

// Takes a lent reserve back once the stack is well above it again.
void rearm(stack_watch& s) {
  char* reserve_top = s.low + stack_watch_bytes;
  if (s.lent_from >= reserve_top) return;
  char here = 0;
  if (&here < reserve_top + rearm_distance) return;
  ::mprotect(s.lent_from, static_cast<std::size_t>(reserve_top - s.lent_from), PROT_NONE);
  s.lent_from = reserve_top;
}

// --- The first thread's new stack ---------------------------------------------------

struct new_stack_start {
  void (*entry)(void*);
  void* arg;
  char* base;
  std::size_t bytes;
  ucontext_t from, to;
  void* fake_stack;
};
new_stack_start first_start;

void start_on_new_stack() {
#ifdef OS2CP_ADDRESS_SANITIZER
  const void* old_bottom = nullptr;
  std::size_t old_size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &old_bottom, &old_size);
#endif
  stack_watch watch(first_start.base, first_start.base + first_start.bytes);
  first_start.entry(first_start.arg);
  std::abort();  // entry does not return
}

}  // namespace

stack_watch::stack_watch(char* low_end, char* high_end)
    : low(low_end), high(high_end), lent_from(low_end + stack_watch_bytes) {
  std::call_once(handler_installed, install_handler);
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    void* memory = ::mmap(nullptr, signal_stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      stack_t own{};
      own.ss_sp = memory;
      own.ss_size = signal_stack_bytes;
      if (::sigaltstack(&own, nullptr) == 0)
        signal_stack_ = memory;
      else
        ::munmap(memory, signal_stack_bytes);
    }
  }
  ::mprotect(low, stack_watch_bytes, PROT_NONE);
  outer_ = this_stack;
  this_stack = this;
}

stack_watch::~stack_watch() {
  this_stack = outer_;
  ::mprotect(low, stack_watch_bytes, PROT_READ | PROT_WRITE);
  if (signal_stack_ != nullptr) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(signal_stack_, signal_stack_bytes);
  }
}

void run_on_new_stack(std::size_t size, void (*entry)(void*), void* arg) {
  size = (size + page_bytes - 1) / page_bytes * page_bytes;
  const std::size_t bytes = size + stack_watch_bytes;
  void* base =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) {
    entry(arg);  // on the stack it has, unwatched
    std::abort();
  }
  new_stack_start& s = first_start;
  s.entry = entry;
  s.arg = arg;
  s.base = static_cast<char*>(base);
  s.bytes = bytes;
  ::getcontext(&s.to);
  s.to.uc_stack.ss_sp = base;
  s.to.uc_stack.ss_size = bytes;
  s.to.uc_link = nullptr;
  ::makecontext(&s.to, start_on_new_stack, 0);
#ifdef OS2CP_ADDRESS_SANITIZER
  __sanitizer_start_switch_fiber(&s.fake_stack, base, bytes);
#endif
#ifdef OS2CP_THREAD_SANITIZER
  __tsan_switch_to_fiber(__tsan_create_fiber(0), 0);
#endif
  ::swapcontext(&s.from, &s.to);
  std::abort();  // never switched back
}

void fill_exception_blocks(TIB& tib) {
  tib.tib_pexchain = chain != nullptr ? chain : END_OF_CHAIN;
  stack_watch* s = this_stack;
  tib.tib_pstack = s != nullptr ? s->low + stack_watch_bytes : nullptr;
  tib.tib_pstacklimit = s != nullptr ? s->high : nullptr;
}

}  // namespace os2cp

using namespace os2cp;

APIRET DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD record) {
  if (record == nullptr) return ERROR_INVALID_PARAMETER;
  if (stack_watch* s = this_stack) rearm(*s);
  record->prev_structure = chain != nullptr ? chain : END_OF_CHAIN;
  chain = record;
  return NO_ERROR;
}

APIRET DosSetMem(PVOID base, ULONG size, ULONG flags) {
  stack_watch* s = this_stack;
  constexpr uintptr_t os2_page = 4096;
  char* low = static_cast<char*>(base);
  if (s == nullptr || size == 0 || reinterpret_cast<uintptr_t>(base) % os2_page != 0 || size % os2_page != 0 ||
      low < s->low + stack_watch_bytes || low + size > s->high)
    return ERROR_INVALID_ADDRESS;
  const bool decommit = flags == PAG_DECOMMIT;
  if (!decommit && (flags & (PAG_READ | PAG_WRITE)) != (PAG_READ | PAG_WRITE)) return ERROR_INVALID_PARAMETER;
  // Whole host pages.
  char* begin = low - reinterpret_cast<uintptr_t>(low) % page_bytes;
  char* end = low + size + (page_bytes - reinterpret_cast<uintptr_t>(low + size) % page_bytes) % page_bytes;
  if (decommit) {
    if (s->ended_low != s->ended_high) return ERROR_INVALID_PARAMETER;  // one end at a time
    s->ended_low = begin;
    s->ended_high = end;
    ::mprotect(begin, static_cast<std::size_t>(end - begin), PROT_NONE);
  } else if ((flags & PAG_GUARD) != 0) {
    if (s->guarded_low != s->guarded_high) return ERROR_INVALID_PARAMETER;  // one guarded range at a time
    s->guarded_low = begin;
    s->guarded_high = end;
    ::mprotect(begin, static_cast<std::size_t>(end - begin), PROT_NONE);
  } else {
    ::mprotect(begin, static_cast<std::size_t>(end - begin), PROT_READ | PROT_WRITE);
    if (begin <= s->guarded_low && end >= s->guarded_high) s->guarded_low = s->guarded_high = nullptr;
    if (begin <= s->ended_low && end >= s->ended_high) s->ended_low = s->ended_high = nullptr;
  }
  return NO_ERROR;
}

APIRET DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD record) {
  for (PEXCEPTIONREGISTRATIONRECORD r = chain; r != nullptr && r != END_OF_CHAIN; r = r->prev_structure) {
    if (r != record) continue;
    chain = record->prev_structure != END_OF_CHAIN ? record->prev_structure : nullptr;
    return NO_ERROR;
  }
  return ERROR_INVALID_PARAMETER;
}
