// State shared by the reader, the decoder and the output of the extractor.
// One process-wide instance of each; a run owns them from ace_reset to the
// end of ace_extract.
#pragma once

#include "ace/ace.h"
#include "ace/ace_host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

// ---------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------

constexpr int ace_bit_buffer_words = 1024;
constexpr int ace_bit_buffer_bytes = ace_bit_buffer_words * 4;
constexpr int ace_refill_at = ace_bit_buffer_words - 2;  // words 1022, 1023 are kept
constexpr int ace_refill_bytes = ace_refill_at * 4;
constexpr int ace_stored_piece = 1024;
static_assert(ace_bit_buffer_bytes == 4096 && ace_refill_bytes == 4088, "a refill keeps the last two words");
// A block stops once it reaches capacity - 259; the match that reaches it
// adds at most 258 more, so the block ends below its capacity.
static_assert(ace_block_buffer_size > 2 * ace_max_match, "a block holds its limit and one longest match");

struct ace_decoder_state {
  // Bit reader. `bits` always holds the next 32 unread bits, most significant
  // first: the bits of word[word_index] from bit bit_index on, then the top
  // bits of word[word_index + 1]. word_index stays below ace_refill_at.
  ULONG* bit_buffer;
  SHORT word_index;
  SHORT bit_index;
  ULONG bits;
  // The same words as a byte stream, each word's most significant byte
  // first: the fast way through the symbol loop reads it at any byte.
  UCHAR stream_bytes[ace_bit_buffer_bytes];
  // Fills of the bit buffer in a row that delivered nothing. Two mean the
  // reader is cycling through stale words: the entry ends there.
  int dry_fills;

  USHORT main_table[ace_table_size];
  USHORT length_table[ace_table_size];
  UCHAR main_widths[ace_main_symbols];
  UCHAR length_widths[ace_length_symbols];
  UCHAR width_widths[ace_width_symbols];
  SHORT block_count;  // symbols left in the block; 0: read tables first
  // The decoding tables, each entry its symbol with that symbol's code
  // width and extra bits (ace/ace_decode.cpp; main_table and length_table
  // hold the width code while they are read). The fast way through the symbol loop needs
  // fast_tables: no entry names a symbol wider than ace_table_bits.
  ULONG main_fast[ace_table_size];
  ULONG length_fast[ace_table_size];
  bool fast_tables;

  UCHAR* window;
  SHORT window_bits;
  ULONG window_size;
  ULONG window_mask;
  ULONG window_pos;

  ULONG history[4];  // raw distances d, the most recent first; a copy goes back d + 1

  ULONG remaining;
  SHORT produced;
  SHORT limit;
  bool first_entry;
  ULONG crc;
};

extern ace_decoder_state ace_decoder;

// Window set-up and release, once per run. Set-up fails (false) only when no
// size at all can be had.
bool ace_window_setup();
void ace_window_release();

void ace_init_entry();
ULONG ace_decode_block(UCHAR* buffer, ULONG capacity);

// The same block, left where it was produced: in the window (LZ77), or in
// buffer (stored entries), in up to two pieces. For readers that only look
// at the bytes; ace_decode_block copies them into buffer.
struct ace_block_view {
  const UCHAR* piece[2];
  ULONG size[2];
};
ULONG ace_decode_block_view(UCHAR* buffer, ULONG capacity, ace_block_view& view);

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

struct ace_reader_state {
  UCHAR* read_buffer;    // ace_read_buffer_size
  UCHAR* header_buffer;  // ace_header_keep
  UCHAR* block_buffer;   // ace_block_buffer_size
  ULONG data_left;       // bytes of the current block's data area not yet read
  USHORT header_size;    // header_size of the last header read, 0 when its front was short
};

extern ace_reader_state ace_reader;

bool ace_read_header(bool announce);
bool ace_find_archive();

// The region the reader reads: the host's, or the tools' memory or file range.
LONG ace_source_length();
LONG ace_source_tell();
// Absolute position, clamped to the region.
void ace_source_seek(int64_t offset);

// Every user-visible extractor error goes through here: installer_error, or
// the memory sink's error function while ace_decode_memory runs. On the
// decode-ahead thread the text is held instead (ace_hold_reports).
void ace_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A formatted report on its way: the observer, then the sink or the host.
void ace_report_text(const char* text);

// The error state the reader and the decoder set and test: ace_error, or on
// the decode-ahead thread that thread's own, which the calling thread
// replays where the serial run would meet the error.
extern thread_local std::atomic<int>* ace_error_slot;
inline std::atomic<int>& ace_decode_error() { return *ace_error_slot; }

// A report held on the decode-ahead thread: the first text of a step.
struct ace_held_report {
  bool held;
  char text[ace_host_text_capacity];
};
// While set (on the decode-ahead thread), ace_report fills it instead of
// reporting.
extern thread_local ace_held_report* ace_hold_reports;

// Progress and diagnostics: discarded.
inline void ace_console(const char*, ...) {}

// Set while ace_decode_memory runs.
extern ace_memory_sink* ace_sink;

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

// Where the entry loop's file entries and their decoded blocks come from:
// the decoder on the calling thread, or the queue of the decode-ahead
// thread (ace/ace_ahead.cpp). The header stays valid for the whole entry.
class ace_entry_feed {
 public:
  virtual const ace_header_record& header() = 0;
  // ace_init_entry for the current entry, or its held outcome.
  virtual void init_entry() = 0;
  // The next decoded block of the entry and its size; 0 when it is complete
  // or cannot be decoded. The bytes stay valid until the next call.
  virtual ULONG next_block(const UCHAR*& bytes) = 0;
  // The CRC register over the blocks delivered so far.
  virtual ULONG crc() = 0;

 protected:
  ~ace_entry_feed() = default;
};

// The decoder on the calling thread over the global header record.
class ace_serial_feed final : public ace_entry_feed {
 public:
  const ace_header_record& header() override { return ace_header; }
  void init_entry() override { ace_init_entry(); }
  ULONG next_block(const UCHAR*& bytes) override {
    bytes = ace_reader.block_buffer;
    return ace_decode_block(ace_reader.block_buffer, ace_block_buffer_size);
  }
  ULONG crc() override { return ace_decoder.crc; }
};

// Processing of one file entry, the feed's current one. Returns false when
// the entry loop must stop.
bool ace_process_entry(const char* filter, ace_entry_feed& feed);

// The stored name of an entry into out (capacity bytes with the
// terminator): at most name_size bytes, ending early at a zero byte and at
// the end of the kept header.
void ace_stored_name(const ace_header_record& entry, char* out, int capacity);

// The output path of an entry: a new text (malloc), or nullptr when no
// memory is left. It may be longer than ace_max_path; callers refuse that.
char* ace_entry_name(const ace_header_record& entry);

struct ace_output {
  // behind: the file goes to the pool (ace_behind.cpp) once its bytes are in.
  enum kind_type { none, file, directory, behind } kind;
  std::FILE* stream;
  // A file created where the name was free: nothing of it predates the run.
  bool fresh = false;
};
// The destination of the entry at path (its attributes; its time for the
// newer-file question).
ace_output ace_create_output(const char* path, const ace_header_record& entry);
// False (with the report) when the parent path exceeds ace_max_parent_path.
bool ace_make_parents(const char* path);
bool ace_remove_existing(const char* path);
// The way for a file whose name is taken (or was at its making): the
// newer-file question, the removal, the file made anew. logged: its install
// log line is already written.
ace_output ace_open_in_place(const char* path, const ace_header_record& entry, bool logged);
// The entry's time given to a file this run has just made, without a query;
// ace_query_file_time queries the file first and keeps its attributes.
void ace_new_file_time(const char* path, ULONG file_time);
void ace_query_file_time(const char* path, ULONG file_time);

// Writing behind (ace_behind.cpp), on the calling thread of a run that
// decodes ahead: begin and end around its entry loop; collect takes the
// results the pool has ready, drain waits for all of them (before any
// entry the pool does not take); takes says whether the pool takes the entry
// at path, whose bytes then go to gather and, once complete and sound, with
// hand_over to the pool.
// Files the pool has written, over the process's life.
extern std::atomic<unsigned long> ace_behind_written;
void ace_behind_begin();
void ace_behind_end();
void ace_behind_collect();
void ace_behind_drain();
bool ace_behind_takes(const char* path, const ace_header_record& entry);
void ace_behind_gather(const UCHAR* block, ULONG n);
void ace_behind_hand_over(const char* path, const ace_header_record& entry);

// Run set-up shared by ace_extract and ace_decode_memory.
bool ace_run_setup();
void ace_run_teardown();

// ---------------------------------------------------------------------------
// Decode ahead
// ---------------------------------------------------------------------------

// The entry loop of a whole-archive run with the headers read and the
// entries decoded on a second thread, from the region's current position
// (just after the main header). False when the thread or its queue cannot
// be had: nothing has been read then, and the caller runs the serial loop.
bool ace_entry_loop_ahead();
