// Workplace Shell object creation.
#pragma once

#include "os2def.h"

// ulFlags of WinCreateObject: what to do when an object with the setup
// string's OBJECTID exists already.
#define CO_FAILIFEXISTS 0
#define CO_REPLACEIFEXISTS 1
#define CO_UPDATEIFEXISTS 2

// Creates an object of class pszClassName titled pszTitle in the folder
// pszLocation (an object id such as "<WP_DESKTOP>", or the OBJECTID of a
// folder created earlier). pszSetupString holds "KEY=value" pairs separated
// by ";". Returns the object's handle, or 0 when the class or location is
// unknown, the setup string is not valid, or the object exists and
// ulFlags says to fail.
HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation, ULONG ulFlags);

// The object whose object id is pszObjectID ("<MYAPP_FOLDER>"), or 0 when
// there is none.
HOBJECT WinQueryObject(PCSZ pszObjectID);

// Deletes the object hObject; a folder goes with every object it holds.
// FALSE for an unknown handle or a folder every desktop has.
BOOL WinDestroyObject(HOBJECT hObject);
