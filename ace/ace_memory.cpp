// Decoding an archive held in memory for host tools, the benchmark and the
// fuzzer: the reader and decoder of an extraction run, with every entry
// handed to a sink instead of the installer's output. Also the header walk
// that mkinstaller lists and checks archives with: the same reader, no decoder.

#include "ace/ace_internal.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace {

// Hands each file entry to the sink as begin, data for its blocks, then end. The loop stops at the
// first error or when no further header can be read.
void decode_entries(ace_memory_sink& sink) {
  char name[ace_max_path + 1];
  UCHAR* block = ace_reader.block_buffer;
  while (ace_error == ace_error_none && ace_read_header(true)) {
    if (ace_header.header_type != ace_type_file) continue;
    ace_stored_name(ace_header, name, sizeof name);
    ace_entry_info info{name,
                        ace_header.original_size,
                        ace_header.data_size,
                        ace_header.file_time,
                        ace_header.attributes,
                        ace_header.crc32,
                        ace_crc_start,
                        ace_header.method,
                        ace_header.dict_param,
                        ace_header.header_flags};
    // At begin, info.crc still holds the start value; the computed CRC is filled in only before
    // end.
    if (sink.begin) sink.begin(info);
    ace_init_entry();
    // An entry whose set-up fails has had its begin but gets no end.
    if (ace_error != ace_error_none) break;
    ace_block_view view;
    while (ace_error == ace_error_none && ace_decode_block_view(block, ace_block_buffer_size, view) != 0) {
      // Without a data function the blocks are still decoded, because the CRC checked at end comes
      // from decoding them.
      if (!sink.data) continue;
      for (int i = 0; i < 2; ++i) {
        if (view.size[i] != 0) sink.data(view.piece[i], view.size[i]);
      }
    }
    info.crc = ace_decoder.crc;
    // The CRC register is compared with the header's value as it stands, with no final inversion.
    if (sink.end) sink.end(info, info.crc == info.crc32);
  }
}

}  // namespace

namespace {

// Returns ace_error after a run, or -1 when the set-up succeeded but no archive was found.
// ace_sink is set before the set-up and cleared after the teardown, so reports from both reach
// this sink.
int decode_region(ace_memory_sink& sink) {
  ace_sink = &sink;
  int result = -1;
  if (ace_run_setup()) {
    if (ace_find_archive()) {
      sink.archive = ace_archive;
      // For a later volume the sink gets the archive data but no entries.
      if (ace_archive.volume_number == 0) decode_entries(sink);
      result = ace_error;
    } else {
      ace_report("Invalid embedded archive file.");
    }
  } else {
    result = ace_error;
  }
  ace_run_teardown();
  ace_sink = nullptr;
  ace_clear_memory_region();
  return result;
}

}  // namespace

int ace_decode_memory(const void* bytes, ULONG length, ace_memory_sink& sink) {
  ace_reset();
  ace_set_memory_region(bytes, length);
  return decode_region(sink);
}

int ace_decode_file(std::FILE* file, long long offset, ULONG length, ace_memory_sink& sink) {
  ace_reset();
  ace_set_file_region(file, offset, length);
  return decode_region(sink);
}

// ---------------------------------------------------------------------------
// Header walk
// ---------------------------------------------------------------------------

namespace {

bool refuse(ace_walk& walk, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Always returns false, so a check can set the error text and fail in one statement. Text longer
// than walk.error is cut.
bool refuse(ace_walk& walk, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(walk.error, sizeof walk.error, format, args);
  va_end(args);
  return false;
}

// The walk decodes nothing, so the computed CRC is filled with the stored one; their being equal
// says nothing about the data.
ace_entry_info entry_of(const ace_header_record& h, const char* name) {
  return {name,    h.original_size, h.data_size, h.file_time,  h.attributes,
          h.crc32, h.crc32,         h.method,    h.dict_param, h.header_flags};
}

// What the installer's extractor cannot extract, named.
bool extractable(const ace_header_record& h, const char* name, ace_walk& walk) {
  if (h.header_flags & ace_flag_password) return refuse(walk, "encrypted entry: %s", name);
  if (h.header_flags & ace_flag_continued) return refuse(walk, "entry continues in another volume: %s", name);
  if (h.method > ace_method_lz77) return refuse(walk, "unknown method %d: %s", h.method, name);
  // Only the low four bits of dict_param are the dictionary code: 0x35 gives code 5.
  if (h.method == ace_method_lz77 && (h.dict_param & 15) > ace_dict_code_max)
    return refuse(walk, "dictionary larger than 1 MB: %s", name);
  return true;
}

// The header at offset `at` did not read: too few bytes left for its front
// or its size, or a CRC that does not hold.
bool refuse_header(ace_walk& walk, LONG at, LONG length) {
  const LONG left = length - at;
  // The front is tested first, since header_size means something only once the front was read.
  // With 100 bytes after the front, a header_size of 120 is truncated, while one of 100 or less is
  // broken.
  if (left < ace_block_front || left - ace_block_front < ace_reader.header_size)
    return refuse(walk, "truncated header at offset %ld", static_cast<long>(at));
  return refuse(walk, "broken header at offset %ld", static_cast<long>(at));
}

// Succeeds only when the last block's data area ends exactly at the region's end; bytes left after
// it are read as another header.
bool walk_entries(ace_walk& walk) {
  const LONG length = ace_source_length();
  if (!ace_find_archive()) return refuse(walk, "no ACE main header found");
  walk.archive = ace_archive;
  if (ace_header.header_type != ace_type_main) return refuse(walk, "bad main header");
  if (ace_archive.volume_number != 0) return refuse(walk, "archive is not the first volume");
  char name[ace_max_path + 1];
  for (;;) {
    // The block's data area must end inside the archive; the next header follows it.
    const LONG at = ace_source_tell();
    // Tested before the signed addition below, which a huge data_left would overflow. With length
    // 1000 and at 900, 100 data bytes pass and end the walk, 101 are refused. The first pass
    // checks the main header's own data area.
    if (ace_reader.data_left > static_cast<ULONG>(length - at))
      return refuse(walk, "data area past the end at offset %ld",
                    static_cast<long>(at) - ace_block_front - ace_header.header_size);
    const LONG next = at + static_cast<LONG>(ace_reader.data_left);
    if (next == length) return true;
    // Reading a header first passes over the data left, so the header starts at next, the offset
    // reported on failure.
    if (!ace_read_header(false)) return refuse_header(walk, next, length);
    if (ace_header.header_type != ace_type_file) continue;
    // The name must lie wholly inside the header before it is taken out.
    if (!(ace_header.header_flags & ace_flag_data) || ace_file_fixed + ace_header.name_size > ace_header.header_size)
      return refuse(walk, "file header too short at offset %ld", static_cast<long>(next));
    ace_stored_name(ace_header, name, sizeof name);
    // A listing also counts and passes on entries that cannot be extracted; otherwise the first
    // such entry ends the walk.
    if (!walk.listing && !extractable(ace_header, name, walk)) return false;
    ++walk.files;
    if (walk.entry) walk.entry(entry_of(ace_header, name));
  }
}

bool walk_region(ace_walk& walk) {
  walk.files = 0;
  walk.error[0] = '\0';
  bool sound = false;
  if (ace_run_setup()) {
    sound = walk_entries(walk);
  } else {
    refuse(walk, "not enough memory to read the archive");
  }
  ace_run_teardown();
  ace_clear_memory_region();
  return sound;
}

// Offsets are signed 32-bit values, so the largest region is 2147483647 bytes.
constexpr uint64_t region_max = INT32_MAX;

}  // namespace

bool ace_walk_memory(const void* bytes, uint64_t length, ace_walk& walk) {
  // Checked before the cast to ULONG, which would turn 4294967297 into 1.
  if (length > region_max) return refuse(walk, "archive larger than 2 GiB");
  ace_reset();
  ace_set_memory_region(bytes, static_cast<ULONG>(length));
  return walk_region(walk);
}

bool ace_walk_file(std::FILE* file, long long offset, uint64_t length, ace_walk& walk) {
  if (length > region_max) return refuse(walk, "archive larger than 2 GiB");
  ace_reset();
  ace_set_file_region(file, offset, static_cast<ULONG>(length));
  return walk_region(walk);
}
