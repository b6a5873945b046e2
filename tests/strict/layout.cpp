// The OS/2 structures keep the sizes and field offsets of the 32-bit system:
// what the system reads and writes through them, and what product code
// computes from them (record data at byte 56), lies where OS/2 puts it.
// Structures without pointers, and those that hold their pointers in 32-bit
// slots, are checked in every build; those with real pointers only where
// pointers are 32 bits (check.sh compiles this file with -m32 as well).
#include <os2.h>

#include <cstddef>
#include <type_traits>
#include <utility>

// Both macros stop the compilation when a layout drifts, so there is nothing to run. The size is
// in parentheses so that an expression such as sizeof(void*) can be passed, and # puts the
// arguments as written into the message: OS2_SIZE(POINTL, 8) fails with "POINTL is 8 bytes".
#define OS2_SIZE(type, size) static_assert(sizeof(type) == (size), #type " is " #size " bytes")
#define OS2_AT(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " is at byte " #offset)

// A field takes what its type in the OS/2 Toolkit takes, and refuses what
// that type refuses: a PVOID or PSZ field takes no const text, so product
// code that builds here builds against the Toolkit's headers too.
#define OS2_FIELD(type, field) decltype(std::declval<type&>().field)
// decltype gives the field's declared type, and the & added to it makes the test an assignment to
// an existing field from a temporary of type value. Nothing is evaluated, so no structure is
// created.
#define OS2_TAKES(type, field, value) \
  static_assert(std::is_assignable_v<OS2_FIELD(type, field)&, value>, #type "." #field " takes " #value)
// Holds when the assignment does not compile, for whatever reason. A misspelt field name still
// stops the build, because the decltype is formed outside the trait.
#define OS2_REFUSES(type, field, value) \
  static_assert(!std::is_assignable_v<OS2_FIELD(type, field)&, value>, #type "." #field " refuses " #value)

// The accepting checks matter as much as the refusals: a field type that refused everything would
// pass all the OS2_REFUSES lines.
OS2_TAKES(FIELDINFO, pTitleData, PSZ);
OS2_TAKES(FIELDINFO, pTitleData, void*);
OS2_REFUSES(FIELDINFO, pTitleData, PCSZ);
OS2_REFUSES(FIELDINFO, pTitleData, const char*);
OS2_REFUSES(FIELDINFO, pTitleData, const void*);
OS2_REFUSES(FIELDINFO, pUserData, const void*);
// FIELDINFO is 32 bytes in every build, so on a 64-bit host this link cannot be a plain pointer.
// The slot's own type has to accept FIELDINFO* and reject the const form.
OS2_TAKES(FIELDINFO, pNextFieldInfo, FIELDINFO*);
OS2_REFUSES(FIELDINFO, pNextFieldInfo, const FIELDINFO*);
OS2_TAKES(RECORDCORE, pszIcon, PSZ);
OS2_REFUSES(RECORDCORE, pszIcon, PCSZ);
OS2_REFUSES(RECORDCORE, pszText, PCSZ);
OS2_REFUSES(RECORDCORE, pszName, PCSZ);
OS2_REFUSES(RECORDCORE, pszTree, PCSZ);
OS2_REFUSES(RECORDCORE, preccNextRecord, const RECORDCORE*);
OS2_REFUSES(RECORDCORE, pTreeItemDesc, const TREEITEMDESC*);
OS2_REFUSES(MINIRECORDCORE, pszIcon, PCSZ);
OS2_REFUSES(FIELDINFOINSERT, pFieldInfoOrder, const FIELDINFO*);
OS2_REFUSES(RECORDINSERT, pRecordOrder, const RECORDCORE*);
OS2_REFUSES(RECORDINSERT, pRecordParent, const RECORDCORE*);
OS2_REFUSES(CNRINFO, pSortRecord, const void*);
OS2_REFUSES(CNRINFO, pszCnrTitle, PCSZ);
OS2_REFUSES(CNRINFO, pFieldInfoLast, const FIELDINFO*);
OS2_REFUSES(NOTIFYRECORDENTER, pRecord, const RECORDCORE*);
OS2_REFUSES(NOTIFYRECORDEMPHASIS, pRecord, const RECORDCORE*);
OS2_REFUSES(QUERYRECORDRECT, pRecord, const RECORDCORE*);
// The layouts of WNDPARAMS and CREATESTRUCT are checked only with 32-bit pointers, further down.
// Which types their fields accept does not depend on pointer width, so that is tested in every
// build.
OS2_REFUSES(WNDPARAMS, pszText, PCSZ);
OS2_REFUSES(CREATESTRUCT, pszText, PCSZ);
OS2_REFUSES(CREATESTRUCT, pCtlData, const void*);

// Base types.
OS2_SIZE(ULONG, 4);
// On 64-bit Unix hosts a C long has 8 bytes, so LONG cannot simply be long there.
OS2_SIZE(LONG, 4);
OS2_SIZE(USHORT, 2);
OS2_SIZE(SHORT, 2);
OS2_SIZE(BOOL, 4);
// Handles stay 4 bytes even where pointers have 8, so a host pointer does not fit in one.
OS2_SIZE(HWND, 4);
OS2_SIZE(HPS, 4);
OS2_SIZE(HPOINTER, 4);
OS2_SIZE(APIRET, 4);
// A message parameter can carry a pointer, so it grows with the host's pointers. QMSG holds two of
// them, which is why its layout is checked only in the 32-bit block.
OS2_SIZE(MPARAM, sizeof(void*));

// Geometry.
OS2_SIZE(POINTL, 8);
OS2_AT(POINTL, y, 4);
OS2_SIZE(RECTL, 16);
OS2_AT(RECTL, yBottom, 4);
OS2_AT(RECTL, xRight, 8);
OS2_AT(RECTL, yTop, 12);
OS2_SIZE(SIZEL, 8);
OS2_AT(SIZEL, cy, 4);

// Control Program.
OS2_SIZE(FDATE, 2);
OS2_SIZE(FTIME, 2);
OS2_SIZE(FILESTATUS3, 24);
// Dates and times are 2 bytes each and alternate, so the three pairs fill bytes 0 to 11 and cbFile
// follows at 12 without padding.
OS2_AT(FILESTATUS3, ftimeCreation, 2);
OS2_AT(FILESTATUS3, fdateLastAccess, 4);
OS2_AT(FILESTATUS3, fdateLastWrite, 8);
OS2_AT(FILESTATUS3, ftimeLastWrite, 10);
OS2_AT(FILESTATUS3, cbFile, 12);
OS2_AT(FILESTATUS3, cbFileAlloc, 16);
OS2_AT(FILESTATUS3, attrFile, 20);
OS2_AT(FSALLOCATE, cSectorUnit, 4);
OS2_AT(FSALLOCATE, cUnit, 8);
OS2_AT(FSALLOCATE, cUnitAvail, 12);
OS2_AT(FSALLOCATE, cbSector, 16);
OS2_AT(DATETIME, hundredths, 3);
OS2_AT(DATETIME, day, 4);
OS2_AT(DATETIME, month, 5);
OS2_AT(DATETIME, year, 6);
OS2_AT(DATETIME, timezone, 8);
OS2_AT(DATETIME, weekday, 10);
OS2_SIZE(TIB2, 16);
OS2_AT(TIB2, tib2_version, 8);
OS2_AT(TIB2, tib2_usMCCount, 12);
OS2_AT(TIB2, tib2_fMCForceFlag, 14);

// Presentation Manager.
OS2_SIZE(SWP, 36);
// The height comes before the width and y before x, so a positional initializer in the usual x, y,
// cx, cy order would fill the wrong fields.
OS2_AT(SWP, cy, 4);
OS2_AT(SWP, cx, 8);
OS2_AT(SWP, y, 12);
OS2_AT(SWP, x, 16);
OS2_AT(SWP, hwndInsertBehind, 20);
OS2_AT(SWP, hwnd, 24);
OS2_AT(SWP, ulReserved2, 32);
OS2_SIZE(TRACKINFO, 76);
OS2_AT(TRACKINFO, cxKeyboard, 16);
// Each rectangle takes 16 bytes and each size 8: 24 + 16 = 40, 40 + 16 = 56, 56 + 8 = 64, 64 + 8 =
// 72, and the 4 bytes of fs end the structure at 76.
OS2_AT(TRACKINFO, rclTrack, 24);
OS2_AT(TRACKINFO, rclBoundary, 40);
OS2_AT(TRACKINFO, ptlMinTrackSize, 56);
OS2_AT(TRACKINFO, ptlMaxTrackSize, 64);
OS2_AT(TRACKINFO, fs, 72);
OS2_AT(PARAM, cb, 4);
// The value bytes start here and run on for the length in cb, so the first value in a PRESPARAMS
// block lies at byte 4 + 8 = 12.
OS2_AT(PARAM, ab, 8);
OS2_AT(PRESPARAMS, aparam, 4);

// Control data and notifications.
OS2_SIZE(ENTRYFDATA, 8);
OS2_AT(ENTRYFDATA, cchEditLimit, 2);
OS2_AT(ENTRYFDATA, ichMinSel, 4);
OS2_AT(ENTRYFDATA, ichMaxSel, 6);
OS2_SIZE(SLDCDATA, 12);
OS2_AT(SLDCDATA, usScale1Increments, 4);
OS2_AT(SLDCDATA, usScale1Spacing, 6);
OS2_AT(SLDCDATA, usScale2Increments, 8);
OS2_AT(SLDCDATA, usScale2Spacing, 10);
OS2_SIZE(PAGESELECTNOTIFY, 12);
OS2_AT(PAGESELECTNOTIFY, ulPageIdCur, 4);
OS2_AT(PAGESELECTNOTIFY, ulPageIdNew, 8);

// Container: pointers in 32-bit slots, so checked everywhere.
OS2_SIZE(TREEITEMDESC, 16);
// Product code puts its own fields right behind this structure, so the size is itself an offset
// they rely on. With 8-byte pointers preccNextRecord at 16 would already push pszIcon from 20 to
// 24.
OS2_SIZE(RECORDCORE, 56);
OS2_AT(RECORDCORE, flRecordAttr, 4);
OS2_AT(RECORDCORE, ptlIcon, 8);
OS2_AT(RECORDCORE, preccNextRecord, 16);
OS2_AT(RECORDCORE, pszIcon, 20);
OS2_AT(RECORDCORE, hptrIcon, 24);
OS2_AT(RECORDCORE, hptrMiniIcon, 28);
OS2_AT(RECORDCORE, hbmBitmap, 32);
OS2_AT(RECORDCORE, hbmMiniBitmap, 36);
OS2_AT(RECORDCORE, pTreeItemDesc, 40);
OS2_AT(RECORDCORE, pszText, 44);
OS2_AT(RECORDCORE, pszName, 48);
OS2_AT(RECORDCORE, pszTree, 52);
// The offsets checked here equal those of the same fields in RECORDCORE, but the structure ends
// after hptrIcon, so a product's own data starts at byte 28 instead of 56.
OS2_SIZE(MINIRECORDCORE, 28);
OS2_AT(MINIRECORDCORE, preccNextRecord, 16);
OS2_AT(MINIRECORDCORE, pszIcon, 20);
OS2_AT(MINIRECORDCORE, hptrIcon, 24);
OS2_SIZE(FIELDINFO, 32);
OS2_AT(FIELDINFO, flData, 4);
OS2_AT(FIELDINFO, flTitle, 8);
OS2_AT(FIELDINFO, pTitleData, 12);
// Holds the distance from the start of a record to the column's data, so it depends on the record
// sizes above: 56 for a field directly behind a RECORDCORE.
OS2_AT(FIELDINFO, offStruct, 16);
OS2_AT(FIELDINFO, pUserData, 20);
OS2_AT(FIELDINFO, pNextFieldInfo, 24);
OS2_AT(FIELDINFO, cxWidth, 28);
OS2_SIZE(FIELDINFOINSERT, 16);
OS2_AT(FIELDINFOINSERT, pFieldInfoOrder, 4);
OS2_AT(FIELDINFOINSERT, fInvalidateFieldInfo, 8);
OS2_AT(FIELDINFOINSERT, cFieldInfoInsert, 12);
OS2_SIZE(RECORDINSERT, 24);
OS2_AT(RECORDINSERT, pRecordOrder, 4);
OS2_AT(RECORDINSERT, pRecordParent, 8);
OS2_AT(RECORDINSERT, fInvalidateRecord, 12);
OS2_AT(RECORDINSERT, zOrder, 16);
OS2_AT(RECORDINSERT, cRecordsInsert, 20);
OS2_SIZE(CNRINFO, 92);
OS2_AT(CNRINFO, pSortRecord, 4);
OS2_AT(CNRINFO, pFieldInfoLast, 8);
OS2_AT(CNRINFO, pFieldInfoObject, 12);
OS2_AT(CNRINFO, pszCnrTitle, 16);
OS2_AT(CNRINFO, flWindowAttr, 20);
OS2_AT(CNRINFO, ptlOrigin, 24);
OS2_AT(CNRINFO, cDelta, 32);
OS2_AT(CNRINFO, cRecords, 36);
OS2_AT(CNRINFO, slBitmapOrIcon, 40);
OS2_AT(CNRINFO, slTreeBitmapOrIcon, 48);
// Four 4-byte handles lie from here to byte 71. Checking the first at 56 and the last at 68 fixes
// the room for the two between them.
OS2_AT(CNRINFO, hbmExpanded, 56);
OS2_AT(CNRINFO, hptrCollapsed, 68);
OS2_AT(CNRINFO, cyLineSpacing, 72);
OS2_AT(CNRINFO, cxTreeIndent, 76);
OS2_AT(CNRINFO, cxTreeLine, 80);
OS2_AT(CNRINFO, cFields, 84);
OS2_AT(CNRINFO, xVertSplitbar, 88);
OS2_SIZE(NOTIFYRECORDENTER, 12);
OS2_AT(NOTIFYRECORDENTER, fKey, 4);
OS2_AT(NOTIFYRECORDENTER, pRecord, 8);
OS2_SIZE(NOTIFYRECORDEMPHASIS, 12);
// The record is at byte 4 here but at byte 8 in NOTIFYRECORDENTER, where byte 4 holds fKey, so the
// two notifications cannot be read through one another's type.
OS2_AT(NOTIFYRECORDEMPHASIS, pRecord, 4);
OS2_AT(NOTIFYRECORDEMPHASIS, fEmphasisMask, 8);
OS2_SIZE(QUERYRECORDRECT, 16);
OS2_AT(QUERYRECORDRECT, pRecord, 4);
OS2_AT(QUERYRECORDRECT, fRightSplitWindow, 8);
OS2_AT(QUERYRECORDRECT, fsExtent, 12);
OS2_SIZE(CDATE, 4);
OS2_AT(CDATE, month, 1);
OS2_AT(CDATE, year, 2);
OS2_SIZE(CTIME, 4);
OS2_AT(CTIME, minutes, 1);
OS2_AT(CTIME, seconds, 2);

// GPI.
OS2_SIZE(PANOSE, 12);
OS2_SIZE(FONTMETRICS, 228);
// The family name fills the 32 bytes before this one, and the face name ends at 64, where
// idRegistry begins.
OS2_AT(FONTMETRICS, szFacename, 32);
OS2_AT(FONTMETRICS, idRegistry, 64);
OS2_AT(FONTMETRICS, usCodePage, 66);
OS2_AT(FONTMETRICS, lEmHeight, 68);
OS2_AT(FONTMETRICS, lMaxAscender, 76);
OS2_AT(FONTMETRICS, lMaxDescender, 80);
OS2_AT(FONTMETRICS, lAveCharWidth, 100);
OS2_AT(FONTMETRICS, lMaxCharInc, 104);
OS2_AT(FONTMETRICS, lEmInc, 108);
OS2_AT(FONTMETRICS, lMaxBaselineExt, 112);
OS2_AT(FONTMETRICS, sNominalPointSize, 138);
OS2_AT(FONTMETRICS, fsType, 144);
OS2_AT(FONTMETRICS, lSubscriptXSize, 152);
OS2_AT(FONTMETRICS, lStrikeoutPosition, 196);
OS2_AT(FONTMETRICS, sKerningPairs, 200);
// Two 2-byte fields from byte 200 bring this LONG to 204, already aligned.
OS2_AT(FONTMETRICS, lMatch, 204);
OS2_AT(FONTMETRICS, FamilyNameAtom, 208);
OS2_AT(FONTMETRICS, FaceNameAtom, 212);
// The last member: 216 + 12 bytes of PANOSE give the 228 asserted above. The compiler must not
// round PANOSE up.
OS2_AT(FONTMETRICS, panose, 216);
OS2_SIZE(BITMAPINFOHEADER2, 64);
OS2_AT(BITMAPINFOHEADER2, cPlanes, 12);
OS2_AT(BITMAPINFOHEADER2, cBitCount, 14);
OS2_AT(BITMAPINFOHEADER2, ulCompression, 16);
OS2_AT(BITMAPINFOHEADER2, cclrImportant, 36);
OS2_AT(BITMAPINFOHEADER2, usUnits, 40);
OS2_AT(BITMAPINFOHEADER2, usRendering, 46);
OS2_AT(BITMAPINFOHEADER2, cSize1, 48);
OS2_AT(BITMAPINFOHEADER2, ulIdentifier, 60);

#if UINTPTR_MAX == 0xFFFFFFFFu
// Structures with real pointers: their 32-bit layout.
OS2_SIZE(EAOP2, 12);
// With 8-byte pointers the second pointer could not start at byte 4, so this layout can hold only
// in a 32-bit build.
OS2_AT(EAOP2, fpFEA2List, 4);
OS2_AT(EAOP2, oError, 8);
OS2_SIZE(TIB, 24);
OS2_AT(TIB, tib_pstack, 4);
OS2_AT(TIB, tib_ptib2, 12);
OS2_AT(TIB, tib_ordinal, 20);
OS2_SIZE(PIB, 28);
OS2_AT(PIB, pib_hmte, 8);
OS2_AT(PIB, pib_pchcmd, 12);
OS2_AT(PIB, pib_pchenv, 16);
OS2_AT(PIB, pib_ultype, 24);
OS2_SIZE(QMSG, 32);
OS2_AT(QMSG, msg, 4);
OS2_AT(QMSG, mp1, 8);
OS2_AT(QMSG, mp2, 12);
OS2_AT(QMSG, time, 16);
// The point takes 8 bytes, which puts reserved at 28 and the end at 32.
OS2_AT(QMSG, ptl, 20);
OS2_AT(QMSG, reserved, 28);
OS2_SIZE(CLASSINFO, 12);
OS2_AT(CLASSINFO, pfnWindowProc, 4);
OS2_AT(CLASSINFO, cbWindowData, 8);
OS2_SIZE(CREATESTRUCT, 52);
OS2_AT(CREATESTRUCT, pCtlData, 4);
OS2_AT(CREATESTRUCT, id, 8);
OS2_AT(CREATESTRUCT, hwndInsertBehind, 12);
OS2_AT(CREATESTRUCT, hwndOwner, 16);
// As in SWP, the height comes first and x last, at byte 32.
OS2_AT(CREATESTRUCT, cy, 20);
OS2_AT(CREATESTRUCT, x, 32);
OS2_AT(CREATESTRUCT, flStyle, 36);
OS2_AT(CREATESTRUCT, pszText, 40);
OS2_AT(CREATESTRUCT, pszClass, 44);
OS2_AT(CREATESTRUCT, hwndParent, 48);
OS2_SIZE(WNDPARAMS, 28);
// Each length stands directly before its pointer: text at 4 and 8, presentation parameters at 12
// and 16, control data at 20 and 24.
OS2_AT(WNDPARAMS, cchText, 4);
OS2_AT(WNDPARAMS, pszText, 8);
OS2_AT(WNDPARAMS, cbPresParams, 12);
OS2_AT(WNDPARAMS, pPresParams, 16);
OS2_AT(WNDPARAMS, cbCtlData, 20);
OS2_AT(WNDPARAMS, pCtlData, 24);
#endif
