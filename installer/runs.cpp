// Extraction runs of single members of archive 0 (to the temporary directory
// or into memory), their exclusion against the install worker, the progress
// slider, the temporary directory and the change of the current directory.

#include <os2.h>
#include <os2crt.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ace/ace.h"
#include "common/ascii.h"
#include "installer/installer.h"
#include "toolkit/toolkit.h"

std::atomic<int32_t> progress_position{0};
std::atomic<int32_t> progress_range{100};

// ---------------------------------------------------------------------------
// Keeping the runs apart
// ---------------------------------------------------------------------------

namespace {

enum run_owner : int { run_none = 0, run_worker = 1, run_single = 2 };

// Who uses the extractor now. The worker waits its turn on its own thread; a
// single-member run runs on the GUI thread, which must never wait for the
// worker (the worker sends to the GUI thread), so it is refused instead.
std::atomic<int> extraction_owner{run_none};

bool single_run_begin() {
  int expected = run_none;
  return extraction_owner.compare_exchange_strong(expected, run_single);
}

void run_end() { extraction_owner.store(run_none); }

}  // namespace

void installer_worker_extraction_begin() {
  for (;;) {
    int expected = run_none;
    if (extraction_owner.compare_exchange_strong(expected, run_worker)) return;
    DosSleep(10);
  }
}

void installer_worker_extraction_end() { run_end(); }

// ---------------------------------------------------------------------------
// Single-member runs
// ---------------------------------------------------------------------------

namespace {

// Whether name stays in the directory it is relative to: no drive, no root,
// no ".." step.
bool stays_beneath(const char* name) {
  if (name[0] == '\\' || name[0] == '/' || std::strchr(name, ':') != nullptr) return false;
  for (const char* step = name; *step != '\0';) {
    const size_t length = std::strcspn(step, "\\/");
    if (length == 2 && step[0] == '.' && step[1] == '.') return false;
    step += length;
    if (*step != '\0') ++step;
  }
  return true;
}

}  // namespace

// An old copy of the member in the temporary directory would bring up the
// overwrite question, so it is deleted first; but only when archive 0 holds
// the member and the name stays in that directory. (With TMP and TEMP unset
// the temporary directory is the boot drive's root, where any other name
// would delete a file of the machine, CONFIG.SYS for one.)
int installer_grab_member(const char* name) {
  if (name == nullptr) return 0;
  char* member = installer_read_member(name, nullptr, 0);
  const bool held = member != nullptr;
  std::free(member);
  if (!single_run_begin()) return 0;
  single_member_run = 1;
  installer_set_temp_dir();
  if (held && stays_beneath(name)) crt::remove(name);
  installer_locate_archive(0);
  installer_attach_extractor();
  ace_reset();
  ace_extract(name);
  single_member_run = 0;
  run_end();
  return 0;
}

char* installer_read_member(const char* name, char* text, int32_t length) {
  if (name == nullptr || !single_run_begin()) return text;
  single_member_run = 1;
  to_memory = 1;
  memory_text = text;
  memory_text_length = text != nullptr ? length : 0;
  installer_set_temp_dir();
  installer_locate_archive(0);
  installer_attach_extractor();
  ace_reset();
  ace_extract(name);
  char* result = memory_text;
  memory_text = nullptr;
  memory_text_length = 0;
  single_member_run = 0;
  to_memory = 0;
  run_end();
  return result;
}

// ---------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------

int32_t installer_progress_position(int32_t done, int32_t total, int32_t range) {
  if (total == 0 || range <= 0) return 0;
  double position = static_cast<double>(done) / static_cast<double>(total) * static_cast<double>(range);
  // The rollback counts down past 0 when it deletes the files of several packages.
  if (position <= 0.0) return 0;
  if (position >= static_cast<double>(range)) return range;
  return static_cast<int32_t>(position);
}

namespace {

// The slider as last moved: a step that leaves the arm where it is sends
// nothing to the GUI thread, one that moves it sends the move alone. The
// shaft length is asked again a quarter of a second after it was last
// asked, so a resized slider is measured anew. The lock is
// never held across a send: the GUI thread moves the slider too.
struct slider_memo {
  std::mutex lock;
  HWND slider = 0;
  ULONG range = 0;
  int32_t position = -1;
  ULONG when_ms = 0;
};
slider_memo memo;
constexpr ULONG memo_ms = 250;

ULONG now_ms() {
  ULONG ms = 0;
  DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ms, sizeof ms);
  return ms;
}

}  // namespace

void installer_progress() {
  if (single_member_run.load() != 0) return;
  const int32_t total = files_total.load();
  if (total == 0) return;
  const HWND slider = progress_slider;
  if (slider == 0) {
    progress_position = installer_progress_position(files_done.load(), total, progress_range.load());
    return;
  }
  const ULONG now = now_ms();
  ULONG range = 0;  // the shaft length measured less than memo_ms ago
  {
    std::lock_guard<std::mutex> guard(memo.lock);
    if (memo.slider == slider && memo.range != 0 && now - memo.when_ms < memo_ms) {
      const int32_t position = installer_progress_position(files_done.load(), total, static_cast<int32_t>(memo.range));
      if (position == memo.position) {
        progress_position = position;
        return;
      }
      range = memo.range;
    }
  }
  const bool measured = range == 0;
  if (measured) range = zt_slider_query_range(slider);
  if (range == 0) return;
  const int32_t position = installer_progress_position(files_done.load(), total, static_cast<int32_t>(range));
  progress_range = static_cast<int32_t>(range);
  progress_position = position;
  zt_slider_set_pos(slider, static_cast<ULONG>(position));
  std::lock_guard<std::mutex> guard(memo.lock);
  memo.slider = slider;
  memo.range = range;
  memo.position = position;
  if (measured) memo.when_ms = now;
}

// ---------------------------------------------------------------------------
// Directories
// ---------------------------------------------------------------------------

APIRET installer_set_temp_dir() {
  const char* dir = crt::getenv("TMP");
  if (dir == nullptr) dir = crt::getenv("TEMP");
  char* root = nullptr;
  if (dir == nullptr) {
    root = installer_expand_macros("%BOOTDRIVE%:\\");
    dir = root != nullptr ? root : "C:\\";
  }
  installer_copy_text(temp_dir, installer_path_capacity, dir);
  std::free(root);

  size_t length = std::strlen(temp_dir);
  if (length > 3 && temp_dir[length - 1] == '\\') temp_dir[length - 1] = '\0';
  for (char* c = temp_dir; *c != '\0'; ++c) *c = ascii_upper(*c);
  return installer_change_dir(temp_dir);
}

APIRET installer_change_dir(const char* path) {
  if (path == nullptr || path[0] == '\0') return ERROR_PATH_NOT_FOUND;
  DosSetDefaultDisk(static_cast<ULONG>(static_cast<unsigned char>(path[0])) - 64);
  return DosSetCurrentDir(installer_api_text(path));
}
