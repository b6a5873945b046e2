// Environment, thread start, the interactive-interrupt signal and the end
// of the process.
#include "../dos/codepage.h"
#include "../dos/state.h"
#include "../dos/sandbox.h"
#include "../dos/stacks.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

using namespace os2cp;

namespace {

// ---------------------------------------------------------------------------
// The console
//
// What the program writes to its standard output and error is the machine's
// code-page text, as on an OS/2 console; the host's terminal takes UTF-8.
// The program's stdout and stderr become streams that convert on their way
// to descriptors 1 and 2; the platform's own UTF-8 lines (the transcript,
// host paths) go to the host's streams, which host_stderr() gives.

std::FILE* host_error_stream = nullptr;

ssize_t console_write(void* cookie, const char* buffer, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  const std::string text = codepage::to_utf8(std::string_view(buffer, size));
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    at += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

std::FILE* console_stream(int fd, int buffering) {
  std::FILE* f =
      fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", {nullptr, console_write, nullptr, nullptr});
  if (f != nullptr) std::setvbuf(f, nullptr, buffering, BUFSIZ);
  return f;
}

void convert_console() {
  if (host_error_stream != nullptr) return;
  std::fflush(stdout);
  std::fflush(stderr);
  host_error_stream = stderr;
  if (std::FILE* out = console_stream(1, ::isatty(1) ? _IOLBF : _IOFBF)) stdout = out;
  if (std::FILE* err = console_stream(2, _IONBF)) stderr = err;
}

// ---------------------------------------------------------------------------
// Thread start
//
// The stack holds at least the bytes asked for, rounded up to whole pages,
// above its watched guard and reserve (platform/dos/stacks.h). Host
// libraries (the display's font and drawing code, sanitizer runtimes) need
// far more stack than OS/2 code did, so no thread gets less than
// min_thread_stack: a 32 KB request, fine on OS/2, would overflow here.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OS2CP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OS2CP_SANITIZED 1
#endif
#endif

#ifdef OS2CP_SANITIZED
constexpr std::size_t min_thread_stack = 1024 * 1024;
#else
constexpr std::size_t min_thread_stack = 256 * 1024;
#endif

struct thread_start {
  void (*start)(void*);
  void* arg;
  ULONG tid;
};

// Threads started by beginthread that have not ended yet.
std::atomic<int> started_threads{0};

// The thread's stack as the thread library made it, [low, high).
bool own_stack(char*& low, char*& high) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* address = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &address, &size) == 0 && size > stack_watch_bytes;
  pthread_attr_destroy(&attr);
  low = static_cast<char*>(address);
  high = low + size;
  return known;
}

void run_thread(const thread_start& rec) {
  struct running {
    ~running() { started_threads.fetch_sub(1); }  // also when DosExit ends the thread
  } counted;
  rec.start(rec.arg);
}

void* thread_main(void* p) {
  thread_start rec = *static_cast<thread_start*>(p);
  delete static_cast<thread_start*>(p);
  adopt_tid(rec.tid);
  char *low = nullptr, *high = nullptr;
  if (own_stack(low, high)) {
    stack_watch watch(low, high);  // whole again when the thread ends, also through DosExit
    run_thread(rec);
  } else {
    run_thread(rec);
  }
  return nullptr;
}

std::size_t stack_for(unsigned requested) {
  long page = ::sysconf(_SC_PAGESIZE);
  std::size_t ps = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::size_t size = (static_cast<std::size_t>(requested) + ps - 1) / ps * ps;
  std::size_t floor = min_thread_stack;
  if (floor < static_cast<std::size_t>(PTHREAD_STACK_MIN)) floor = PTHREAD_STACK_MIN;
  return (size < floor ? floor : size) + stack_watch_bytes;
}

// ---------------------------------------------------------------------------
// Interactive interrupt
//
// The host signal only writes a byte to a pipe; a thread of the runtime
// reads it and calls the handler outside the signal context, where it may
// do anything a thread may.

void on_host_interrupt(int) {
  int saved = errno;
  char byte = 1;
  ssize_t n = ::write(state().interrupt_pipe[1], &byte, 1);
  (void)n;
  errno = saved;
}

void* interrupt_thread(void*) {
  platform_state& s = state();
  for (;;) {
    char byte;
    ssize_t n = ::read(s.interrupt_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    crt::sighandler h = s.interrupt_handler.load();
    if (h != crt::sig_default && h != crt::sig_ignore && h) h(crt::sig_interrupt);
  }
}

bool start_interrupt_thread() {
  platform_state& s = state();
  bool ok = true;
  std::call_once(s.interrupt_started, [&] {
    if (::pipe2(s.interrupt_pipe, O_CLOEXEC) != 0) {
      ok = false;
      return;
    }
    ::fcntl(s.interrupt_pipe[1], F_SETFL, O_NONBLOCK);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, stack_for(0));
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);  // the reader takes no host signals
    pthread_t t;
    ok = pthread_create(&t, &attr, interrupt_thread, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
  });
  return ok && s.interrupt_pipe[1] >= 0;
}

// ---------------------------------------------------------------------------
// The REXX interpreter's options
//
// The interpreter reads its default options from the environment. Its
// traceback of an error more than a dozen calls deep is pruned by default,
// and the pruned form writes past the end of its buffer; the full form does
// not. Set before main, for every program of the platform, whatever the
// host's environment said.

const bool rexx_options_set = ::setenv("REGINA_OPTIONS", "NOPRUNE_TRACE", 1) == 0;

}  // namespace

namespace crt {

const char* getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

int beginthread(void (*start)(void*), unsigned stack_size, void* arg) {
  if (!start) {
    errno = EINVAL;
    return -1;
  }
  auto* rec = new (std::nothrow) thread_start{start, arg, state().next_tid.fetch_add(1)};
  if (!rec) {
    errno = ENOMEM;
    return -1;
  }
  ULONG tid = rec->tid;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_attr_setstacksize(&attr, stack_for(stack_size));
  pthread_t t;
  started_threads.fetch_add(1);
  if (rc == 0) rc = pthread_create(&t, &attr, thread_main, rec);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    started_threads.fetch_sub(1);
    delete rec;
    errno = rc;
    return -1;
  }
  return static_cast<int>(tid);
}

int threads_running() { return started_threads.load(); }

void sig_default(int) {}
void sig_ignore(int) {}

sighandler signal(int sig, sighandler handler) {
  if (sig != sig_interrupt || !handler) {
    errno = EINVAL;
    return nullptr;
  }
  platform_state& s = state();
  std::lock_guard<std::mutex> guard(s.interrupt_lock);
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (handler == sig_default) {
    sa.sa_handler = SIG_DFL;
  } else if (handler == sig_ignore) {
    sa.sa_handler = SIG_IGN;
  } else {
    if (!start_interrupt_thread()) {
      errno = EAGAIN;
      return nullptr;
    }
    sa.sa_handler = on_host_interrupt;
  }
  sighandler previous = s.interrupt_handler.exchange(handler);
  if (::sigaction(SIGINT, &sa, nullptr) != 0) {
    s.interrupt_handler.store(previous);
    return nullptr;
  }
  return previous;
}

void confine() { os2cp::sandbox_start(); }

void exit(int code) { end_process(code, false); }

exit_hook set_exit_hook(exit_hook hook) { return state().exit_hook.exchange(hook); }

restart_hook set_restart_hook(restart_hook hook) { return state().restart_hook.exchange(hook); }

}  // namespace crt

std::FILE* os2cp::host_stderr() { return host_error_stream != nullptr ? host_error_stream : stderr; }

namespace crt {

void init_program(int argc, char** argv) {
  codepage::read_setting();
  convert_console();
  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.program_lock);
  st.argv0 = argc > 0 && argv && argv[0] ? argv[0] : "";
  st.arguments.clear();
  for (int i = 1; argv && i < argc; ++i)
    if (argv[i]) st.arguments.emplace_back(argv[i]);
}

}  // namespace crt
