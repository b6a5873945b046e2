// Extraction output: which entries are wanted, where they go, the newer-file
// question, writing to a file or to the memory text, CRC check, time stamps
// and the clean-up after errors.

#include "ace/ace_host.h"
#include "ace/ace_internal.h"

#include <os2.h>
#include <os2crt.h>

#include <cstdlib>
#include <cstring>

#include "common/ascii.h"

std::atomic<bool> newer_all{false};

namespace {

// A drive or a ".." component anywhere in text.
bool climbs_or_names_drive(const char* text) {
  if (std::strchr(text, ':') != nullptr) return true;
  const char* part = text;
  for (const char* p = text;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
      if (*p == '\0') return false;
      part = p + 1;
    }
  }
}

// An output path that would leave the current directory's tree. Only a
// name that starts with the USERDIR folder may go elsewhere, and then only
// below that folder.
bool leaves_tree(const char* stored, const char* path) {
  constexpr char token[] = "USERDIR";
  constexpr size_t token_length = sizeof token - 1;
  if (std::strncmp(stored, token, token_length) == 0 &&
      (stored[token_length] == '\\' || stored[token_length] == '\0')) {
    return climbs_or_names_drive(path + std::strlen(ace_current_host().user_path()));
  }
  if (path[0] == '\\' || path[0] == '/') return true;
  return climbs_or_names_drive(path);
}

// ---------------------------------------------------------------------------
// Packed date-time
// ---------------------------------------------------------------------------

struct calendar_time {
  int year, month, day, hours, minutes, seconds;
};

// False for a value that names no calendar time.
bool to_calendar(USHORT date, USHORT time, calendar_time& out) {
  out.year = (date >> 9) + 1980;
  out.month = (date >> 5) & 15;
  out.day = date & 31;
  out.hours = time >> 11;
  out.minutes = (time >> 5) & 63;
  out.seconds = (time & 31) * 2;
  static const int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > month_days[out.month - 1]) return false;
  const bool leap = (out.year % 4 == 0 && out.year % 100 != 0) || out.year % 400 == 0;
  if (out.month == 2 && out.day == 29 && !leap) return false;
  return out.hours <= 23 && out.minutes <= 59 && out.seconds <= 59;
}

bool later(const calendar_time& a, const calendar_time& b) {
  const int fa[6] = {a.year, a.month, a.day, a.hours, a.minutes, a.seconds};
  const int fb[6] = {b.year, b.month, b.day, b.hours, b.minutes, b.seconds};
  for (int i = 0; i < 6; ++i) {
    if (fa[i] != fb[i]) return fa[i] > fb[i];
  }
  return false;
}

USHORT packed(const FDATE& d) {
  USHORT v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}
USHORT packed(const FTIME& t) {
  USHORT v;
  std::memcpy(&v, &t, sizeof v);
  return v;
}

// All three date-time pairs from the entry; attributes and sizes as queried.
void apply_file_time(const char* path, FILESTATUS3 info, ULONG file_time) {
  const USHORT date = static_cast<USHORT>(file_time >> 16);
  const USHORT time = static_cast<USHORT>(file_time & 0xFFFF);
  FDATE d;
  FTIME t;
  std::memcpy(&d, &date, sizeof d);
  std::memcpy(&t, &time, sizeof t);
  info.fdateCreation = info.fdateLastAccess = info.fdateLastWrite = d;
  info.ftimeCreation = info.ftimeLastAccess = info.ftimeLastWrite = t;
  DosSetPathInfo(reinterpret_cast<PCSZ>(path), FIL_STANDARD, &info, sizeof info, 0);
}

// ---------------------------------------------------------------------------
// The newer-file question
// ---------------------------------------------------------------------------

enum class overwrite { go_on, keep, cancel };

constexpr int answer_yes = 0;
constexpr int answer_all = 1;
constexpr int answer_cancel = 3;

// The question as the host shows it: 0 Yes, 1 All, 2 No, 3 Cancel.
int ask(const char* format, ...) __attribute__((format(printf, 1, 2)));
int ask(const char* format, ...) {
  char question[ace_host_text_capacity];
  va_list args;
  va_start(args, format);
  std::vsnprintf(question, sizeof question, format, args);
  va_end(args);
  return ace_current_host().ask(question);
}

overwrite ask_newer(const char* path) {
  int answer;
  if (path[0] != '\0' && path[1] == ':') {
    answer = ask("File \"%s\" has a newer modification time. Overwrite?", path);
  } else {
    const char* install_path = ace_current_host().install_path();
    const size_t n = std::strlen(install_path);
    if (n > 0 && install_path[n - 1] == '\\') {
      answer = ask("File \"%s%s\" has a newer modification time. Overwrite?", install_path, path);
    } else {
      answer = ask("File \"%s\\%s\" has a newer modification time. Overwrite?", install_path, path);
    }
  }
  switch (answer) {
    case answer_yes:
      return overwrite::go_on;
    case answer_all:
      newer_all = true;
      return overwrite::go_on;
    case answer_cancel:
      ace_error = ace_error_break;
      ace_report("\nUser break\n");
      return overwrite::cancel;
    default:
      return overwrite::keep;
  }
}

// Asks when the existing file is later than the entry (or a time cannot be read).
overwrite check_newer(const char* path, const FILESTATUS3& existing, ULONG file_time) {
  if (newer_all) return overwrite::go_on;
  calendar_time mine{};
  calendar_time theirs{};
  const bool ok = to_calendar(packed(existing.fdateLastWrite), packed(existing.ftimeLastWrite), theirs) &&
                  to_calendar(static_cast<USHORT>(file_time >> 16), static_cast<USHORT>(file_time & 0xFFFF), mine);
  if (ok && !later(theirs, mine)) return overwrite::go_on;
  return ask_newer(path);
}

// ---------------------------------------------------------------------------
// Memory text
// ---------------------------------------------------------------------------

// Appends one block behind the memory text, keeping it zero-terminated.
void append_memory(const ace_memory_target& target, const UCHAR* block, ULONG count) {
  const size_t length = static_cast<size_t>(*target.length);
  char* text = static_cast<char*>(std::realloc(*target.text, length + count + 1));
  if (text == nullptr) {
    ace_error = ace_error_memory;
    ace_report("\nNot enough memory or dictionary of archive too large.\n");
    return;
  }
  std::memcpy(text + length, block, count);
  text[length + count] = '\0';
  *target.text = text;
  *target.length = static_cast<int32_t>(length + count);
}

void report_destination(const char* path) { ace_report("Could not create destination file \"%s\".", path); }

}  // namespace

// ---------------------------------------------------------------------------
// Destination
// ---------------------------------------------------------------------------

void ace_stored_name(const ace_header_record& entry, char* out, int capacity) {
  int n = entry.name_size < entry.rest_size ? entry.name_size : entry.rest_size;
  if (n > capacity - 1) n = capacity - 1;
  int i = 0;
  for (; i < n && entry.rest[i] != 0; ++i) out[i] = static_cast<char>(entry.rest[i]);
  out[i] = '\0';
}

char* ace_entry_name(const ace_header_record& entry) {
  char stored[ace_header_keep + 1];
  ace_stored_name(entry, stored, sizeof stored);
  const ace_host& host = ace_current_host();
  return host.substitute(stored, "USERDIR", host.user_path());
}

namespace {

// True when no part of the first n characters of path is empty, "." or ".."
// and no "/" stands among them (a leading "\\" or drive root aside).
bool plain_parts(const char* path, size_t n) {
  size_t start = 0;
  if (n >= 2 && path[1] == ':') start = 2;
  if (start < n && path[start] == '\\') ++start;
  size_t part = start;
  for (size_t i = start; i <= n; ++i) {
    if (i == n || path[i] == '\\') {
      const size_t len = i - part;
      if (len == 0 || (len == 1 && path[part] == '.') || (len == 2 && path[part] == '.' && path[part + 1] == '.'))
        return false;
      part = i + 1;
    } else if (path[i] == '/') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ace_make_parents(const char* path) {
  const char* last = std::strrchr(path, '\\');
  if (last == nullptr) return true;
  const size_t prefix = static_cast<size_t>(last - path) + 1;
  if (prefix > ace_max_parent_path) {
    report_destination(path);
    return false;
  }
  char parent[ace_max_parent_path + 1];
  std::memcpy(parent, path, prefix);
  parent[prefix] = '\0';
  // Where the whole parent exists and no part of it is "." or "..", so
  // does every shorter prefix: one check instead of one per level.
  if (prefix > 1 && plain_parts(parent, prefix - 1)) {
    parent[prefix - 1] = '\0';
    const bool whole = prefix - 1 == 2 && parent[1] == ':' ? true : crt::exists(parent);
    parent[prefix - 1] = '\\';
    if (whole) return true;
  }
  for (size_t i = 0; i < prefix; ++i) {
    if (parent[i] != '\\') continue;
    if (i == 0 || (i == 2 && parent[1] == ':')) continue;  // a root or a drive alone
    parent[i] = '\0';
    if (!crt::exists(parent)) crt::mkdir(parent);  // failures show at the open
    parent[i] = '\\';
  }
  return true;
}

bool ace_remove_existing(const char* path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (crt::remove(path) == 0 || crt::rmdir(path) == 0) return true;
    if (attempt == 0) DosReplaceModule(reinterpret_cast<PCSZ>(path), nullptr, nullptr);
  }
  ace_report("Could not delete file or directory: \"%s\" Access denied.", path);
  return false;
}

namespace {

// The entry's install log line, written before its file is made: the
// rollback of a failed or killed install deletes what these lines list, so
// no file the run made is missing from them.
bool log_file(const char* path, const ace_header_record& entry) {
  return ace_current_host().file_installed(path, entry.original_size, entry.crc32);
}

}  // namespace

ace_output ace_create_output(const char* path, const ace_header_record& entry) {
  if (!ace_make_parents(path)) return {ace_output::none, nullptr};
  if (ace_error != ace_error_none) return {ace_output::none, nullptr};
  FILESTATUS3 info;
  const bool existed = DosQueryPathInfo(reinterpret_cast<PCSZ>(path), FIL_STANDARD, &info, sizeof info) == NO_ERROR;

  if (entry.attributes & ace_attr_directory) {
    if (existed ? (info.attrFile & FILE_DIRECTORY) == 0 : crt::mkdir(path) != 0) {
      ace_report("Could not create directory %s.", path);
    }
    return {ace_output::directory, nullptr};
  }
  if (existed) return ace_open_in_place(path, entry, false);

  // A free name is created exclusively once its line is written: there is
  // no newer file to ask about. One that appeared meanwhile goes the whole
  // way, its line already written.
  if (!log_file(path, entry)) return {ace_output::none, nullptr};
  if (std::FILE* stream = crt::fopen(path, "wbx")) return {ace_output::file, stream, true};
  return ace_open_in_place(path, entry, true);
}

ace_output ace_open_in_place(const char* path, const ace_header_record& entry, bool logged) {
  FILESTATUS3 info;
  if (DosQueryPathInfo(reinterpret_cast<PCSZ>(path), FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
    const overwrite decision = check_newer(path, info, entry.file_time);
    // A break while the question was open leaves the existing file alone.
    if (decision != overwrite::go_on || ace_error != ace_error_none) return {ace_output::none, nullptr};
    info.attrFile = FILE_NORMAL;
    DosSetPathInfo(reinterpret_cast<PCSZ>(path), FIL_STANDARD, &info, sizeof info, 0);
    if (!ace_remove_existing(path)) return {ace_output::none, nullptr};
  }
  if (!logged && !log_file(path, entry)) return {ace_output::none, nullptr};
  std::FILE* stream = crt::fopen(path, "wb");
  if (stream == nullptr) {
    report_destination(path);
    return {ace_output::none, nullptr};
  }
  return {ace_output::file, stream};
}

void ace_new_file_time(const char* path, ULONG file_time) {
  // What a query would read of a file just made: no attribute set.
  FILESTATUS3 info{};
  info.attrFile = FILE_NORMAL;
  apply_file_time(path, info, file_time);
}

void ace_query_file_time(const char* path, ULONG file_time) {
  FILESTATUS3 info;
  if (DosQueryPathInfo(reinterpret_cast<PCSZ>(path), FIL_STANDARD, &info, sizeof info) == NO_ERROR)
    apply_file_time(path, info, file_time);
}

namespace {

// A file for the pool: its line is written here first. Only a free name in
// a directory that is there goes; any other (a name that is taken, a parent
// that is a file) goes the whole way on this thread once the pool has
// finished, where its errors stop the run at this entry.
ace_output behind_output(const char* path, const ace_header_record& entry) {
  if (!ace_make_parents(path)) return {ace_output::none, nullptr};
  if (ace_error != ace_error_none) return {ace_output::none, nullptr};
  FILESTATUS3 info;
  if (DosQueryPathInfo(reinterpret_cast<PCSZ>(path), FIL_STANDARD, &info, sizeof info) != ERROR_FILE_NOT_FOUND) {
    ace_behind_drain();
    return ace_create_output(path, entry);
  }
  if (!log_file(path, entry)) return {ace_output::none, nullptr};
  return {ace_output::behind, nullptr};
}

}  // namespace

// ---------------------------------------------------------------------------
// One file entry
// ---------------------------------------------------------------------------

bool ace_process_entry(const char* filter, ace_entry_feed& feed) {
  // A failed install stops the run; otherwise the host hears that a file starts.
  const ace_host& host = ace_current_host();
  const ace_header_record& entry = feed.header();
  // A failure the pool met in an earlier file is this run's error from here on.
  ace_behind_collect();
  if (ace_error != ace_error_none) return false;
  if (host.install_status() == ace_status_failed) return false;
  host.file_started();
  if (host.install_status() == ace_status_running) host.progress();

  // The entry's output name; entries other than the wanted one are passed over.
  char* path = ace_entry_name(entry);
  if (path == nullptr) {
    ace_error = ace_error_memory;
    ace_report("\nNot enough memory or dictionary of archive too large.\n");
    return false;
  }
  if (filter != nullptr && !ascii_equal_nocase(filter, path)) {
    std::free(path);
    return true;
  }
  ace_console("\n%s", path);

  // The decoder's state for this entry (a solid archive keeps its window).
  feed.init_entry();
  if (ace_error != ace_error_none) {
    std::free(path);
    return false;
  }

  // The destination: a path the fixed capacity cannot hold, or one that
  // leaves the tree, is refused rather than cut or followed.
  const ace_memory_target target = host.memory_target();
  const bool memory = target.text != nullptr;
  ace_output out{ace_output::none, nullptr};
  if (std::strlen(path) > ace_max_path) {
    report_destination(path);
  } else if (!memory) {
    char stored[ace_max_path + 1];
    ace_stored_name(entry, stored, sizeof stored);
    if (leaves_tree(stored, path)) {
      report_destination(path);
    } else if (filter == nullptr && ace_behind_takes(path, entry)) {
      out = behind_output(path, entry);
    } else {
      // A failure the pool replays here ends the run before this entry.
      ace_behind_drain();
      if (ace_error == ace_error_none) out = ace_create_output(path, entry);
    }
  }
  const bool in_memory = memory && std::strlen(path) <= ace_max_path;

  // The data. Entries without a destination are decoded all the same, which
  // keeps a solid archive's window in step.
  ace_console("\n Extracting");
  const UCHAR* block;
  ULONG n;
  while (ace_error == ace_error_none && (n = feed.next_block(block)) != 0) {
    if (in_memory) {
      append_memory(target, block, n);
    } else if (out.kind == ace_output::behind) {
      ace_behind_gather(block, n);
    } else if (out.kind == ace_output::file) {
      if (std::fwrite(block, 1, n, out.stream) < n) {
        ace_report("\nWrite error\n");
        ace_error = ace_error_write;
      }
    }
  }

  // A CRC mismatch is reported and the file stays; the status stops the run at the next entry. A user
  // break (its report may still be on its way) is no CRC error.
  if (feed.crc() != entry.crc32 && host.install_status() != ace_status_failed && ace_error != ace_error_break) {
    ace_report("CRC error reading archive!");
  }

  // A file for the pool goes there once its bytes are sound; one whose
  // entry failed was never made.
  if (out.kind == ace_output::behind) {
    if (ace_error == ace_error_none) ace_behind_hand_over(path, entry);
    std::free(path);
    return true;
  }

  // Close the file and give it, or the directory, the entry's time.
  if (out.kind == ace_output::file && std::fclose(out.stream) != 0 && ace_error == ace_error_none) {
    ace_report("\nWrite error\n");
    ace_error = ace_error_write;
  }
  if (out.fresh) {
    ace_new_file_time(path, entry.file_time);
  } else if (!memory && out.kind != ace_output::none) {
    FILESTATUS3 info;
    if (DosQueryPathInfo(reinterpret_cast<PCSZ>(path), FIL_STANDARD, &info, sizeof info) == NO_ERROR &&
        (out.kind == ace_output::file || (info.attrFile & FILE_DIRECTORY))) {
      apply_file_time(path, info, entry.file_time);
    }
  }

  // A file whose entry failed is removed; the directory of a failed entry stays.
  if (ace_error != ace_error_none && out.kind == ace_output::file) crt::remove(path);
  std::free(path);
  return true;
}
