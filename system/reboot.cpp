// Restart through the DOS device driver.
#include <os2.h>

#include "state/install_log.h"
#include "system/system.h"

namespace {

constexpr ULONG restart_category = 0xD5;
constexpr ULONG restart_function = 0xAB;

}  // namespace

APIRET installer_reboot() {
  // Every line of the log must be on disk before the machine goes down.
  install_log_close();

  HFILE device = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(system_api_text("\\DEV\\DOS$"), &device, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
  if (rc != 0) return rc;
  DosDevIOCtl(device, restart_category, restart_function, nullptr, 0, nullptr, nullptr, 0, nullptr);
  return DosClose(device);
}
