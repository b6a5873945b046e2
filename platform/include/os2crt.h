// The C runtime on OS/2 paths. Files are real C streams (fread, fwrite,
// fgets, fprintf, fclose work on them unchanged); paths name files of the
// emulated machine. Errors as the C runtime reports them: nullptr or -1
// with errno set. Product code may use the names of
// tests/strict/crt_names.txt, which the OS/2 build's os2crt.h declares too.
#pragma once

#include <cstddef>
#include <cstdio>

#include "os2def.h"
#include "os2dos.h"

namespace crt {

// Streams are the host's; everything that works on an open stream is the
// standard library's own.
using std::clearerr;
using std::fclose;
using std::feof;
using std::ferror;
using std::fflush;
using std::fgetc;
using std::fgets;
using std::FILE;
using std::fprintf;
using std::fputc;
using std::fputs;
using std::fread;
using std::fseek;
using std::ftell;
using std::fwrite;
using std::rewind;
using std::setvbuf;
using std::snprintf;
using std::vfprintf;

// ---------------------------------------------------------------------------
// Files and directories

// Opens an OS/2 path; streams are always binary ("t" is accepted). The
// exact text of the program's argv[0], opened for reading, opens the
// running executable. A read-only file is not opened for writing (EACCES).
std::FILE* fopen(const char* path, const char* mode);
// Opens a file that the person running the program named in one of its
// arguments, as the text after a switch's ":" (/R:FILE): an ordinary path on
// OS/2, a host path here (relative to the folder the program started in).
// Any other path is refused (EACCES).
std::FILE* fopen_named(const char* path, const char* mode);
// Deletes a file; a directory or a read-only file is refused (EACCES).
int remove(const char* path);
// An existing target is refused (EACCES) unless it is the entry itself
// under another case; another drive gives EXDEV.
int rename(const char* old_path, const char* new_path);
int mkdir(const char* path);  // EEXIST when something is there
int rmdir(const char* path);  // a current directory is refused (EACCES)

// Modes of access(); existence is mode 0.
inline constexpr int exists_ok = 0;
inline constexpr int write_ok = 2;
inline constexpr int read_ok = 4;
int access(const char* path, int mode);
bool exists(const char* path);

// A name for a new file in dir: "DIR\PREFIX" and eight letters and digits
// that another program cannot foresee; nothing has that name now. Open it
// with "x" (fopen's exclusive create) to take it. Allocated with malloc;
// nullptr with errno set when dir is not a directory.
char* tempnam(const char* dir, const char* prefix);

// OS/2 attributes (FILE_READONLY, FILE_HIDDEN, FILE_SYSTEM, FILE_ARCHIVED;
// FILE_DIRECTORY is reported, never set). -1 on failure.
long query_attributes(const char* path);
int set_attributes(const char* path, ULONG attributes);

// ---------------------------------------------------------------------------
// Current drive and directory (process-wide, one directory per drive)

int chdir(const char* path);  // sets the named drive's (or current drive's) directory
int chdrive(int drive);       // 1 = A; 0 or -1 on failure
int getdrive();               // 1 = A
// "C:\DIR" (the root is "C:\"). buf == nullptr allocates with malloc.
char* getcwd(char* buf, std::size_t size);
// Current directory of drive (0 = current, 1 = A), same form.
char* getdcwd(int drive, char* buf, std::size_t size);

// ---------------------------------------------------------------------------
// Directory enumeration: every entry of a directory, sorted ignoring case
// as HPFS returns them; "." and ".." first in a directory that is not a
// root. Hidden and system entries are listed too.

struct DIR;
struct dirent {
  char d_name[CCHMAXPATHCOMP];
  ULONG d_attr;  // OS/2 attributes, FILE_DIRECTORY for a directory
  bool d_is_dir;
};
DIR* opendir(const char* path);
dirent* readdir(DIR* dir);  // nullptr at the end
int closedir(DIR* dir);

// ---------------------------------------------------------------------------
// Environment, threads, signals, process end

const char* getenv(const char* name);  // the plain host environment

// Starts start(arg) on a new thread whose stack holds at least stack_size
// bytes. Result: the new thread's id (as DosGetInfoBlocks gives it), or
// -1 with errno set.
int beginthread(void (*start)(void*), unsigned stack_size, void* arg);
// Threads started by beginthread that are still running.
int threads_running();

// Interactive interrupt (Ctrl+C). The handler runs on a thread of the
// runtime, not inside the host's signal context, and stays installed.
inline constexpr int sig_interrupt = 2;
using sighandler = void (*)(int);
void sig_default(int);  // markers: default action / ignore the signal
void sig_ignore(int);
// Result: the previous handler, or nullptr for an unknown signal.
sighandler signal(int sig, sighandler handler);

// Ends the process: records the code through the exit hook, flushes every
// stream, and ends every thread.
[[noreturn]] void exit(int code);
// Hooks run on the ending thread, restart hook first. Setting one returns
// the hook it replaces, which the new one may call in turn.
using exit_hook = void (*)(int code);
exit_hook set_exit_hook(exit_hook hook);
// Called when a restart request ends the emulated machine's session,
// before the exit hook (with code 0).
using restart_hook = void (*)();
restart_hook set_restart_hook(restart_hook hook);

// Confines the program to the emulated machine: from here on it reaches
// the host only through what it has open and the files of the machine.
// A program that shows windows is confined by its first WinInitialize; one
// that shows none calls this once it has opened the files its arguments
// name (fopen_named), before it starts a thread. Later calls do nothing.
void confine();

// Initialises the platform for a program started as argv (done by the
// platform's main before the product's entry).
void init_program(int argc, char** argv);

}  // namespace crt
