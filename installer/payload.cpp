// The embedded payload inside the installer's own file: marker search, header
// load, archive location and the region adapter through which the ACE reader
// sees the current archive as a file of its own.
//
//   own_file:  [stub] [header marker][body ...~] [archive marker][n][files-length~][data] ...
//                                                                                 ^ region_start
//                                                                 |<- region_length ->|

#include <os2.h>
#include <os2crt.h>

#include "installer/installer.h"

#include <cstdlib>
#include <cstring>

// One stream serves the marker searches and the region functions, and its position is the region's
// read cursor. Any search moves it, so reopen the region or seek before reading on.
FILE* own_file = nullptr;
int32_t region_start = 0;
int32_t region_length = 0;

int32_t installer_find_marker(const char* marker) {
  return installer_search_stream(own_file, marker, static_cast<int>(std::strlen(marker)));
}

// Returns 1 once the closing '~' was parsed, and 0 when it lies beyond the window or memory runs
// out. A missing marker ends the process.
int installer_load_header() {
  char* marker = installer_decode_marker(installer_header_marker_encoded);
  int32_t found = marker != nullptr ? installer_find_marker(marker) : -1;
  if (found < 0) {
    std::free(marker);
    installer_message("Could not find Selfinstaller header in executable.");
    crt::exit(2);
  }
  // The body starts right behind the marker: found at 5000 with 13 characters, it begins at 5013.
  // The length must be taken before the free.
  const long body = static_cast<long>(found) + static_cast<long>(std::strlen(marker));
  std::free(marker);

  char* window = static_cast<char*>(std::malloc(installer_header_window));
  if (window == nullptr) return 0;
  int count = 0;
  if (std::fseek(own_file, body, SEEK_SET) == 0)
    count = static_cast<int>(std::fread(window, 1, installer_header_window, own_file));
  int complete = installer_parse_header(window, count, installer_header);
  std::free(window);
  return complete;
}

void (*installer_archive_missing_hook)() = nullptr;

namespace {

// The marker of archive n followed by its number; empty when it cannot be made.
void archive_marker_text(int n, char (&text)[installer_marker_text_capacity]) {
  text[0] = '\0';
  char* marker = installer_decode_marker(installer_archive_marker_encoded);
  if (marker != nullptr) std::snprintf(text, sizeof text, "%s%d", marker, n);
  std::free(marker);
}

}  // namespace

int32_t installer_find_archive(int n) {
  char text[installer_marker_text_capacity];
  archive_marker_text(n, text);
  return text[0] != '\0' ? installer_find_marker(text) : -1;
}

int installer_locate_archive(int n) {
  char text[installer_marker_text_capacity];
  archive_marker_text(n, text);
  int32_t found = text[0] != '\0' ? installer_find_marker(text) : -1;
  if (found < 0) {
    installer_message("Could not find ACE header in executable.");
    if (installer_archive_missing_hook != nullptr) installer_archive_missing_hook();
    crt::exit(2);
  }
  const int64_t after_number = int64_t{found} + static_cast<int64_t>(std::strlen(text));

  char prelude[installer_prelude_window];
  int count = 0;
  if (std::fseek(own_file, static_cast<long>(after_number), SEEK_SET) == 0)
    count = static_cast<int>(std::fread(prelude, 1, sizeof prelude, own_file));
  int32_t files = 0;
  int32_t length = 0;
  int data = installer_parse_prelude(prelude, count, files, length);

  files_done.store(0, std::memory_order_relaxed);
  files_total.store(files, std::memory_order_relaxed);
  region_length = length;
  region_start = static_cast<int32_t>(after_number + data);
  std::fseek(own_file, region_start, SEEK_SET);
  return 1;
}

// --- Region adapter -----------------------------------------------------------

int archive_region_open(const char*, int) {
  std::fseek(own_file, region_start, SEEK_SET);
  return 0;
}

int archive_region_close(int) {
  // Only rewinds; own_file stays open because later archives are read through it.
  std::fseek(own_file, region_start, SEEK_SET);
  return 0;
}

int32_t archive_region_read(void* buffer, int32_t count) {
  const int64_t end = int64_t{region_start} + region_length;
  const int64_t position = std::ftell(own_file);
  if (position < 0 || count <= 0) return 0;
  // Clamps the read to the region, so the bytes behind it are never handed out. With the region
  // ending at 10207 and the position at 10200, a request for 512 bytes yields 7.
  int64_t want = end - position;
  if (want > count) want = count;
  if (want <= 0) return 0;
  // A short read leaves the stream's error indicator for the caller to test.
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(want), own_file));
}

// Origin 0 counts from the region's start and 1 from the current position; other values move
// nothing.
int archive_region_seek(int32_t offset, int origin) {
  if (origin == 0) {
    std::fseek(own_file, static_cast<long>(int64_t{region_start} + offset), SEEK_SET);
  } else if (origin == 1) {
    std::fseek(own_file, offset, SEEK_CUR);
  }
  return 0;
}

// Gives the position relative to the region, so the reader sees its archive begin at 0.
int32_t archive_region_tell(int) { return static_cast<int32_t>(std::ftell(own_file) - region_start); }

int32_t archive_region_length() { return region_length; }
