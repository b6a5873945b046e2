// OS/2 Control Program: files and file information, drives, devices,
// semaphores, threads and process end. Paths are OS/2 paths on the
// emulated machine ("C:\OS2\INSTALL", "D:FILE", "\ROOTED", relative).
#pragma once

#include "os2def.h"

typedef ULONG BOOL32;

// ---------------------------------------------------------------------------
// Error codes (the values OS/2 documents)

#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_INVALID_TARGET_HANDLE 114
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_BAD_FORMAT 11
#define ERROR_INVALID_ACCESS 12
#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_DRIVE 15
#define ERROR_CURRENT_DIRECTORY 16
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_NO_MORE_FILES 18
#define ERROR_WRITE_PROTECT 19
#define ERROR_NOT_READY 21
#define ERROR_BAD_COMMAND 22
#define ERROR_SEEK 25
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_LOCK_VIOLATION 33
#define ERROR_HANDLE_EOF 38
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_CANNOT_MAKE 82
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INTERRUPT 95
#define ERROR_TOO_MANY_SEMAPHORES 100
#define ERROR_TOO_MANY_SEM_REQUESTS 103
#define ERROR_SEM_OWNER_DIED 105
#define ERROR_DRIVE_LOCKED 108
#define ERROR_BROKEN_PIPE 109
#define ERROR_OPEN_FAILED 110
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_CATEGORY 117
#define ERROR_INVALID_NAME 123
#define ERROR_INVALID_LEVEL 124
#define ERROR_NEGATIVE_SEEK 131
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_PATH_BUSY 148
#define ERROR_BAD_PATHNAME 161
#define ERROR_SEM_NOT_FOUND 187
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_DIRECTORY 267
#define ERROR_DUPLICATE_NAME 285
#define ERROR_NOT_OWNER 288
#define ERROR_TOO_MANY_POSTS 298
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define ERROR_SEM_BUSY 301
#define ERROR_TIMEOUT 640

// Longest OS/2 path text, terminator included.
#define CCHMAXPATH 260
#define CCHMAXPATHCOMP 256

// ---------------------------------------------------------------------------
// File information

#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020

#define FIL_STANDARD 1
// DosQueryPathInfo: the fully qualified name ("." and ".." taken out), of a
// path that need not exist.
#define FIL_QUERYFULLNAME 5

// flOptions of DosSetPathInfo.
#define DSPI_WRTTHRU 0x10

struct FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
};
typedef FILESTATUS3* PFILESTATUS3;

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
// Sets all three date/time pairs and the attributes (read-only, hidden,
// system, archived); sizes and the directory bit are ignored. A zero
// FDATE and FTIME pair leaves that time stamp as it is.
APIRET DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf, ULONG flOptions);

// Releases a module held in use so its file can be replaced. With a new
// module the old one is replaced by it (after a copy to the backup name,
// when one is given).
APIRET DosReplaceModule(PCSZ pszOldModule, PCSZ pszNewModule, PCSZ pszBackupModule);

// ---------------------------------------------------------------------------
// Files, directories and the current drive and directory

APIRET DosDelete(PCSZ pszFile);
// Does not replace an existing file (only a change of a name's case).
APIRET DosMove(PCSZ pszOld, PCSZ pszNew);
// Copies a file. With DCPY_EXISTING an existing target is replaced, and a
// reader of the target sees either the old or the new file whole, never a
// part; without it an existing target is ERROR_ACCESS_DENIED.
#define DCPY_EXISTING 0x0001
#define DCPY_APPEND 0x0002
#define DCPY_FAILEAS 0x0004
APIRET DosCopy(PCSZ pszOld, PCSZ pszNew, ULONG ulOptions);
struct EAOP2;
APIRET DosCreateDir(PCSZ pszDirName, EAOP2* peaop2);
APIRET DosDeleteDir(PCSZ pszDir);
// Drive numbers count from 1 = A.
APIRET DosSetDefaultDisk(ULONG disknum);
// *pulLogical receives one bit per existing drive, bit 0 = A.
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET DosSetCurrentDir(PCSZ pszDir);
// The current directory of drive disknum (0 = current drive), without the
// drive and the leading backslash ("" at the root).
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);

// ---------------------------------------------------------------------------
// Drives

#define FSIL_ALLOC 1

struct FSALLOCATE {
  ULONG idFileSystem;
  ULONG cSectorUnit;
  ULONG cUnit;
  ULONG cUnitAvail;
  USHORT cbSector;
};
typedef FSALLOCATE* PFSALLOCATE;

// disknum 0 = current drive, 1 = A.
APIRET DosQueryFSInfo(ULONG disknum, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);

#define FERR_DISABLEHARDERR 0x0000
#define FERR_ENABLEHARDERR 0x0001
#define FERR_ENABLEEXCEPTION 0x0000
#define FERR_DISABLEEXCEPTION 0x0002

// Switches hard-error pop-ups. Errors here never pop up; the switch is
// kept as state.
APIRET DosError(ULONG error);

#define QSV_MAX_PATH_LENGTH 1
#define QSV_MAX_TEXT_SESSIONS 2
#define QSV_MAX_PM_SESSIONS 3
#define QSV_MAX_VDM_SESSIONS 4
#define QSV_BOOT_DRIVE 5
#define QSV_DYN_PRI_VARIATION 6
#define QSV_MAX_WAIT 7
#define QSV_MIN_SLICE 8
#define QSV_MAX_SLICE 9
#define QSV_PAGE_SIZE 10
#define QSV_VERSION_MAJOR 11
#define QSV_VERSION_MINOR 12
#define QSV_VERSION_REVISION 13
#define QSV_MS_COUNT 14

// Fills one ULONG per index from iStart to iLast.
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);

// ---------------------------------------------------------------------------
// Handles: files and devices ("\DEV\DOS$")

#define OPEN_ACTION_FAIL_IF_EXISTS 0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS 0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW 0x0000
#define OPEN_ACTION_CREATE_IF_NEW 0x0010

#define OPEN_ACCESS_READONLY 0x0000
#define OPEN_ACCESS_WRITEONLY 0x0001
#define OPEN_ACCESS_READWRITE 0x0002
#define OPEN_SHARE_DENYREADWRITE 0x0010
#define OPEN_SHARE_DENYWRITE 0x0020
#define OPEN_SHARE_DENYREAD 0x0030
#define OPEN_SHARE_DENYNONE 0x0040
#define OPEN_FLAGS_NOINHERIT 0x0080
#define OPEN_FLAGS_FAIL_ON_ERROR 0x2000

// *pulAction after DosOpen.
#define FILE_EXISTED 0x0001
#define FILE_CREATED 0x0002
#define FILE_TRUNCATED 0x0003

// Origins of DosSetFilePtr.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

struct EAOP2 {
  PVOID fpGEA2List;
  PVOID fpFEA2List;
  ULONG oError;
};
typedef EAOP2* PEAOP2;

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
               ULONG fsOpenMode, PEAOP2 peaop2);
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);
APIRET DosClose(HFILE hFile);
// An unnamed pipe: a read handle and a write handle (cb: a size hint).
APIRET DosCreatePipe(PHFILE phfReadHandle, PHFILE phfWriteHandle, ULONG cb);
// A second handle of the same open file: *pHfile 0xFFFFFFFF gives a new
// handle; 0, 1 or 2 makes that standard handle refer to hFile's file.
APIRET DosDupHandle(HFILE hFile, PHFILE pHfile);
// Category 0xD5 function 0xAB on "\DEV\DOS$" restarts the machine: the
// emulated session ends (every thread stops, exit code 0).
APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax, PULONG pcbParmLen,
                   PVOID pData, ULONG cbDataLenMax, PULONG pcbDataLen);

// ---------------------------------------------------------------------------
// Semaphores

#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0UL
#define DC_SEM_SHARED 0x01

// Mutex semaphores are recursive: the owner may request again and must
// release as often. Only the owner may release.
APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET DosReleaseMutexSem(HMTX hmtx);
APIRET DosCloseMutexSem(HMTX hmtx);
APIRET DosQueryMutexSem(HMTX hmtx, PID* ppid, TID* ptid, PULONG pulCount);

// Event semaphores: a post of a posted event gives ERROR_ALREADY_POSTED
// (the post count still grows); a reset of a reset event gives
// ERROR_ALREADY_RESET. Reset returns the posts since the last reset.
APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt);
APIRET DosCloseEventSem(HEV hev);

// ---------------------------------------------------------------------------
// Threads, time, process

struct TIB2 {
  ULONG tib2_ultid;
  ULONG tib2_ulpri;
  ULONG tib2_version;
  USHORT tib2_usMCCount;
  USHORT tib2_fMCForceFlag;
};
typedef TIB2* PTIB2;

struct TIB {
  PVOID tib_pexchain;
  PVOID tib_pstack;
  PVOID tib_pstacklimit;
  PTIB2 tib_ptib2;
  ULONG tib_version;
  ULONG tib_ordinal;
};
typedef TIB* PTIB;

struct PIB {
  ULONG pib_ulpid;
  ULONG pib_ulppid;
  ULONG pib_hmte;
  PCHAR pib_pchcmd;
  PCHAR pib_pchenv;
  ULONG pib_flstatus;
  ULONG pib_ultype;
};
typedef PIB* PPIB;

// The calling thread's blocks; the first thread of the process is
// thread 1. Either pointer may be null.
APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib);
APIRET DosSleep(ULONG msec);

// ---------------------------------------------------------------------------
// Exception handlers
//
// A thread's handlers form a chain, the last registered first; its head is
// the thread's tib_pexchain. Raised here, on a thread whose stack the system
// made (the first thread's and every thread the C runtime's beginthread
// starts), to the handlers of that thread, which run on a stack of their own:
// - XCPT_GUARD_PAGE_VIOLATION (continuable): the thread touched a page of
//   its stack that DosSetMem made a guard page. The page is an ordinary page
//   again; ExceptionInfo[1] is the address touched. The thread goes on.
// - XCPT_UNABLE_TO_GROW_STACK: first, continuable, when the stack grows into
//   its last reserve below tib_pstack (the thread goes on with the reserve;
//   told again as it grows further into it); then, with EH_NONCONTINUABLE,
//   when it grows past the reserve, once the thread is in the REXX
//   interpreter's code (which holds no lock of the C library), where a
//   handler may leave by longjmp to a point it set. Otherwise the process
//   ends as after any other fault.

#define XCPT_CONTINUE_SEARCH 0x00000000u
#define XCPT_CONTINUE_EXECUTION 0xFFFFFFFFu
#define XCPT_GUARD_PAGE_VIOLATION 0x80000001u
#define XCPT_UNABLE_TO_GROW_STACK 0x80010001u
#define EH_NONCONTINUABLE 0x1u
#define EXCEPTION_MAXIMUM_PARAMETERS 4

struct EXCEPTIONREPORTRECORD {
  ULONG ExceptionNum;
  ULONG fHandlerFlags;
  EXCEPTIONREPORTRECORD* NestedExceptionReportRecord;
  PVOID ExceptionAddress;
  ULONG cParameters;
  ULONG ExceptionInfo[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTIONREPORTRECORD* PEXCEPTIONREPORTRECORD;

// The registers at the exception are not given (ContextFlags 0).
struct CONTEXTRECORD {
  ULONG ContextFlags;
};
typedef CONTEXTRECORD* PCONTEXTRECORD;

struct EXCEPTIONREGISTRATIONRECORD;
typedef ULONG APIENTRY _ERR(PEXCEPTIONREPORTRECORD, EXCEPTIONREGISTRATIONRECORD*, PCONTEXTRECORD, PVOID);
typedef _ERR* ERR;
struct EXCEPTIONREGISTRATIONRECORD {
  EXCEPTIONREGISTRATIONRECORD* prev_structure;
  ERR ExceptionHandler;
};
typedef EXCEPTIONREGISTRATIONRECORD* PEXCEPTIONREGISTRATIONRECORD;
#define END_OF_CHAIN (reinterpret_cast<PEXCEPTIONREGISTRATIONRECORD>(-1))

// Registers the record (which the caller keeps in place until it is
// unset) at the head of the calling thread's chain.
APIRET DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD record);
// Removes the record and any registered after it; ERROR_INVALID_PARAMETER
// when it is not in the chain.
APIRET DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD record);

// Memory attributes. DosSetMem here changes pages of the calling thread's
// own stack (within tib_pstack and tib_pstacklimit, whole pages of 4096
// bytes) that are not in use: read and write, as guard pages or not, or
// decommitted (PAG_DECOMMIT alone). A decommitted page the thread touches
// is where its stack ends for the time being: XCPT_UNABLE_TO_GROW_STACK,
// non-continuable, as past the last reserve; when no handler leaves, the
// page is committed again and the thread goes on. Other memory is
// ERROR_INVALID_ADDRESS.
#define PAG_READ 0x0001u
#define PAG_WRITE 0x0002u
#define PAG_EXECUTE 0x0004u
#define PAG_GUARD 0x0008u
#define PAG_COMMIT 0x0010u
#define PAG_DECOMMIT 0x0020u
#define ERROR_INVALID_ADDRESS 487
APIRET DosSetMem(PVOID base, ULONG size, ULONG flags);

struct DATETIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR hundredths;
  UCHAR day;
  UCHAR month;
  USHORT year;
  SHORT timezone;
  UCHAR weekday;
};
typedef DATETIME* PDATETIME;

APIRET DosGetDateTime(PDATETIME pdt);

#define EXIT_THREAD 0
#define EXIT_PROCESS 1

// EXIT_PROCESS ends the process as crt::exit does; EXIT_THREAD ends the
// calling thread (the first thread ending ends the process).
[[noreturn]] void DosExit(ULONG action, ULONG result);
