// The syntax read shared by the stub and the packaging tool.

#include "script/syntax.h"

#define INCL_RXSYSEXIT
#include <rexxsaa.h>

namespace {

constexpr char exit_name[] = "SCRIPT_SYNTAX";

// The interpreter has read the whole program when it asks the
// initialisation exit, which stops it there.
thread_local bool reached_first_clause = false;

LONG APIENTRY stop_before_first_clause(LONG function, LONG subfunction, PEXIT) {
  if (function == RXINI) {
    reached_first_clause = true;
    return RXEXIT_RAISE_ERROR;
  }
  // The report of that stop is no finding.
  if (function == RXSIO && subfunction == RXSIOTRC) return RXEXIT_HANDLED;
  return RXEXIT_NOT_HANDLED;
}

}  // namespace

long rexx_read_only(const char* name, const char* source, size_t length) {
  // Registrations hold for the registering thread only.
  static thread_local const bool registered =
      (RexxRegisterExitExe(exit_name, reinterpret_cast<RexxExitHandler*>(stop_before_first_clause), nullptr), true);
  (void)registered;
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], const_cast<char*>(source), length);
  MAKERXSTRING(instore[1], nullptr, 0);  // no pre-tokenised image
  RXSYSEXIT exits[] = {
      {const_cast<PSZ>(exit_name), RXINI},
      {const_cast<PSZ>(exit_name), RXSIO},
      {nullptr, RXENDLST},
  };
  SHORT code = 0;
  RXSTRING result;
  MAKERXSTRING(result, nullptr, 0);
  reached_first_clause = false;
  const APIRET status = RexxStart(0, nullptr, const_cast<PSZ>(name), instore, const_cast<PSZ>("CMD"),
                                  RXCOMMAND | RXRESTRICTED, exits, &code, &result);
  if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
  if (result.strptr != nullptr) RexxFreeMemory(result.strptr);
  return reached_first_clause ? 0 : static_cast<long>(status);
}
