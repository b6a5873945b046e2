// Thread identity and information blocks, sleeping, the clock, and the
// end of a thread or of the process.
#include "stacks.h"
#include "state.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace os2cp {

namespace {

struct thread_blocks {
  ULONG tid = 0;
  TIB tib{};
  TIB2 tib2{};
};
thread_local thread_blocks this_thread;

}  // namespace

ULONG current_tid() {
  if (this_thread.tid == 0) {
    bool first = ::syscall(SYS_gettid) == ::getpid();
    this_thread.tid = first ? 1 : state().next_tid.fetch_add(1);
  }
  return this_thread.tid;
}

void adopt_tid(ULONG tid) { this_thread.tid = tid; }

void end_process(int code, bool restart) {
  // A hook that ends the process again ends it at once with its code.
  static thread_local bool ending_here = false;
  if (ending_here) {
    std::fflush(nullptr);
    ::_exit(code);
  }
  platform_state& st = state();
  bool expected = false;
  if (!st.ending.compare_exchange_strong(expected, true)) {
    // Another thread is ending the process; this one stops here.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  ending_here = true;
  if (restart) {
    if (crt::restart_hook hook = st.restart_hook.load()) hook();
  }
  if (crt::exit_hook hook = st.exit_hook.load()) hook(code);
  std::fflush(nullptr);
  if (auto cleanup = st.exit_cleanup.load()) cleanup();
  ::_exit(code);
}

}  // namespace os2cp

using namespace os2cp;

APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
  if (pptib) {
    thread_blocks& t = this_thread;
    t.tib2.tib2_ultid = current_tid();
    t.tib2.tib2_ulpri = 0x200;  // regular class, level 0
    t.tib.tib_ptib2 = &t.tib2;
    t.tib.tib_ordinal = t.tib2.tib2_ultid;
    fill_exception_blocks(t.tib);
    *pptib = &t.tib;
  }
  if (pppib) {
    PIB& process_block = state().process_block;
    process_block.pib_ulpid = static_cast<ULONG>(::getpid());
    process_block.pib_ulppid = static_cast<ULONG>(::getppid());
    *pppib = &process_block;
  }
  return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
  if (msec == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(msec));
  }
  return NO_ERROR;
}

APIRET DosGetDateTime(PDATETIME pdt) {
  if (!pdt) return ERROR_INVALID_PARAMETER;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  {
    std::lock_guard<std::mutex> guard(time_zone_lock());
    localtime_r(&ts.tv_sec, &tm);
  }
  pdt->hours = static_cast<UCHAR>(tm.tm_hour);
  pdt->minutes = static_cast<UCHAR>(tm.tm_min);
  pdt->seconds = static_cast<UCHAR>(tm.tm_sec);
  pdt->hundredths = static_cast<UCHAR>(ts.tv_nsec / 10000000);
  pdt->day = static_cast<UCHAR>(tm.tm_mday);
  pdt->month = static_cast<UCHAR>(tm.tm_mon + 1);
  pdt->year = static_cast<USHORT>(tm.tm_year + 1900);
  pdt->timezone = static_cast<SHORT>(-tm.tm_gmtoff / 60);  // minutes west of UTC
  pdt->weekday = static_cast<UCHAR>(tm.tm_wday);
  return NO_ERROR;
}

void DosExit(ULONG action, ULONG result) {
  if (action == EXIT_PROCESS || current_tid() == 1) end_process(static_cast<int>(result), false);
  ::pthread_exit(nullptr);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OS2_RACE_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(OS2_RACE_CHECKED)
// The race detector waits a second at every process end by default, for
// threads still running to report; the process end here stops every thread
// within milliseconds, and tests start many processes. TSAN_OPTIONS still
// overrides this. Weak, so that a program's own defaults take over.
extern "C" __attribute__((weak)) const char* __tsan_default_options() { return "atexit_sleep_ms=50"; }
#endif
