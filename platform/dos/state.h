// Internal state of the Control Program and C runtime emulation, and the
// helpers their files share. Not a public header: only platform/dos and
// platform/crt include it.
#pragma once

#include <os2dos.h>
#include <os2crt.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace os2cp {

inline constexpr int drive_count = 26;  // A to Z

// ---------------------------------------------------------------------------
// Platform state: one struct for the whole process

struct mutex_sem;
struct event_sem;

struct open_handle {
  enum kind_t { file, dos_device } kind = file;
  int fd = -1;
  ULONG access = OPEN_ACCESS_READONLY;
};

// An owned host file descriptor.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& o) noexcept : fd_(o.release()) {}
  unique_fd& operator=(unique_fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A directory handle that several holders share: the cache of resolved
// directories and the resolutions that use it.
class shared_dir {
 public:
  shared_dir() = default;
  explicit shared_dir(int fd) : fd_(fd >= 0 ? std::make_shared<const unique_fd>(fd) : nullptr) {}
  int get() const { return fd_ ? fd_->get() : -1; }
  explicit operator bool() const { return fd_ != nullptr; }
  void reset() { fd_.reset(); }

 private:
  std::shared_ptr<const unique_fd> fd_;
};

// A directory resolved before: its host names below the machine folder
// and its handle, opened then beneath the root.
struct cached_dir {
  std::string rel;
  shared_dir dir;
  uint64_t used = 0;  // when it was last used, for dropping the oldest
};

// The machine folder, held open: every path of the machine is opened
// relative to it. Shared so that a resolution in progress keeps it open
// while another thread points the platform at a new machine.
struct machine_root {
  std::string path;  // absolute host path
  unique_fd fd;      // O_PATH directory handle
};

// Names of one host directory by their lower-case form, valid while the
// directory's identity and modification time are what they were when read.
// The platform's own changes update it in place, so making many entries
// in one directory does not read it again for each.
struct dir_listing {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t mtime_ns = 0;
  std::map<std::string, std::vector<std::string>> names;
  // Exclusive creates of the platform's own in the directory that have not
  // been noted yet: while one is, a time that moved is taken for its doing.
  int creating = 0;
};

constexpr std::array<int64_t, drive_count> filled_free_kb(int64_t value) {
  std::array<int64_t, drive_count> a{};
  for (int64_t& v : a) v = value;
  return a;
}

struct platform_state {
  // The machine: guarded by `lock`.
  std::mutex lock;
  bool ready = false;                        // machine fields read from the environment
  std::string machine;                       // host folder of the machine, absolute
  std::shared_ptr<const machine_root> root;  // the folder held open (null: cannot be opened)
  char boot_drive = 'C';
  bool dos_device = true;
  std::array<int64_t, drive_count> free_kb{};                            // -1: the host file system's
  std::array<int64_t, drive_count> preset_free_kb = filled_free_kb(-1);  // a steps file's, -1: none
  int current_drive = 3;                                                 // 1 = A
  std::array<std::string, drive_count> current_dir;                      // "DIR\SUB", "" at the root
  bool hard_errors = true;                                               // DosError switch (no pop-up is ever shown)
  bool exceptions = true;
  std::string made_machine;  // folder made by the test interface, removed by it
  int made_by_pid = 0;       // the process that made it

  // Directory listings for matching names ignoring case, and directories
  // resolved before, held open (by the lower-case OS/2 path, "c:\\dir\\sub"
  // -> "C/Dir/Sub" and its handle): guarded by `dir_lock`. The platform's
  // own changes keep both current; a cached directory that has been
  // removed is looked up again.
  std::mutex dir_lock;
  std::map<std::string, dir_listing> dirs;
  std::map<std::string, cached_dir> dir_names;
  uint64_t dir_clock = 0;

  // Removes the test interface's machine when its own process ends.
  std::atomic<void (*)()> exit_cleanup{nullptr};

  // Handles of DosOpen: guarded by `handle_lock`.
  std::mutex handle_lock;
  std::map<HFILE, open_handle> handles;

  // Semaphores: guarded by `sem_lock`. Records are shared so an operation
  // keeps its record alive after the table lock is let go.
  std::mutex sem_lock;
  ULONG next_sem = 0x100;
  std::map<HMTX, std::shared_ptr<mutex_sem>> mutexes;
  std::map<HEV, std::shared_ptr<event_sem>> events;
  std::map<std::string, ULONG> sem_names;

  // Threads and process.
  std::atomic<ULONG> next_tid{2};  // thread 1 is the process's first thread
  std::atomic<crt::exit_hook> exit_hook{nullptr};
  std::atomic<crt::restart_hook> restart_hook{nullptr};
  std::atomic<bool> ending{false};
  std::mutex program_lock;  // guards argv0 and arguments
  std::string argv0;
  std::vector<std::string> arguments;  // argv[1] and on
  PIB process_block{};

  // Interactive interrupt: the host signal writes a byte to the pipe, the
  // runtime's interrupt thread reads it and calls the handler.
  std::once_flag interrupt_started;
  int interrupt_pipe[2] = {-1, -1};
  std::atomic<crt::sighandler> interrupt_handler{crt::sig_default};
  std::mutex interrupt_lock;  // serialises crt::signal
};

platform_state& state();

// Points the platform at a machine folder (made absolute) and opens it;
// forgets every cached name. Caller holds st.lock.
void set_machine_locked(platform_state& st, const std::string& folder);
// Reads the machine from the environment (OS2_MACHINE, OS2_BOOT_DRIVE,
// OS2_DOS_DEVICE, OS2_FREE_KB_<L>) and resets drive, directories and the
// hard-error switch. Caller holds st.lock.
void load_machine_locked(platform_state& st);
// The same without the machine folder.
void load_settings_locked(platform_state& st);
// Locks the state, loading the machine first when it is not loaded yet.
std::unique_lock<std::mutex> lock_machine();
// Fixes the free space drive `letter` reports (KB) where OS2_FREE_KB_<L>
// gives none: the steps file's "free" lines and the recorder use it, so
// that a replay shows the texts of the recorded run. Kept across reloads.
// false for a bad letter or when the environment gives that drive's.
bool preset_free_kb(char letter, int64_t kb);
// The free space drive `letter` reports, in KB, as DosQueryFSInfo gives it;
// -1 when the drive cannot be queried.
int64_t reported_free_kb(char letter);

// Host folder of the default machine, created on first use.
std::string default_machine_folder();
// CONFIG.SYS of a fresh machine, CR LF lines.
const std::string& default_config_sys();
// Lays out a drive folder as a fresh boot drive: \OS2\INSTALL, \OS2\DLL and
// (when config_sys) CONFIG.SYS. Returns false on a host failure.
bool populate_boot_drive(const std::string& drive_folder, bool config_sys);

// ---------------------------------------------------------------------------
// Paths

// An entry of the machine: its containing directory held open (beneath
// the root, reached without following a link) and its name there. Every
// operation on the entry goes through `dir` and `name` with the *at calls
// and without following a link, so nothing that changes between the
// resolution and the operation can lead it out of the machine.
struct resolved_path {
  std::string host;  // host path of the entry (existing or to be created), for messages
  std::string os2;   // "C:\DIR\NAME" with the on-disk case of existing parts
  int drive = 0;     // 1 = A
  bool is_root = false;
  bool exists = false;         // something is at host
  bool parent_exists = false;  // the containing directory exists
  bool is_dir = false;
  std::string leaf;  // last part as given, as a host name ("" at the root)
  // Beneath the root: the containing directory (the machine folder for a
  // drive's root) and the entry's name in it (its on-disk case when it exists).
  shared_dir dir;
  std::string name;
  std::string rel;         // the entry relative to the machine folder: "C/DIR/NAME"
  struct stat st {};       // the entry when it exists
  int64_t birth_sec = -1;  // its creation time when the host keeps one
  std::shared_ptr<const machine_root> root;
};

// The host's standard error for the platform's own UTF-8 lines (the
// program's stderr converts its code-page text on the way).
std::FILE* host_stderr();

// Names: OS/2 names are the machine's code-page bytes, host names UTF-8
// (machine.cpp). The OS/2 name of a host entry ("" when the code page
// cannot hold it; a name that is not UTF-8, kept by older versions, as its
// bytes), the host name of an OS/2 name, and the form names are matched
// in: the code page's upper case.
std::string os2_name(const std::string& host);
std::string host_name(const std::string& os2);
std::string fold(const std::string& os2);

// Resolves an OS/2 path against the current drive and directory.
// Fails only for what no file operation could use: a bad drive, a bad
// name, an over-long path, a link anywhere on the path.
APIRET resolve_path(const char* path, resolved_path& out);
// The same for a question of existence alone: a directory that the cache
// of resolved directories holds is answered from it, without a system
// call; then only drive, os2, rel, host, leaf, name and the flags are set.
APIRET resolve_existence(const char* path, resolved_path& out);
// True when the cache holds the drive's folder (it was opened before and
// the machine has not changed since): the drive has a folder.
bool drive_known(int drive);
// The not-found error for a resolved path that does not exist.
inline APIRET missing_error(const resolved_path& r) {
  return r.parent_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}
// Opens the entry (never through a link): openat(r.dir, r.name, flags).
int open_entry(const resolved_path& r, int flags, mode_t mode = 0);
// Opens a file's contents as open_entry does, only if it is a regular file:
// a FIFO, device, socket or directory is refused (EACCES) without waiting
// on it or reading from it.
int open_file_entry(const resolved_path& r, int flags, mode_t mode = 0);
// Moves the regular file from over to (missing, or a regular file), both
// of the machine on one drive, in one step: at every moment to is the old
// file or the new one. The platform's own replacements use it.
APIRET replace_file(const char* from, const char* to);
// A number another program cannot foresee (for names of temporary files).
unsigned unpredictable_number();
// Records an entry the platform made or removed, so the listing of its
// directory stays current; a removed or renamed directory's cached names
// go with it.
void note_created(const resolved_path& r, const std::string& name);
void note_removed(const resolved_path& r);
// After note_created for a directory the platform made: it is held open in
// the cache, with its (empty) listing.
void note_made_dir(const resolved_path& r);
// After the platform set a directory's times: a listing of it that was
// current at the resolution (r.st) stays current with its new time.
void note_dir_times(const resolved_path& r, const struct stat& after);
// Test hook: with OS2_TEST_KILL_AFTER_FILE_OPS=N the process is killed
// (SIGKILL) right after its Nth file change (a file opened for writing,
// copied, moved or deleted, a directory made).
void file_change_done();
// Whether a drive has a folder; its host folder when it has.
APIRET drive_folder(int drive, std::string& host);
// Opens a drive's folder beneath the root (O_PATH).
APIRET open_drive(int drive, unique_fd& out);

// Test hook: resolve by the component walk even where openat2 exists.
void use_component_walk(bool on);
// Test hook: read and write the info attribute through a handle opened on
// the entry even where the kernel reads it by directory and name.
void use_entry_handles(bool on);

// lstat of name in dir, with the creation time when the host keeps one.
bool stat_at(int dir, const char* name, struct stat& st, int64_t& birth);

APIRET error_from_errno(int e);
int errno_from_error(APIRET rc);

// ---------------------------------------------------------------------------
// File information

APIRET query_info(const resolved_path& r, FILESTATUS3& out);
APIRET set_info(const resolved_path& r, const FILESTATUS3& in);
// The same for an entry of an open directory (directory listings).
APIRET query_info_at(int dir, const char* name, FILESTATUS3& out);
// True when the entry carries the read-only attribute.
bool is_read_only(const resolved_path& r);
// True when some drive's current directory is this directory.
bool is_current_dir(const resolved_path& r);

// mktime may read the time zone again and replace the C library's zone
// state, which localtime_r reads: every call of either holds this lock.
std::mutex& time_zone_lock();

// ---------------------------------------------------------------------------
// Threads and process end

ULONG current_tid();
void adopt_tid(ULONG tid);  // the thread start hands its thread the id it chose
// Ends the process: restart hook (on restart), exit hook, flush, end.
[[noreturn]] void end_process(int code, bool restart);

}  // namespace os2cp
