// The OS/2 API as product code sees it: base types, the Control Program
// and, where present, Presentation Manager, its controls, GPI and the
// Workplace Shell.
#pragma once

#include "os2def.h"
#include "os2dos.h"

#if __has_include("os2pm.h")
#include "os2pm.h"
#endif
#if __has_include("os2ctl.h")
#include "os2ctl.h"
#endif
#if __has_include("os2gpi.h")
#include "os2gpi.h"
#endif
#if __has_include("os2wps.h")
#include "os2wps.h"
#endif
