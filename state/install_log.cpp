// Install log sections: the writer of every line.
#include "state/install_log.h"

#include <os2.h>
#include <os2crt.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "state/install_log_tags.h"
#include "state/state.h"

// Formats each log entry into a string first, then appends it to one shared stream under a mutex.
// The section, directory and file helpers all go through install_log_line, which hands the text to
// write_line. Lines reach the log only between install_log_open and install_log_close; outside
// that span a write counts as a success.
std::FILE* install_log = nullptr;

namespace {

// The worker writes the section header and file lines, the GUI thread the
// rest; the lock keeps a line whole and the handle valid while it is used.
std::mutex log_lock;

// The caller holds log_lock; the mutex is not recursive, so this must not take it again.
bool write_line(const std::string& line) {
  if (!install_log) return true;
  bool ok = std::fwrite(line.data(), 1, line.size(), install_log) == line.size();
  // The call stands left of "&& ok", so the line end and the flush are still tried after a short
  // write.
  ok = std::fwrite("\r\n", 1, 2, install_log) == 2 && ok;
  ok = std::fflush(install_log) == 0 && ok;
  if (!ok) std::clearerr(install_log);
  return ok;
}

bool is_full_path(const char* path) { return path[0] != '\0' && path[1] == ':' && (path[2] == '\\' || path[2] == '/'); }

std::string full_path(const char* path) {
  if (is_full_path(path)) return path;
  char cwd[CCHMAXPATH];
  if (!crt::getcwd(cwd, sizeof cwd)) return path;
  // A path from the root lacks only the drive: with D:\APPS current, \DATA\A.TXT becomes
  // D:\DATA\A.TXT.
  if (path[0] == '\\' || path[0] == '/') return std::string(cwd, 2) + path;
  std::string full(cwd);
  if (full.empty() || full.back() != '\\') full += '\\';
  return full + path;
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
  // The length leaves out the NUL, so 1023 characters still fit and 1024 take the second pass.
  if (static_cast<size_t>(length) < sizeof stack_buffer) {
    line.assign(stack_buffer, static_cast<size_t>(length));
  } else {
    line.resize(static_cast<size_t>(length) + 1);
    // The first pass used up args, so it is started again.
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    // Drops the NUL that vsnprintf needed room for, which would otherwise land in the log.
    line.pop_back();
  }
  std::lock_guard<std::mutex> hold(log_lock);
  return write_line(line);
}

bool install_log_section_start() {
  bool ok = install_log_line("[%s]", installer_header.application.c_str());
  ok = install_log_line("%s,%s", log_tag_text(log_tag::version), installer_header.version.c_str()) && ok;
  return install_log_line("%s", log_tag_text(log_tag::start)) && ok;
}

bool install_log_new_dir(const char* dir) { return install_log_line("%s,%s", log_tag_text(log_tag::new_dir), dir); }

bool install_log_install_path(const char* path) {
  return install_log_line("%s,%s", log_tag_text(log_tag::install_path), path);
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
  // Makes later lines do nothing and lets install_log_open open the log again.
  install_log = nullptr;
}
