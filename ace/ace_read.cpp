// ACE archive reading: CRC-32, block headers, the main-header search, the
// bounded data reader and the extraction run.

#include "ace/ace_host.h"
#include "ace/ace_internal.h"

#include <os2crt.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

std::atomic<int> ace_error{0};
thread_local std::atomic<int>* ace_error_slot = &ace_error;
thread_local ace_held_report* ace_hold_reports = nullptr;
ace_header_record ace_header;
ace_archive_record ace_archive;
ace_reader_state ace_reader;
ace_memory_sink* ace_sink = nullptr;
void (*ace_report_observer)(const char* text) = nullptr;

namespace {

// ---------------------------------------------------------------------------
// Host: the program's archive region, reports and run state
// ---------------------------------------------------------------------------

void empty_open() {}
LONG empty_length() { return 0; }
void empty_seek(LONG) {}
ULONG empty_read(void*, ULONG, bool* failed) {
  *failed = false;
  return 0;
}
void empty_text(const char*) {}
int empty_ask(const char*) { return 2; }  // No: nothing is replaced
void empty_progress() {}
int32_t empty_status() { return 0; }
const char* empty_path() { return ""; }
char* empty_substitute(const char* text, const char*, const char*) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}
ace_memory_target empty_memory() { return {nullptr, nullptr}; }
bool empty_recorded(const char*, ULONG, ULONG) { return true; }

constexpr ace_host empty_host = {empty_open, empty_open, empty_length,     empty_length,   empty_seek,   empty_read,
                                 empty_text, empty_ask,  empty_progress,   empty_recorded, empty_status, empty_progress,
                                 empty_path, empty_path, empty_substitute, empty_memory};

std::atomic<const ace_host*> current_host{&empty_host};

// ---------------------------------------------------------------------------
// Region: the host's archive region, or an archive in memory or in a
// range of an open file (tools)
// ---------------------------------------------------------------------------

struct memory_region {
  const UCHAR* bytes = nullptr;
  ULONG length = 0;
  ULONG position = 0;
  std::FILE* file = nullptr;  // instead of bytes: the range from file_offset on
  long long file_offset = 0;
  long long file_at = -1;  // the file's position, when known
  // Bytes of the file range read ahead in large pieces: ahead_size of them
  // from region position ahead_at on (none without the buffer).
  UCHAR* ahead = nullptr;
  ULONG ahead_at = 0;
  ULONG ahead_size = 0;
};

// A file range is read this much at a time: the bit buffer asks for 4088
// bytes, a system call each without it.
// A read that does not follow the buffered bytes (a header walk seeking past
// data areas) reads only file_jump_bytes, at least what it asks for.
constexpr ULONG file_ahead_bytes = 256 * 1024;
constexpr ULONG file_jump_bytes = 8 * 1024;

memory_region* memory = nullptr;
memory_region memory_storage;

void source_open() {
  if (memory != nullptr) {
    memory->position = 0;
    return;
  }
  ace_current_host().region_open();
}

void source_close() {
  if (memory != nullptr) {
    memory->position = 0;
    return;
  }
  ace_current_host().region_close();
}

}  // namespace

LONG ace_source_length() {
  return memory != nullptr ? static_cast<LONG>(memory->length) : ace_current_host().region_length();
}

LONG ace_source_tell() {
  return memory != nullptr ? static_cast<LONG>(memory->position) : ace_current_host().region_tell();
}

// Absolute position, clamped to the region: a position is never before its start.
void ace_source_seek(int64_t offset) {
  const int64_t length = ace_source_length();
  if (offset < 0) offset = 0;
  if (offset > length) offset = length;
  if (memory != nullptr) {
    memory->position = static_cast<ULONG>(offset);
    return;
  }
  ace_current_host().region_seek(static_cast<LONG>(offset));
}

namespace {

// Reads count bytes of the file range from region position `position` on,
// clamped to the region, into destination; *failed on a runtime error.
ULONG file_read(memory_region& m, void* destination, ULONG count, bool* failed) {
  std::clearerr(m.file);
  const long long at = m.file_offset + m.position;
  if (m.file_at != at && fseeko(m.file, static_cast<off_t>(at), SEEK_SET) != 0) {
    m.file_at = -1;
    *failed = true;
    return 0;
  }
  const auto n = static_cast<ULONG>(std::fread(destination, 1, count, m.file));
  *failed = std::ferror(m.file) != 0;
  m.file_at = *failed ? -1 : at + n;
  return n;
}

// The same through the read-ahead buffer.
ULONG file_read_ahead(memory_region& m, UCHAR* destination, ULONG count, bool* failed) {
  ULONG got = 0;
  const ULONG start = m.position;
  while (got < count) {
    const ULONG at = start + got;
    if (at < m.ahead_at || at - m.ahead_at >= m.ahead_size) {
      const bool in_turn = at == m.ahead_at + m.ahead_size;
      const ULONG want =
          in_turn ? file_ahead_bytes : std::max(file_jump_bytes, std::min(count - got, file_ahead_bytes));
      m.position = at;
      m.ahead_at = at;
      m.ahead_size = file_read(m, m.ahead, std::min(want, m.length - at), failed);
      if (*failed || m.ahead_size == 0) break;
    }
    const ULONG n = std::min(count - got, m.ahead_size - (at - m.ahead_at));
    std::memcpy(destination + got, m.ahead + (at - m.ahead_at), n);
    got += n;
  }
  m.position = start;
  return got;
}

// Bytes read; *failed reports a read error of the runtime.
ULONG source_read(void* destination, ULONG count, bool* failed) {
  *failed = false;
  if (memory != nullptr) {
    ULONG n = std::min(count, memory->length - memory->position);
    if (memory->file != nullptr && memory->ahead != nullptr) {
      n = file_read_ahead(*memory, static_cast<UCHAR*>(destination), n, failed);
    } else if (memory->file != nullptr) {
      n = file_read(*memory, destination, n, failed);
    } else {
      std::memcpy(destination, memory->bytes + memory->position, n);
    }
    memory->position += n;
    return n;
  }
  return ace_current_host().region_read(destination, count, failed);
}

// A header read reports a runtime error like a short read: no further header.
ULONG header_read(void* destination, ULONG count) {
  bool failed;
  ULONG n = source_read(destination, count, &failed);
  return failed ? 0 : n;
}

inline USHORT get16(const UCHAR* p) { return ace_get16(p); }
inline ULONG get32(const UCHAR* p) { return ace_get32(p); }

// ---------------------------------------------------------------------------
// Header record: the fields at their ace_at_* offsets (ace/ace_format.h)
// ---------------------------------------------------------------------------

// A header too short for the fixed fields its type and flags call for.
bool too_short(const UCHAR* b, int kept) {
  if (kept < ace_at_flags + 2) return true;
  const UCHAR type = b[ace_at_type];
  const USHORT flags = get16(b + ace_at_flags);
  if ((flags & ace_flag_data) && kept < ace_at_data_size + 4) return true;
  if (type == ace_type_main && kept < ace_main_fixed) return true;
  if (type == ace_type_file && kept < ace_file_fixed) return true;
  return false;
}

void fill_record(USHORT crc, USHORT size, const UCHAR* b, int kept) {
  ace_header_record& h = ace_header;
  h = ace_header_record{};
  h.header_crc = crc;
  h.header_size = size;
  h.header_type = b[ace_at_type];
  h.header_flags = get16(b + ace_at_flags);
  if (h.header_flags & ace_flag_data) h.data_size = get32(b + ace_at_data_size);
  if (h.header_type == ace_type_main) {
    std::memcpy(h.signature, b + ace_at_signature, sizeof h.signature);
    h.extract_version = b[ace_at_extract_version];
    h.creator_version = b[ace_at_creator_version];
    h.host_os = b[ace_at_host_os];
    h.volume_number = b[ace_at_volume];
    h.created = get32(b + ace_at_created);
    h.reserved1 = get16(b + ace_at_reserved1);
    h.reserved2 = get16(b + ace_at_reserved2);
    h.reserved3 = get32(b + ace_at_reserved3);
    h.av_size = b[ace_at_av_size];
    h.rest = b + ace_main_fixed;
    h.rest_size = kept - ace_main_fixed;
  } else if (h.header_type == ace_type_file) {
    h.data_size = get32(b + ace_at_data_size);
    h.original_size = get32(b + ace_at_original);
    h.file_time = get32(b + ace_at_time);
    h.attributes = get32(b + ace_at_attributes);
    h.crc32 = get32(b + ace_at_crc);
    h.method = b[ace_at_method];
    h.quality = b[ace_at_quality];
    h.dict_param = get16(b + ace_at_dict);
    h.reserved = get16(b + ace_at_reserved);
    h.name_size = get16(b + ace_at_name_size);
    h.rest = b + ace_file_fixed;
    h.rest_size = kept - ace_file_fixed;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Public pieces
// ---------------------------------------------------------------------------

void ace_set_memory_region(const void* bytes, ULONG length) {
  ace_clear_memory_region();
  memory_storage = {static_cast<const UCHAR*>(bytes), length, 0};
  memory = &memory_storage;
}

// Without memory for the read-ahead buffer the range is read as asked.
void ace_set_file_region(std::FILE* file, long long offset, ULONG length) {
  ace_clear_memory_region();
  memory_storage = {nullptr, length, 0, file, offset, -1};
  memory_storage.ahead = static_cast<UCHAR*>(std::malloc(file_ahead_bytes));
  memory = &memory_storage;
}

void ace_clear_memory_region() {
  std::free(memory_storage.ahead);
  memory_storage = {};
  memory = nullptr;
}

void ace_set_host(const ace_host* host) { current_host.store(host != nullptr ? host : &empty_host); }

const ace_host& ace_current_host() { return *current_host.load(std::memory_order_relaxed); }

void ace_report(const char* format, ...) {
  char text[ace_host_text_capacity];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (ace_hold_reports != nullptr) {
    if (!ace_hold_reports->held) std::memcpy(ace_hold_reports->text, text, sizeof text);
    ace_hold_reports->held = true;
    return;
  }
  ace_report_text(text);
}

void ace_report_text(const char* text) {
  if (ace_report_observer != nullptr) ace_report_observer(text);
  if (ace_sink != nullptr) {
    if (ace_sink->error) ace_sink->error(text);
    return;
  }
  ace_current_host().error(text);
}

// ---------------------------------------------------------------------------
// Block headers
// ---------------------------------------------------------------------------

bool ace_read_header(bool announce) {
  ace_reader_state& r = ace_reader;

  // Pass over what is left of the previous data area (never past the region).
  if (r.data_left != 0) ace_source_seek(int64_t{ace_source_tell()} + r.data_left);
  r.data_left = 0;

  // The front: header_crc and header_size.
  r.header_size = 0;
  UCHAR front[4];
  if (header_read(front, 4) < 4) return false;
  const USHORT crc_field = get16(front);
  const USHORT size = get16(front + 2);
  r.header_size = size;

  // The kept part, then the rest in pieces, all under the CRC. The
  // pieces go to the output block buffer, which is idle while a header is
  // read: the read buffer may hold the signature scan's window.
  const int kept = size < ace_header_keep ? size : ace_header_keep;
  if (header_read(r.header_buffer, static_cast<ULONG>(kept)) < static_cast<ULONG>(kept)) return false;
  ULONG crc = ace_crc32(ace_crc_start, r.header_buffer, static_cast<ULONG>(kept));
  static_assert(ace_read_buffer_size <= ace_block_buffer_size, "a header piece fits the block buffer");
  for (int left = size - kept; left > 0;) {
    const int piece = left < ace_read_buffer_size ? left : ace_read_buffer_size;
    if (header_read(r.block_buffer, static_cast<ULONG>(piece)) < static_cast<ULONG>(piece)) return false;
    crc = ace_crc32(crc, r.block_buffer, static_cast<ULONG>(piece));
    left -= piece;
  }

  // The check; a header too short for its fixed fields is as broken.
  if ((crc & 0xFFFF) != crc_field || too_short(r.header_buffer, kept)) {
    if (announce) ace_console("\nError: archive is broken\n");
    return false;
  }

  // Accepted.
  fill_record(crc_field, size, r.header_buffer, kept);
  r.data_left = (ace_header.header_flags & ace_flag_data) ? ace_header.data_size : 0;
  return true;
}

bool ace_find_archive() {
  ace_reader_state& r = ace_reader;
  UCHAR* buffer = r.read_buffer;
  std::memset(buffer, 0, ace_read_buffer_size);
  constexpr int carry = ace_read_buffer_size / 2;
  int total = 0;
  int kept = 0;
  const LONG length = ace_source_length();

  while (ace_source_tell() < length && total < ace_scan_limit) {
    const int start = total;
    const int got = static_cast<int>(header_read(buffer + kept, static_cast<ULONG>(ace_read_buffer_size - kept)));
    total += got;
    const int valid = kept + got;
    // Candidates only where all seven bytes were read in this or the last window.
    for (int i = 0; i + static_cast<int>(sizeof ace_signature) <= valid; ++i) {
      if (buffer[i] != ace_signature[0] || std::memcmp(buffer + i, ace_signature, sizeof ace_signature) != 0) continue;
      const int candidate = start + i - kept - 7;
      if (candidate < 0) continue;
      ace_source_seek(candidate);
      r.data_left = 0;
      if (ace_read_header(false)) {
        ace_archive.solid = (ace_header.header_flags & ace_flag_solid) != 0;
        ace_archive.multi_volume = (ace_header.header_flags & ace_flag_multi_volume) != 0;
        ace_archive.volume_number = ace_header.volume_number;
        ace_archive.created = ace_header.created;
        return true;
      }
    }
    if (got == 0) break;
    ace_source_seek(total);
    std::memmove(buffer, buffer + ace_read_buffer_size - carry, carry);
    kept = carry;
  }
  return false;
}

ULONG ace_read_data(void* destination, ULONG count) {
  ace_reader_state& r = ace_reader;
  auto* out = static_cast<UCHAR*>(destination);
  ULONG total = 0;
  std::atomic<int>& error = ace_decode_error();
  while (error == ace_error_none && count > 0 && r.data_left > 0) {
    const ULONG n = count < r.data_left ? count : r.data_left;
    r.data_left -= n;
    bool failed;
    total += source_read(out, n, &failed);
    if (failed) {
      ace_report("\nRead error\n");
      error = ace_error_read;
    }
    out += n;
    count -= n;
  }
  return total;
}

// ---------------------------------------------------------------------------
// The extraction run
// ---------------------------------------------------------------------------

namespace {

// Set by the interrupt handler, which runs on a thread of the runtime that
// has no message queue: the run's own thread shows the report.
std::atomic<bool> break_pending{false};

void user_break(int) {
  ace_error = ace_error_break;
  break_pending = true;
}

bool allocate_buffers() {
  ace_reader_state& r = ace_reader;
  // Zeroed: a damaged stream that reads past its data sees the same words every time.
  ace_decoder.bit_buffer = static_cast<ULONG*>(std::calloc(ace_bit_buffer_words, sizeof(ULONG)));
  r.read_buffer = static_cast<UCHAR*>(std::malloc(ace_read_buffer_size));
  r.block_buffer = static_cast<UCHAR*>(std::malloc(ace_block_buffer_size));
  r.header_buffer = static_cast<UCHAR*>(std::malloc(ace_header_keep));
  return ace_decoder.bit_buffer != nullptr && r.read_buffer != nullptr && r.block_buffer != nullptr &&
         r.header_buffer != nullptr;
}

void release_buffers() {
  ace_reader_state& r = ace_reader;
  std::free(ace_decoder.bit_buffer);
  std::free(r.read_buffer);
  std::free(r.block_buffer);
  std::free(r.header_buffer);
  ace_decoder.bit_buffer = nullptr;
  r.read_buffer = r.block_buffer = r.header_buffer = nullptr;
  ace_window_release();
  ace_header.rest = nullptr;
  ace_header.rest_size = 0;
}

}  // namespace

void ace_reset() {
  release_buffers();
  ace_header = ace_header_record{};
  ace_archive = ace_archive_record{};
  ace_reader.data_left = 0;
  ace_decoder = ace_decoder_state{};
  ace_error = ace_error_none;
}

// Sets up the buffers and the window; false (with ace_error 1 and a report)
// when any of them cannot be had.
bool ace_run_setup() {
  if (!allocate_buffers() || !ace_window_setup()) {
    ace_error = ace_error_memory;
    ace_report("\nNot enough memory or dictionary of archive too large.\n");
    return false;
  }
  return true;
}

void ace_run_teardown() { release_buffers(); }

int ace_extract(const char* name) {
  // Buffers, window, user break.
  if (!ace_run_setup()) {
    ace_run_teardown();
    return 0;
  }
  break_pending = false;
  crt::sighandler previous = crt::signal(crt::sig_interrupt, user_break);

  // The main header.
  source_open();
  if (!ace_find_archive()) {
    ace_report("Invalid embedded archive file.");
    source_close();
  } else {
    // Only a first volume is read.
    ace_console("\nProcessing archive: %s\n\n", "installer");
    if (ace_archive.volume_number != 0) {
      ace_console("\nFirst volume of archive required!\n");
    } else {
      // Entry loop; other block types are passed over with their data
      // areas. A whole-archive run decodes ahead where it can.
      const bool ahead = name == nullptr && ace_decode_ahead_in_force() && ace_entry_loop_ahead();
      ace_serial_feed feed;
      while (!ahead && ace_error == ace_error_none && ace_read_header(true)) {
        if (ace_header.header_type == ace_type_file && !ace_process_entry(name, feed)) break;
      }
    }
    // Close the archive and say whether an error ended the run.
    source_close();
    if (ace_error != ace_error_none) ace_console("\nError occurred\n");
  }

  // The previous break handler back, a pending break reported.
  if (previous != nullptr) crt::signal(crt::sig_interrupt, previous);
  if (break_pending.exchange(false)) ace_report("\nUser break\n");
  ace_run_teardown();
  return 0;
}
