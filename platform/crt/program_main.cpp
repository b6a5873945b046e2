// The host's entry: close what the process inherited, initialise the
// platform, run the product's entry, end the process through the runtime
// with its result. The session (display, transcript, simulated user)
// starts with the first WinInitialize and confines the process before its
// first thread (platform/user/session.cpp); a run without windows confines
// it with crt::confine. The product runs on a stack the platform made, so
// that the first thread's stack running out is an exception the program
// can handle (platform/dos/stacks.h), as on OS/2, not the host's crash.
#include <fcntl.h>
#include <os2crt.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>

#include "../dos/sandbox.h"
#include "../dos/stacks.h"

int os2_main(int argc, char** argv);

namespace {

// A Presentation Manager program has no terminal: nothing it runs may wait
// for input there (a page script's PARSE LINEIN would, and an exit would then
// wait on the blocked stream). Its standard input is the null device, where
// every read ends at once.
void detach_standard_input() {
  const int null_device = ::open("/dev/null", O_RDONLY);
  if (null_device > 0) {
    ::dup2(null_device, 0);
    ::close(null_device);
  }
}

// The first thread's stack: as large as the host would have given it
// (its stack limit), within these bounds.
constexpr std::size_t least_first_stack = 8u << 20;
constexpr std::size_t most_first_stack = 256u << 20;

std::size_t first_stack_size() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return least_first_stack;
  const std::size_t host = static_cast<std::size_t>(limit.rlim_cur);
  return host < least_first_stack ? least_first_stack : host > most_first_stack ? most_first_stack : host;
}

struct program_arguments {
  int argc;
  char** argv;
};

void run_program(void* p) {
  const program_arguments* arguments = static_cast<const program_arguments*>(p);
  crt::exit(os2_main(arguments->argc, arguments->argv));
}

}  // namespace

int main(int argc, char** argv) {
  os2cp::sandbox_close_inherited();
  detach_standard_input();
  crt::init_program(argc, argv);
  program_arguments arguments{argc, argv};
  os2cp::run_on_new_stack(first_stack_size(), run_program, &arguments);
}
