// Base types of the OS/2 API, with the widths OS/2 gives them.
// Integers and handles are 32 bits; MPARAM, MRESULT and pointer-holding
// window words are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

// The Toolkit's ULONG, LONG and BOOL are long types; ours are the 32-bit
// integers of this host. OS2_TOOLKIT_LONG_TYPES gives the Toolkit's, in a
// 32-bit compile, so that the strict check finds code that takes one for the
// other (a uint32_t* passed as a PULONG builds here, not on OS/2).
#ifdef OS2_TOOLKIT_LONG_TYPES
#if UINTPTR_MAX != 0xFFFFFFFFu
#error "OS2_TOOLKIT_LONG_TYPES needs a 32-bit compile (-m32)"
#endif
typedef unsigned long ULONG;
typedef long LONG;
typedef unsigned long BOOL;
#else
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint32_t BOOL;
#endif
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef uint8_t BYTE;
typedef void VOID;

typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef USHORT* PUSHORT;
typedef SHORT* PSHORT;
typedef UCHAR* PUCHAR;
typedef CHAR* PCHAR;
typedef BYTE* PBYTE;
typedef BOOL* PBOOL;
typedef void* PVOID;
typedef PVOID* PPVOID;
// Strings. The IBM Toolkit's PSZ and PCH are unsigned char pointers; the
// headers of gcc for OS/2 (os2emx.h) use plain char. The build links the
// char forms; OS2_TOOLKIT_UNSIGNED_PSZ gives the Toolkit's, in which the
// strict check compiles product code as well.
#ifdef OS2_TOOLKIT_UNSIGNED_PSZ
typedef unsigned char* PSZ;
typedef const unsigned char* PCSZ;
typedef unsigned char* PCH;
typedef const unsigned char* PCCH;
#else
typedef char* PSZ;
typedef const char* PCSZ;
typedef char* PCH;
typedef const char* PCCH;
#endif

typedef ULONG APIRET;

// Calling conventions: the system's for API calls and for what the system
// calls back (window procedures). One convention is all there is here.
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef EXPENTRY
#define EXPENTRY
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define NULLHANDLE ((LHANDLE)0)

typedef ULONG LHANDLE;

// Control Program handles.
typedef ULONG HFILE;
typedef HFILE* PHFILE;
typedef ULONG HMTX;
typedef HMTX* PHMTX;
typedef ULONG HEV;
typedef HEV* PHEV;
typedef ULONG HMODULE;
typedef ULONG TID;
typedef TID* PTID;
typedef ULONG PID;

// Presentation Manager handles.
typedef ULONG HWND;
typedef HWND* PHWND;
typedef ULONG HAB;
typedef ULONG HMQ;
typedef ULONG HPS;
typedef ULONG HPOINTER;
typedef ULONG HBITMAP;
typedef ULONG HENUM;
typedef ULONG HOBJECT;

typedef void* MPARAM;
typedef void* MRESULT;
typedef MPARAM* PMPARAM;

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(ULONG)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((ULONG)(uintptr_t)(mp)) >> 16))
#define MRFROMP(p) ((MRESULT)(p))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(ULONG)(uintptr_t)(mr))
#define PVOIDFROMMR(mr) ((PVOID)(mr))

struct POINTL {
  LONG x;
  LONG y;
};
typedef POINTL* PPOINTL;

struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
};
typedef RECTL* PRECTL;

struct SIZEL {
  LONG cx;
  LONG cy;
};
typedef SIZEL* PSIZEL;

// File dates and times as the file system stores them (16 bits each).
struct FDATE {
  USHORT day : 5;    // 1..31
  USHORT month : 4;  // 1..12
  USHORT year : 7;   // years since 1980
};
typedef FDATE* PFDATE;

struct FTIME {
  USHORT twosecs : 5;  // seconds / 2
  USHORT minutes : 6;
  USHORT hours : 5;
};
typedef FTIME* PFTIME;

static_assert(sizeof(FDATE) == 2 && sizeof(FTIME) == 2, "FDATE and FTIME are 16 bits");
