// The installer as the extractor's host: the archive region of the payload,
// installer_error, installer_ask, installer_progress, the install log and
// the install state.

#include "ace/ace_host.h"

#include <os2crt.h>

#include "installer/installer.h"
#include "state/install_log.h"

namespace {

void region_open() { archive_region_open("installer", 0); }
void region_close() { archive_region_close(0); }
LONG region_length() { return archive_region_length(); }
LONG region_tell() { return archive_region_tell(0); }
// Origin 0 counts from the start of the region, so offset 0 is the byte at region_start in
// own_file.
void region_seek(LONG offset) { archive_region_seek(offset, 0); }

// The runtime's error indication is cleared before the read and tested after.
ULONG region_read(void* destination, ULONG count, bool* failed) {
  // The error flag stays set until cleared, so a failure left by an earlier read would otherwise
  // be reported for this one.
  if (own_file != nullptr) std::clearerr(own_file);
  const int32_t n = archive_region_read(destination, static_cast<int32_t>(count));
  *failed = own_file != nullptr && std::ferror(own_file) != 0;
  // A negative count would turn into a huge ULONG; it becomes 0, and failed alone tells an error
  // from the end of the region.
  return n > 0 ? static_cast<ULONG>(n) : 0;
}

// The text goes in as an argument, not as the format, since a path in it may hold a percent sign.
void error(const char* text) { installer_error("%s", text); }
int ask(const char* question) { return installer_ask("%s", question); }
void progress() { installer_progress(); }
// The rollback deletes only files the log lists, so a line that could not be written is passed on
// to fail the run.
bool file_installed(const char* path, ULONG size, ULONG crc) {
  if (install_log_file_installed(path, size, crc)) return true;
  installer_log_lost();
  return false;
}

int32_t status() { return install_status.load(); }
void file_started() { ++files_done; }
const char* installation_path() { return install_path; }
const char* user_folder() { return user_path; }

ace_memory_target memory_target() {
  if (to_memory.load() == 0) return {nullptr, nullptr};
  return {&memory_text, &memory_text_length};
}

// Entries go by position, and several share a signature: swapping region_open and region_close
// would still compile.
constexpr ace_host installer_host = {region_open,
                                     region_close,
                                     region_length,
                                     region_tell,
                                     region_seek,
                                     region_read,
                                     error,
                                     ask,
                                     progress,
                                     file_installed,
                                     status,
                                     file_started,
                                     installation_path,
                                     user_folder,
                                     installer_substitute,
                                     memory_target};

static_assert(install_running == ace_status_running && install_failed == ace_status_failed,
              "the extractor reads the installer's status values");
// With 1024 bytes on both sides, a text of up to 1023 characters passes through "%s" uncut.
static_assert(installer_error_capacity == ace_host_text_capacity && installer_ask_capacity == ace_host_text_capacity,
              "the extractor formats into buffers as large as the installer's");

}  // namespace

void installer_attach_extractor() { ace_set_host(&installer_host); }
