// Drive allocation information, the hard-error switch and system values.
#include "state.h"

#include <sys/statvfs.h>
#include <time.h>

#include <cstring>

using namespace os2cp;

namespace {

// Allocation units for a drive's sizes in KB: 4 KB clusters (8 sectors
// of 512 bytes) when the free space is a whole number of them, else 1 KB
// units, so that units × unit size is the free KB exactly; larger units
// only when the count would not fit 32 bits.
void fill_allocation(uint64_t total_kb, uint64_t free_kb, FSALLOCATE& out) {
  // The total is rounded down to whole units and may lose a little: 1002 KB total with 400 KB free
  // gives 4 KB units, 250 in all and 100 available.
  uint64_t unit_kb = free_kb % 4 == 0 ? 4 : 1;
  while (free_kb / unit_kb > 0xFFFFFFFFu || total_kb / unit_kb > 0xFFFFFFFFu) unit_kb *= 2;
  out.idFileSystem = 0;
  out.cbSector = 512;
  out.cSectorUnit = static_cast<ULONG>(unit_kb * 2);
  out.cUnit = static_cast<ULONG>(total_kb / unit_kb);
  out.cUnitAvail = static_cast<ULONG>(free_kb / unit_kb);
}

}  // namespace

APIRET DosQueryFSInfo(ULONG disknum, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  int drive;
  int64_t override_kb;
  {
    auto guard = lock_machine();
    // Drive 0 means the current one. The cast comes before the range check, so a number that turns
    // negative in it is refused as well.
    drive = disknum == 0 ? state().current_drive : static_cast<int>(disknum);
    if (drive < 1 || drive > drive_count) return ERROR_INVALID_DRIVE;
    // Drives count from 1 and the array from 0. The value is copied here so that the host is asked
    // for its sizes without the lock held.
    override_kb = state().free_kb[drive - 1];
  }
  unique_fd folder;
  if (APIRET rc = open_drive(drive, folder)) return rc;
  if (ulInfoLevel != FSIL_ALLOC) return ERROR_INVALID_LEVEL;
  if (!pInfoBuf) return ERROR_INVALID_PARAMETER;
  if (cbInfoBuf < sizeof(FSALLOCATE)) return ERROR_BUFFER_OVERFLOW;

  struct statvfs vfs;
  if (::fstatvfs(folder.get(), &vfs) != 0) return ERROR_NOT_READY;
  // Both counts are in units of f_frsize; widening before the multiplication keeps large volumes
  // from overflowing.
  uint64_t total_kb = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize / 1024;
  uint64_t free_kb = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / 1024;
  // A negative override means none is set, while 0 is a real value and reports a full drive. The
  // total is raised where needed so that free space never exceeds it: 1000 KB on the host with an
  // override of 5000 reports 5000 for both.
  if (override_kb >= 0) {
    free_kb = static_cast<uint64_t>(override_kb);
    if (total_kb < free_kb) total_kb = free_kb;
  }
  FSALLOCATE info;
  fill_allocation(total_kb, free_kb, info);
  // The caller's buffer is touched only here, after every check has passed.
  std::memcpy(pInfoBuf, &info, sizeof info);
  return NO_ERROR;
}

APIRET DosError(ULONG error) {
  // Unknown bits are refused before either switch changes.
  if (error & ~static_cast<ULONG>(FERR_ENABLEHARDERR | FERR_DISABLEEXCEPTION)) return ERROR_INVALID_PARAMETER;
  auto guard = lock_machine();
  // Each call sets both switches, with opposite senses: 0 turns hard errors off and exceptions on.
  state().hard_errors = (error & FERR_ENABLEHARDERR) != 0;
  state().exceptions = (error & FERR_DISABLEEXCEPTION) == 0;
  return NO_ERROR;
}

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  if (iStart < QSV_MAX_PATH_LENGTH || iLast > QSV_MS_COUNT || iStart > iLast) return ERROR_INVALID_PARAMETER;
  if (!pBuf) return ERROR_INVALID_PARAMETER;
  // Both ends of the range count, so indexes 5 to 7 need room for three values.
  if (cbBuf < (iLast - iStart + 1) * sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
  char boot;
  {
    auto guard = lock_machine();
    boot = state().boot_drive;
  }
  ULONG* out = static_cast<ULONG*>(pBuf);
  for (ULONG i = iStart; i <= iLast; ++i) {
    // An index in the range without a case below reports 0.
    ULONG v = 0;
    switch (i) {
      case QSV_MAX_PATH_LENGTH:
        v = CCHMAXPATH;
        break;
      case QSV_MAX_TEXT_SESSIONS:
        v = 16;
        break;
      case QSV_MAX_PM_SESSIONS:
        v = 16;
        break;
      case QSV_MAX_VDM_SESSIONS:
        v = 16;
        break;
      case QSV_BOOT_DRIVE:
        // Drive letters become numbers from 1: 'C' gives 3.
        v = static_cast<ULONG>(boot - 'A' + 1);
        break;
      case QSV_DYN_PRI_VARIATION:
        v = 1;
        break;
      case QSV_MAX_WAIT:
        v = 3;
        break;
      case QSV_MIN_SLICE:
        v = 32;
        break;
      case QSV_MAX_SLICE:
        v = 248;
        break;
      case QSV_PAGE_SIZE:
        v = 4096;
        break;
      case QSV_VERSION_MAJOR:
        v = 20;
        break;  // OS/2 Warp 4.5 reports 20.45
      case QSV_VERSION_MINOR:
        v = 45;
        break;
      case QSV_VERSION_REVISION:
        v = 0;
        break;
      case QSV_MS_COUNT: {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Milliseconds from a clock that setting the time of day does not move; the cast keeps the
        // low 32 bits, so the count wraps to 0 after about 49.7 days.
        v = static_cast<ULONG>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
        break;
      }
    }
    out[i - iStart] = v;
  }
  return NO_ERROR;
}
