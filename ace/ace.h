// ACE archive extraction: archive reading over the current archive region,
// LZ77 + Huffman decompression, and the output of each entry to disk or memory.
//
// One extractor per process. A run is ace_reset() then ace_extract(); runs
// must not overlap. The extractor reads its region and reports its errors,
// questions and progress through the program's host (ace/ace_host.h); its
// own error state is ace_error. Nothing here throws.
#pragma once

#include "ace/ace_format.h"
#include "ace/ace_host.h"

#include <os2def.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

// ---------------------------------------------------------------------------
// Error state
// ---------------------------------------------------------------------------

constexpr int ace_error_none = 0;
constexpr int ace_error_memory = 1;  // out of memory, or dictionary larger than the window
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

// Whole-archive runs decode ahead on a second thread while the calling
// thread writes the entries before; everything the run reports, asks and
// writes stays on the calling thread, in the same order. On by default, and
// in force only on a machine with more than one core; off, a run is serial.
void ace_set_decode_ahead(bool on);
bool ace_decode_ahead_in_force();
// In such a run a new file of up to 1 MB whose name is free is made,
// written and given its times on a small pool of threads, after its install
// log line; failures are reported on the calling thread in member order. On
// by default; off, the calling thread writes every file itself.
void ace_set_write_behind(bool on);

// ---------------------------------------------------------------------------
// CRC-32: reflected polynomial 0xEDB88320, started at 0xFFFFFFFF by the
// caller, compared without final inversion.
// ---------------------------------------------------------------------------

constexpr ULONG ace_crc_start = ace_crc_initial;
ULONG ace_crc32(ULONG crc, const void* bytes, ULONG length);

// ---------------------------------------------------------------------------
// Archive layout (constants, the codes of the LZ77 method and the CRC-32
// itself: ace/ace_format.h)
// ---------------------------------------------------------------------------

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
// Host tools, benchmark and fuzzing: an archive held in memory
// ---------------------------------------------------------------------------

// While set, the reader takes its bytes from this range instead of the
// host's archive region (a tool/test hook; the region interface is unchanged).
void ace_set_memory_region(const void* bytes, ULONG length);
// The same for length bytes of an open file from offset on.
void ace_set_file_region(std::FILE* file, long long offset, ULONG length);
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
  ULONG crc32;  // expected register
  ULONG crc;    // register after decoding (valid in `end`)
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
// The same for length bytes of an open file from offset on, read in pieces.
int ace_decode_file(std::FILE* file, long long offset, ULONG length, ace_memory_sink& sink);

// Walks the block headers of an archive as the extractor reads them, without
// decoding: `entry` (optional) sees each file entry, its name valid for the
// call. True when the archive reads to its end; false, with the reason in
// `error`, for no main header within the first 64 KB, a later volume, a
// broken or truncated header, a data area past the end, and (unless
// `listing`) an entry the installer cannot extract (encrypted, continued,
// unknown method, dictionary over 1 MiB). Archives past 2 GiB are refused:
// the region is addressed with 32-bit offsets.
struct ace_walk {
  std::function<void(const ace_entry_info&)> entry;
  bool listing = false;          // entries the installer cannot extract are shown, not refused
  ace_archive_record archive{};  // filled from the main header
  ULONG files = 0;               // file headers, directories included
  char error[ace_host_text_capacity] = {};
};
bool ace_walk_memory(const void* bytes, uint64_t length, ace_walk& walk);
bool ace_walk_file(std::FILE* file, long long offset, uint64_t length, ace_walk& walk);
