// Install log sections and the rollback of a failed install run.
#include "installer/install_log.h"

#include <os2.h>
#include <os2crt.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "installer/install_log_tags.h"
#include "installer/installer.h"

std::FILE* install_log = nullptr;

namespace {

// The worker writes the section header and file lines, the GUI thread the
// rest; the lock keeps a line whole and the handle valid while it is used.
std::mutex log_lock;

// Set by the first line of an install run that could not be written.
std::atomic<bool> write_failed{false};

bool write_line(const std::string& line) {
  if (!install_log) return true;
  bool ok = std::fwrite(line.data(), 1, line.size(), install_log) == line.size();
  ok = std::fwrite("\r\n", 1, 2, install_log) == 2 && ok;
  ok = std::fflush(install_log) == 0 && ok;
  if (!ok) std::clearerr(install_log);
  return ok;
}

// A lost line would leave a file the rollback cannot find: the run stops.
// After the run (desktop objects, CONFIG.SYS) there is nothing to stop.
void report_write_failure() {
  if (install_status.load() != install_running || single_member_run.load() != 0) return;
  if (write_failed.exchange(true)) return;
  installer_error("Writing to the log file \"%s\" failed! Installation aborted!", install_log_path);
}

bool is_full_path(const char* path) { return path[0] != '\0' && path[1] == ':' && (path[2] == '\\' || path[2] == '/'); }

std::string full_path(const char* path) {
  if (is_full_path(path)) return path;
  char cwd[CCHMAXPATH];
  if (!crt::getcwd(cwd, sizeof cwd)) return path;
  if (path[0] == '\\' || path[0] == '/') return std::string(cwd, 2) + path;
  std::string full(cwd);
  if (full.empty() || full.back() != '\\') full += '\\';
  return full + path;
}

// Reads one line as fgets does into the fixed line buffer; false at the end.
bool read_line(std::FILE* f, char (&buffer)[install_log_line_buffer]) {
  return std::fgets(buffer, install_log_line_buffer, f) != nullptr;
}

// Pass 1: the number of lines before the body of the last section whose
// "[" line holds the application name and whose next line holds "<Version>"
// and the version; -1 when there is none.
long find_section(std::FILE* f) {
  const std::string& application = installer_header.application;
  const std::string& version = installer_header.version;
  char line[install_log_line_buffer];
  long count = 0;
  long start = -1;
  while (read_line(f, line)) {
    ++count;
    if (line[0] != '[' || !std::strstr(line, application.c_str())) continue;
    if (!read_line(f, line)) break;
    ++count;
    if (std::strstr(line, log_tag_text(log_tag::version)) && std::strstr(line, version.c_str())) start = count;
  }
  return start;
}

void delete_listed_files(std::FILE* f) {
  char line[install_log_line_buffer];
  while (read_line(f, line)) {
    const char* comma = std::strchr(line, ',');
    if (std::strstr(line, log_tag_text(log_tag::file_inst)) && comma) {
      std::string path(comma + 1);
      for (int i = 0; i < 2 && !path.empty() && (path.back() == '\r' || path.back() == '\n'); ++i) path.pop_back();
      crt::remove(path.c_str());
      files_done.fetch_sub(1);
      installer_progress();
    }
    if (std::strstr(line, log_tag_text(log_tag::end))) break;
  }
}

}  // namespace

int install_log_open() {
  std::lock_guard<std::mutex> hold(log_lock);
  if (install_log) return 0;
  install_log = crt::fopen(install_log_path, "ab");
  return install_log ? 0 : 1;
}

bool install_log_line(const char* format, ...) {
  char stack_buffer[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(stack_buffer, sizeof stack_buffer, format, args);
  va_end(args);
  if (length < 0) return false;
  std::string line;
  if (static_cast<size_t>(length) < sizeof stack_buffer) {
    line.assign(stack_buffer, static_cast<size_t>(length));
  } else {
    line.resize(static_cast<size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    line.pop_back();
  }
  bool ok;
  {
    std::lock_guard<std::mutex> hold(log_lock);
    ok = write_line(line);
  }
  if (!ok) report_write_failure();
  return ok;
}

void install_log_section_start() {
  write_failed = false;
  install_log_line("[%s]", installer_header.application.c_str());
  install_log_line("%s,%s", log_tag_text(log_tag::version), installer_header.version.c_str());
  install_log_line("%s", log_tag_text(log_tag::start));
}

void install_log_new_dir(const char* dir) { install_log_line("%s,%s", log_tag_text(log_tag::new_dir), dir); }

void install_log_install_path(const char* path) {
  install_log_line("%s,%s", log_tag_text(log_tag::install_path), path);
}

// Both lines in one write: another installer appending at the same time
// cannot come between them.
bool install_log_file_installed(const char* path, ULONG size, ULONG crc) {
  if (install_status.load() != install_running || single_member_run.load() != 0) return true;
  return install_log_line("%s,%s\r\n%s,%lu,%08lX", log_tag_text(log_tag::file_inst), full_path(path).c_str(),
                          log_tag_text(log_tag::file_check), static_cast<unsigned long>(size),
                          static_cast<unsigned long>(crc));
}

void install_log_removed() {
  install_log_line("%s", log_tag_text(log_tag::removed));
  install_log_line("%s", log_tag_text(log_tag::end));
}

void install_log_close() {
  std::lock_guard<std::mutex> hold(log_lock);
  if (!install_log) return;
  std::fclose(install_log);
  install_log = nullptr;
}

void installer_rollback() {
  std::FILE* f = crt::fopen(install_log_path, "rb");
  if (!f) return;
  long start = find_section(f);
  if (start >= 0) {
    std::rewind(f);
    char line[install_log_line_buffer];
    for (long i = 0; i < start && read_line(f, line); ++i) {
    }
    delete_listed_files(f);
  }
  std::fclose(f);
}
