// The calls into the REXX interpreter. This file alone includes the
// interpreter's header: its type names (ULONG, PVOID, ...) are not those of
// our OS/2 header, so nothing here includes os2.h and the rest of the bridge
// sees plain types only.

#define INCL_RXFUNC
#define INCL_RXSUBCOM
#include <rexxsaa.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <utility>

#include "script/internal.h"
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

// One entry point per table row, each passing its call on to the handler of its row.
template <int row>
APIRET APIENTRY entry_point(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
  restore_signals();
  return script_functions[row].handler(name, argc, reinterpret_cast<script_string*>(argv), queue,
                                       reinterpret_cast<script_string*>(result));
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
// environments and its host-path file functions (STREAM, LINEOUT, ...).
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

}  // namespace

// Registration results are ignored: a name already registered keeps working.
void register_script_functions() {
  save_signals();
  for (int row = 0; row < script_function_count; ++row)
    RexxRegisterFunctionExe(script_functions[row].name, entry_points[row]);
  RexxRegisterSubcomExe(command_environment, refuse_command, nullptr);
}

void deregister_script_functions() {
  for (int row = 0; row < script_function_count; ++row) RexxDeregisterFunction(script_functions[row].name);
  RexxDeregisterSubcom(command_environment, nullptr);
}

long rexx_run(const char* name, const char* source, size_t length, const char* argument, int* return_code) {
  RXSTRING arguments[1];
  size_t argument_length = 0;
  while (argument[argument_length] != '\0') ++argument_length;
  MAKERXSTRING(arguments[0], const_cast<char*>(argument), argument_length);

  RXSTRING instore[2];
  MAKERXSTRING(instore[0], const_cast<char*>(source), length);
  MAKERXSTRING(instore[1], nullptr, 0);  // no pre-tokenised image

  SHORT code = 0;
  RXSTRING result;
  MAKERXSTRING(result, nullptr, 0);
  const APIRET status =
      RexxStart(1, arguments, name, instore, command_environment, RXCOMMAND | RXRESTRICTED, nullptr, &code, &result);

  restore_signals();

  // The interpreter may hand back a tokenised image and a result; neither is used.
  if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
  if (result.strptr != nullptr) RexxFreeMemory(result.strptr);

  *return_code = code;  // widened with its sign
  return static_cast<long>(status);
}

