// Thread start, the program's own file, the interrupt signal and the end
// of the process.
#include "helpers.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

using cptest::machine_test;

namespace {

struct stack_probe {
  size_t stack = 0;
  ULONG tid = 0;
  HEV done = 0;
};

void probe_stack(void* p) {
  auto* probe = static_cast<stack_probe*>(p);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &probe->stack);
    pthread_attr_destroy(&attr);
  }
  PTIB tib;
  DosGetInfoBlocks(&tib, nullptr);
  probe->tid = tib->tib_ptib2->tib2_ultid;
  DosPostEventSem(probe->done);
}

TEST(beginthread, StackSizeIsHonoured) {
  for (unsigned size : {32768u, 8u * 1024 * 1024 + 100}) {
    SCOPED_TRACE(size);
    stack_probe probe;
    ASSERT_EQ(DosCreateEventSem(nullptr, &probe.done, 0, FALSE), (APIRET)NO_ERROR);
    int tid = crt::beginthread(probe_stack, size, &probe);
    ASSERT_GT(tid, 1);
    ASSERT_EQ(DosWaitEventSem(probe.done, 10000), (APIRET)NO_ERROR);
    EXPECT_GE(probe.stack, size);
    EXPECT_EQ(probe.tid, static_cast<ULONG>(tid));  // the id the start gave back
    EXPECT_EQ(DosCloseEventSem(probe.done), (APIRET)NO_ERROR);
  }
  EXPECT_EQ(crt::beginthread(nullptr, 4096, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

// ---------------------------------------------------------------------------
// A stack that runs out

// A thread that nests calls until its exception handler has been told
// that its stack runs into the reserve, and then returns: the thread goes on
// with the reserve and ends as usual; without a handler the host's fault
// would end the process.
struct stack_run {
  HEV done = 0;
  PVOID low = nullptr, high = nullptr;
  bool inside = false;  // a local of the thread lies in [tib_pstack, tib_pstacklimit)
  int reports = 0;
  ULONG number = 0, flags = 0;
  PVOID deepest = nullptr;  // the deepest frame, when the handler was told
  APIRET unset = 1, unset_again = 0;
};
thread_local stack_run* running_out = nullptr;

ULONG APIENTRY note_stack(PEXCEPTIONREPORTRECORD report, PEXCEPTIONREGISTRATIONRECORD, PCONTEXTRECORD, PVOID) {
  ++running_out->reports;
  running_out->number = report->ExceptionNum;
  running_out->flags = report->fHandlerFlags;
  return XCPT_CONTINUE_EXECUTION;
}

__attribute__((noinline)) int nest(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (running_out->reports > 0) {
    running_out->deepest = const_cast<char*>(&frame[0]);
    return frame[0];
  }
  return nest(depth + 1) + frame[0];  // no tail call
}

void run_out_of_stack(void* p) {
  auto* run = static_cast<stack_run*>(p);
  running_out = run;
  PTIB tib = nullptr;
  DosGetInfoBlocks(&tib, nullptr);
  run->low = tib->tib_pstack;
  run->high = tib->tib_pstacklimit;
  char local = 0;
  run->inside = &local >= static_cast<char*>(run->low) && &local < static_cast<char*>(run->high);
  EXCEPTIONREGISTRATIONRECORD record{nullptr, note_stack};
  DosSetExceptionHandler(&record);
  nest(0);
  run->unset = DosUnsetExceptionHandler(&record);
  run->unset_again = DosUnsetExceptionHandler(&record);  // no longer in the chain
  DosPostEventSem(run->done);
}

TEST(beginthread, StackRunningOutIsToldToTheThreadsHandler) {
  stack_run run;
  ASSERT_EQ(DosCreateEventSem(nullptr, &run.done, 0, FALSE), (APIRET)NO_ERROR);
  ASSERT_GT(crt::beginthread(run_out_of_stack, 65536, &run), 1);
  ASSERT_EQ(DosWaitEventSem(run.done, 60000), (APIRET)NO_ERROR);
  EXPECT_TRUE(run.inside);
  EXPECT_EQ(run.reports, 1);
  EXPECT_EQ(run.number, XCPT_UNABLE_TO_GROW_STACK);
  EXPECT_EQ(run.flags, 0u);         // continuable
  EXPECT_LT(run.deepest, run.low);  // the thread went on in the reserve below tib_pstack
  EXPECT_EQ(run.unset, (APIRET)NO_ERROR);
  EXPECT_EQ(run.unset_again, (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCloseEventSem(run.done), (APIRET)NO_ERROR);
}

// ---------------------------------------------------------------------------
// The program's own file

class own_file : public machine_test {
 protected:
  ~own_file() override { crt::init_program(0, nullptr); }
  static bool is_executable(std::FILE* f) {
    char magic[4] = {};
    bool ok = f && std::fread(magic, 1, 4, f) == 4 &&
              std::memcmp(magic,
                          "\x7f"
                          "ELF",
                          4) == 0;
    if (f) std::fclose(f);
    return ok;
  }
};

TEST_F(own_file, Argv0OpensTheRunningExecutable) {
  // Started through PATH or under an OS/2 name: argv[0] is no host path,
  // the running image is opened instead.
  char name[] = "C:\\APPS\\INSTALL.EXE";
  char* argv[] = {name, nullptr};
  crt::init_program(1, argv);
  EXPECT_TRUE(is_executable(crt::fopen("C:\\APPS\\INSTALL.EXE", "rb")));
  EXPECT_EQ(crt::fopen("c:\\apps\\install.exe", "rb"), nullptr);  // only the exact text
  EXPECT_EQ(crt::fopen("C:\\APPS\\INSTALL.EXE", "wb"), nullptr);  // never for writing

  // A host path that opens is used as it is.
  char exe[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  char* host_argv[] = {exe, nullptr};
  crt::init_program(1, host_argv);
  EXPECT_TRUE(is_executable(crt::fopen(exe, "rb")));

  // A name that is not the program's own is an OS/2 path.
  ASSERT_TRUE(cptest::write_file("C:\\INSTALL.EXE", "not elf"));
  EXPECT_FALSE(is_executable(crt::fopen("C:\\INSTALL.EXE", "rb")));
}

// ---------------------------------------------------------------------------
// Interrupt signal

HEV interrupted = 0;
std::atomic<ULONG> handler_tid{0};
std::atomic<int> handler_sig{0};

void on_interrupt(int sig) {
  PTIB tib;
  DosGetInfoBlocks(&tib, nullptr);
  handler_tid = tib->tib_ptib2->tib2_ultid;
  handler_sig = sig;
  DosPostEventSem(interrupted);
}

TEST(interrupt, HandlerRunsOutsideTheSignalContext) {
  ASSERT_EQ(DosCreateEventSem(nullptr, &interrupted, 0, FALSE), (APIRET)NO_ERROR);
  EXPECT_EQ(crt::signal(crt::sig_interrupt, on_interrupt), crt::sig_default);
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  ASSERT_EQ(DosWaitEventSem(interrupted, 10000), (APIRET)NO_ERROR);
  EXPECT_EQ(handler_sig.load(), crt::sig_interrupt);
  EXPECT_NE(handler_tid.load(), 1u);

  // Ignored, the signal does nothing; the handler stays until replaced.
  EXPECT_EQ(crt::signal(crt::sig_interrupt, crt::sig_ignore), on_interrupt);
  ULONG posts;
  DosResetEventSem(interrupted, &posts);
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  EXPECT_EQ(DosWaitEventSem(interrupted, 50), (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(crt::signal(crt::sig_interrupt, crt::sig_default), crt::sig_ignore);

  EXPECT_EQ(crt::signal(15, on_interrupt), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(DosCloseEventSem(interrupted), (APIRET)NO_ERROR);
}

// ---------------------------------------------------------------------------
// Process end

void record_exit(int code) { std::fprintf(stderr, "[exit %d]", code); }

void exit_from_thread(void*) { crt::exit(5); }

TEST_F(machine_test, ExitFlushesRecordsAndEndsEveryThread) {
  EXPECT_EXIT(
      {
        crt::set_exit_hook(record_exit);
        std::FILE* f = crt::fopen("C:\\OUT.TXT", "wb");
        std::fputs("buffered", f);  // not flushed by hand
        crt::exit(3);
      },
      ::testing::ExitedWithCode(3), "\\[exit 3\\]");
  EXPECT_EQ(cptest::read_file("C:\\OUT.TXT"), "buffered");

  // From another thread, while the first one still runs.
  EXPECT_EXIT(
      {
        crt::set_exit_hook(record_exit);
        crt::beginthread(exit_from_thread, 65536, nullptr);
        for (;;) DosSleep(1000);
      },
      ::testing::ExitedWithCode(5), "\\[exit 5\\]");

  EXPECT_EXIT(DosExit(EXIT_PROCESS, 4), ::testing::ExitedWithCode(4), "");
}

TEST(environment, GetenvIsTheHostEnvironment) {
  ::setenv("CP_TEST_VALUE", "C:\\TEMP", 1);
  EXPECT_STREQ(crt::getenv("CP_TEST_VALUE"), "C:\\TEMP");
  ::unsetenv("CP_TEST_VALUE");
  EXPECT_EQ(crt::getenv("CP_TEST_VALUE"), nullptr);
}

}  // namespace
