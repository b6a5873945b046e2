// Handles: files opened with DosOpen and the DOS device "\DEV\DOS$",
// whose restart request ends the emulated machine's session.
//
// Handles 0, 1 and 2 are standard input, output and error; DosOpen gives
// the lowest free handle from 3. Share modes are not enforced.
#include "state.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace os2cp;

namespace {

constexpr ULONG restart_category = 0xD5;
constexpr ULONG restart_function = 0xAB;

// The whole name must match, with either slash and in any case. A form with a drive, such as
// C:\DEV\DOS$, does not match and goes to resolve_path as a file name.
bool names_dos_device(const char* name) {
  return strcasecmp(name, "\\DEV\\DOS$") == 0 || strcasecmp(name, "/DEV/DOS$") == 0;
}

// Searches up from 3 and inserts under one hold of handle_lock, so two threads cannot pick the
// same number. With 3 and 5 open, the next is 4. The table owns h.fd from then on, and DosClose
// closes it.
HFILE add_handle(const open_handle& h) {
  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.handle_lock);
  HFILE id = 3;
  while (st.handles.count(id)) ++id;
  st.handles[id] = h;
  return id;
}

// Copies the entry out, so callers do their host I/O without holding handle_lock. Handles 0 to 2
// are never in the table: each stands for the host descriptor of the same number.
bool find_handle(HFILE id, open_handle& out) {
  if (id <= 2) {
    out = open_handle{open_handle::file, static_cast<int>(id),
                      id == 0 ? ULONG(OPEN_ACCESS_READONLY) : ULONG(OPEN_ACCESS_WRITEONLY)};
    return true;
  }
  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.handle_lock);
  auto it = st.handles.find(id);
  if (it == st.handles.end()) return false;
  out = it->second;
  return true;
}

}  // namespace

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
               ULONG fsOpenMode, PEAOP2 /*peaop2*/) {
  if (!pszFileName || !phf || !pulAction) return ERROR_INVALID_PARAMETER;
  // The low three bits are the access and the rest of the mode is ignored: 0x42 gives 2, read and
  // write.
  ULONG access = fsOpenMode & 0x7;
  // The low hex digit says what to do with an existing file, the next one with a missing one: 0x12
  // replaces the first and creates the second.
  ULONG if_exists = fsOpenFlags & 0x0F;
  ULONG if_new = fsOpenFlags & 0xF0;
  if (access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_ACCESS;
  if (if_exists > OPEN_ACTION_REPLACE_IF_EXISTS || (if_new != 0 && if_new != OPEN_ACTION_CREATE_IF_NEW) ||
      (fsOpenFlags & ~0xFFu) || (if_exists == 0 && if_new == 0))
    return ERROR_INVALID_PARAMETER;

  if (names_dos_device(pszFileName)) {
    bool present;
    {
      // The machine lock is released before add_handle takes handle_lock, so the two are not
      // nested here.
      auto guard = lock_machine();
      present = state().dos_device;
    }
    if (!present) return ERROR_FILE_NOT_FOUND;
    *phf = add_handle(open_handle{open_handle::dos_device, -1, access});
    *pulAction = FILE_EXISTED;
    return NO_ERROR;
  }

  resolved_path r;
  if (APIRET rc = resolve_path(pszFileName, r)) return rc;
  if (r.is_dir) return ERROR_ACCESS_DENIED;
  int flags = O_CLOEXEC | (access == OPEN_ACCESS_READONLY    ? O_RDONLY
                           : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                             : O_RDWR);
  ULONG action;
  if (r.exists) {
    if (if_exists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    bool replace = if_exists == OPEN_ACTION_REPLACE_IF_EXISTS;
    // Checked against the mode bits here because the host's own check would let a privileged user
    // write to the file.
    if ((access != OPEN_ACCESS_READONLY || replace) && is_read_only(r)) return ERROR_ACCESS_DENIED;
    // O_TRUNC together with O_RDONLY has no defined result on the host.
    if (replace && access == OPEN_ACCESS_READONLY) return ERROR_ACCESS_DENIED;
    if (replace) flags |= O_TRUNC;
    action = replace ? FILE_TRUNCATED : FILE_EXISTED;
  } else {
    if (if_new != OPEN_ACTION_CREATE_IF_NEW) return r.parent_exists ? ERROR_OPEN_FAILED : ERROR_PATH_NOT_FOUND;
    if (!r.parent_exists) return ERROR_PATH_NOT_FOUND;
    // O_EXCL makes the open fail if the entry has appeared since resolve_path, so FILE_CREATED is
    // reported only for a file made here.
    flags |= O_CREAT | O_EXCL;
    action = FILE_CREATED;
  }
  int fd = open_file_entry(r, flags, 0666);
  if (fd < 0) return error_from_errno(errno);
  if (action == FILE_CREATED) note_created(r, r.name);
  // cbFile applies only to a created or replaced file; one merely opened keeps its length.
  if (action != FILE_EXISTED && cbFile > 0 && ::ftruncate(fd, cbFile) != 0) {
    // close may overwrite errno, so the cause is saved first.
    int e = errno;
    ::close(fd);
    return error_from_errno(e);
  }
  // The path is resolved again because r still says the file is missing, which set_info refuses.
  // query_info supplies the stamps that set_info takes along with the attributes. A failure here
  // does not fail the open, and FILE_READONLY does not stop writes through fd, whose access was
  // settled when it was opened.
  if (action == FILE_CREATED && (ulAttribute & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED))) {
    resolved_path created;
    FILESTATUS3 info;
    if (resolve_path(pszFileName, created) == NO_ERROR && query_info(created, info) == NO_ERROR) {
      info.attrFile = ulAttribute;
      set_info(created, info);
    }
  }
  *phf = add_handle(open_handle{open_handle::file, fd, access});
  *pulAction = action;
  return NO_ERROR;
}

// At end of file this returns NO_ERROR with *pcbActual 0. A pipe may give fewer bytes than asked
// for.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  if (!pcbActual || (!pBuffer && cbRead)) return ERROR_INVALID_PARAMETER;
  open_handle h;
  if (!find_handle(hFile, h)) return ERROR_INVALID_HANDLE;
  if (h.kind != open_handle::file) return ERROR_INVALID_FUNCTION;
  if (h.access == OPEN_ACCESS_WRITEONLY) return ERROR_ACCESS_DENIED;
  ssize_t n = ::read(h.fd, pBuffer, cbRead);
  if (n < 0) return error_from_errno(errno);
  *pcbActual = static_cast<ULONG>(n);
  return NO_ERROR;
}

// Makes a single host write, so *pcbActual can be less than cbWrite without an error; the caller
// must compare them.
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
  if (!pcbActual || (!pBuffer && cbWrite)) return ERROR_INVALID_PARAMETER;
  open_handle h;
  if (!find_handle(hFile, h)) return ERROR_INVALID_HANDLE;
  if (h.kind != open_handle::file) return ERROR_INVALID_FUNCTION;
  if (h.access == OPEN_ACCESS_READONLY) return ERROR_ACCESS_DENIED;
  ssize_t n = ::write(h.fd, pBuffer, cbWrite);
  if (n < 0) return error_from_errno(errno);
  *pcbActual = static_cast<ULONG>(n);
  return NO_ERROR;
}

APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
  if (method > FILE_END) return ERROR_INVALID_FUNCTION;
  open_handle h;
  if (!find_handle(hFile, h)) return ERROR_INVALID_HANDLE;
  if (h.kind != open_handle::file) return ERROR_INVALID_FUNCTION;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  // Finds the origin first, so that the target can be checked before the final seek: from 100, an
  // ib of -200 gives -100 and ERROR_NEGATIVE_SEEK.
  off_t base = method == FILE_BEGIN ? 0 : ::lseek(h.fd, 0, whence);
  if (base < 0) return error_from_errno(errno);
  if (base + ib < 0) return ERROR_NEGATIVE_SEEK;
  // The position is reported in a 32-bit ULONG, so 0xFFFFFFFF is the highest one allowed.
  if (base + ib > 0xFFFFFFFFLL) return ERROR_SEEK;
  off_t at = ::lseek(h.fd, base + ib, SEEK_SET);
  if (at < 0) return error_from_errno(errno);
  if (ibActual) *ibActual = static_cast<ULONG>(at);
  return NO_ERROR;
}

APIRET DosCreatePipe(PHFILE phfReadHandle, PHFILE phfWriteHandle, ULONG /*cb*/) {
  if (!phfReadHandle || !phfWriteHandle) return ERROR_INVALID_PARAMETER;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return error_from_errno(errno);
  *phfReadHandle = add_handle(open_handle{open_handle::file, ends[0], ULONG(OPEN_ACCESS_READONLY)});
  *phfWriteHandle = add_handle(open_handle{open_handle::file, ends[1], ULONG(OPEN_ACCESS_WRITEONLY)});
  return NO_ERROR;
}

// *pHfile is input as well as output: 0xFFFFFFFF asks for a new handle, while 0 to 2 redirects
// that standard handle. Both copies share one file position.
APIRET DosDupHandle(HFILE hFile, PHFILE pHfile) {
  if (!pHfile) return ERROR_INVALID_PARAMETER;
  open_handle h;
  if (!find_handle(hFile, h)) return ERROR_INVALID_HANDLE;
  if (h.kind != open_handle::file) return ERROR_INVALID_FUNCTION;
  if (*pHfile == 0xFFFFFFFFu) {
    // The minimum of 3 keeps the copy off host descriptors 0 to 2, which find_handle treats as the
    // standard handles.
    const int fd = ::fcntl(h.fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return error_from_errno(errno);
    *pHfile = add_handle(open_handle{open_handle::file, fd, h.access});
    return NO_ERROR;
  }
  if (*pHfile > 2) return ERROR_INVALID_TARGET_HANDLE;
  // dup2 closes what the target held and leaves the copy open across exec, so programs started
  // later inherit the redirection.
  if (::dup2(h.fd, static_cast<int>(*pHfile)) < 0) return error_from_errno(errno);
  return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
  if (hFile <= 2) return NO_ERROR;  // the standard handles stay with the host
  open_handle h;
  {
    platform_state& st = state();
    std::lock_guard<std::mutex> guard(st.handle_lock);
    auto it = st.handles.find(hFile);
    if (it == st.handles.end()) return ERROR_INVALID_HANDLE;
    h = it->second;
    // Erased under the lock before the descriptor is closed, so of two threads closing the same
    // handle one gets ERROR_INVALID_HANDLE and the descriptor is closed once.
    st.handles.erase(it);
  }
  if (h.kind == open_handle::file && ::close(h.fd) != 0) return error_from_errno(errno);
  return NO_ERROR;
}

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID /*pParams*/, ULONG /*cbParmLenMax*/,
                   PULONG pcbParmLen, PVOID /*pData*/, ULONG /*cbDataLenMax*/, PULONG pcbDataLen) {
  open_handle h;
  if (!find_handle(hDevice, h)) return ERROR_INVALID_HANDLE;
  if (h.kind != open_handle::dos_device || category != restart_category) return ERROR_INVALID_CATEGORY;
  if (function != restart_function) return ERROR_INVALID_FUNCTION;
  // The lengths are set first because nothing is returned to the caller after end_process.
  if (pcbParmLen) *pcbParmLen = 0;
  if (pcbDataLen) *pcbDataLen = 0;
  end_process(0, true);
}
