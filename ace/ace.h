// ACE archive extraction: archive reading over the current archive region,
// LZ77 + Huffman decompression, and the output of each entry to disk or memory.
//
// One extractor per process. A run is ace_reset() then ace_extract(); runs
// must not overlap. The extractor reads its region and reports its errors,
// questions and progress through the program's host (ace/ace_host.h); its
// own error state is ace_error. Nothing here throws.
#pragma once

#include <os2def.h>

#include <atomic>
#include <cstdint>
#include <functional>

// ---------------------------------------------------------------------------
// Error state
// ---------------------------------------------------------------------------

constexpr int ace_error_none = 0;
constexpr int ace_error_memory = 1;   // out of memory, or dictionary larger than the window
constexpr int ace_error_read = 6;
constexpr int ace_error_write = 7;
constexpr int ace_error_method = 10;  // unknown method, or encrypted entry
constexpr int ace_error_break = 255;  // stopped by the user

// Non-zero stops all further reading and writing of the run. Atomic: the
// interrupt handler sets it from the runtime's signal thread.
extern std::atomic<int> ace_error;

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

// Clears all extractor state except newer_all.
void ace_reset();

// Extracts from the current archive region: every file entry, or only the
// entries whose output path equals name (without regard to case). Returns 0.
int ace_extract(const char* name = nullptr);

// Set once the user answers All to the newer-file question; never cleared.
extern std::atomic<bool> newer_all;

// ---------------------------------------------------------------------------
// CRC-32: reflected polynomial 0xEDB88320, started at 0xFFFFFFFF by the
// caller, compared without final inversion.
// ---------------------------------------------------------------------------

constexpr ULONG ace_crc_start = 0xFFFFFFFFu;
ULONG ace_crc32(ULONG crc, const void* bytes, ULONG length);

// ---------------------------------------------------------------------------
// Archive layout
// ---------------------------------------------------------------------------

constexpr int ace_header_keep = 2040;       // header bytes kept, counted from offset 4
constexpr int ace_read_buffer_size = 1024;  // signature scan and long-header overflow
constexpr int ace_block_buffer_size = 2048; // one output block
constexpr int ace_scan_limit = 65536;       // the main header is looked for this far
constexpr int ace_max_path = 511;           // output path characters
constexpr int ace_max_parent_path = 1023;   // parent path characters

constexpr UCHAR ace_type_main = 0;
constexpr UCHAR ace_type_file = 1;

constexpr USHORT ace_flag_data = 0x0001;      // data_size present, block has a data area
constexpr USHORT ace_flag_comment = 0x0002;
constexpr USHORT ace_flag_multi_volume = 0x0800;
constexpr USHORT ace_flag_av = 0x1000;
constexpr USHORT ace_flag_continued = 0x2000; // entry continues in the next volume
constexpr USHORT ace_flag_password = 0x4000;
constexpr USHORT ace_flag_solid = 0x8000;

constexpr ULONG ace_attr_directory = 0x10;

constexpr UCHAR ace_method_stored = 0;
constexpr UCHAR ace_method_lz77 = 1;

// Fixed-field sizes counted from offset 4 (type byte up to the variable part).
constexpr int ace_main_fixed = 27;  // up to and including av_size
constexpr int ace_file_fixed = 31;  // up to and including name_size

// The one header record: main and file headers share it; reading any header
// replaces the previous one. `rest` points into the header buffer: the bytes
// from av_text (main) or name (file) to the end of the kept header.
struct ace_header_record {
  USHORT header_crc;
  USHORT header_size;
  UCHAR header_type;
  USHORT header_flags;
  ULONG data_size;
  // main header
  UCHAR signature[7];
  UCHAR extract_version;
  UCHAR creator_version;
  UCHAR host_os;
  UCHAR volume_number;
  ULONG created;
  USHORT reserved1;
  USHORT reserved2;
  ULONG reserved3;
  UCHAR av_size;
  // file header
  ULONG original_size;
  ULONG file_time;
  ULONG attributes;
  ULONG crc32;
  UCHAR method;
  UCHAR quality;
  USHORT dict_param;
  USHORT reserved;
  USHORT name_size;
  // variable part
  const UCHAR* rest;
  int rest_size;
};

extern ace_header_record ace_header;

struct ace_archive_record {
  bool solid;
  bool multi_volume;
  UCHAR volume_number;
  ULONG created;
};

extern ace_archive_record ace_archive;

// Delivers at most count bytes of the current block's data area; never reads
// past it. Sets ace_error 6 on a read error.
ULONG ace_read_data(void* destination, ULONG count);

// ---------------------------------------------------------------------------
// Huffman codes (shared with the encoder, which must assign codes the same way)
// ---------------------------------------------------------------------------

constexpr int ace_table_bits = 11;                   // longest main/length code
constexpr int ace_table_size = 1 << ace_table_bits;  // entries of a decoding table
constexpr int ace_width_table_bits = 7;              // longest width-alphabet code
constexpr int ace_main_symbols = 283;                // 256 literals, 4 repeats, 23 distance classes
constexpr int ace_length_symbols = 256;
constexpr int ace_width_symbols = 16;
constexpr int ace_max_match = 259;
static_assert(ace_table_size == 2048 && (1 << ace_width_table_bits) <= ace_table_size,
              "the width code is built into the front of a decoding table");

// Partition sort of positions left..right, descending by width; each exchange
// moves a width and its symbol together. The exact order decides the codes.
void ace_sort_widths(UCHAR* widths, USHORT* symbols, int left, int right);

// Builds the decoding table (2^max_width entries used) for symbols 0..max_symbol.
// A symbol whose code is c of width w owns the 2^(max_width-w) entries starting
// at c << (max_width-w); shortest codes come first, so once the table is full
// the remaining symbols get no entry. With fewer than two used symbols the
// symbol at sorted position 0 gets width 1 in `widths` (its entries still
// follow the width it was sent with). Returns false when a width exceeds
// max_width or an entry would fall past the table.
bool ace_make_code(int max_width, int max_symbol, UCHAR* widths, USHORT* table);

// ---------------------------------------------------------------------------
// Host tools, benchmark and fuzzing: an archive held in memory
// ---------------------------------------------------------------------------

// While set, the reader takes its bytes from this range instead of the
// host's archive region (a tool/test hook; the region interface is unchanged).
void ace_set_memory_region(const void* bytes, ULONG length);
void ace_clear_memory_region();

// Sees the text of every error the extractor reports, before it goes to
// the host (test hook; nullptr when unused).
extern void (*ace_report_observer)(const char* text);

// Caps the window at 2^bits bytes (test hook for allocation failure; a
// negative value makes every window allocation fail). 20 restores the default.
void ace_set_window_bits_limit(int bits);

// One entry as a host tool sees it.
struct ace_entry_info {
  const char* name;  // stored name, NUL-terminated (cut at ace_max_path)
  ULONG original_size;
  ULONG data_size;
  ULONG file_time;
  ULONG attributes;
  ULONG crc32;      // expected register
  ULONG crc;        // register after decoding (valid in `end`)
  UCHAR method;
  USHORT dict_param;
  USHORT flags;
};

// Decodes every file entry of an archive in memory, in archive order, without
// touching the host or any file. Data blocks go to `data`; `end`
// reports each entry's CRC result. An error ends the run; its text goes to
// `error`. Result: ace_error at the end (0 when sound) or -1 when no main
// header is found ("Invalid embedded archive file." goes to `error`); a CRC
// mismatch alone does not end the run, and a later volume decodes nothing.
struct ace_memory_sink {
  std::function<void(const ace_entry_info&)> begin;
  std::function<void(const UCHAR* bytes, ULONG count)> data;
  std::function<void(const ace_entry_info&, bool crc_ok)> end;
  std::function<void(const char* text)> error;
  ace_archive_record archive{};  // filled from the main header
};
int ace_decode_memory(const void* bytes, ULONG length, ace_memory_sink& sink);
