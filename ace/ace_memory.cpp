// Decoding an archive held in memory for host tools, the benchmark and the
// fuzzer: the reader and decoder of an extraction run, with every entry
// handed to a sink instead of the installer's output.

#include "ace/ace_internal.h"

#include <cstring>

namespace {

// Stops at the first header that cannot be read or fails its check; ace_read_header leaves
// ace_error alone there, so this ends like a normal end of archive.
void decode_entries(ace_memory_sink& sink) {
  char name[ace_max_path + 1];
  UCHAR* block = ace_reader.block_buffer;
  while (ace_error == ace_error_none && ace_read_header(true)) {
    // The next ace_read_header seeks past this block's data through data_left.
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
    if (sink.begin) sink.begin(info);
    ace_init_entry();
    if (ace_error != ace_error_none) break;
    ace_block_view view;
    while (ace_error == ace_error_none && ace_decode_block_view(block, ace_block_buffer_size, view) != 0) {
      // Without a data callback the loop condition still decodes each block, which the CRC below
      // needs.
      if (!sink.data) continue;
      for (int i = 0; i < 2; ++i) {
        if (view.size[i] != 0) sink.data(view.piece[i], view.size[i]);
      }
    }
    info.crc = ace_decoder.crc;
    if (sink.end) sink.end(info, info.crc == info.crc32);
  }
}

}  // namespace

namespace {

int decode_region(ace_memory_sink& sink) {
  // Set before the set-up so that its failure report already reaches the sink.
  ace_sink = &sink;
  // Stays -1 only when no main header is found; otherwise the caller gets ace_error.
  int result = -1;
  if (ace_run_setup()) {
    if (ace_find_archive()) {
      sink.archive = ace_archive;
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
  // Must come first: it frees earlier buffers and clears ace_error, which decode_region does not.
  ace_reset();
  ace_set_memory_region(bytes, length);
  return decode_region(sink);
}

// Archive position 0 is byte offset of the file; the file is left open for the caller.
int ace_decode_file(std::FILE* file, long long offset, ULONG length, ace_memory_sink& sink) {
  ace_reset();
  ace_set_file_region(file, offset, length);
  return decode_region(sink);
}
