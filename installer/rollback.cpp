// The rollback of a failed install run: the files its log section lists
// are deleted again.

#include <os2.h>
#include <os2crt.h>

#include <cstring>
#include <string>

#include "state/install_log.h"
#include "state/install_log_tags.h"
#include "installer/installer.h"

namespace {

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
