// acepack: our ACE archive writer (host tool library).
//
// Writes archives with a main header, one file header per entry and the
// entry data either stored (method 0) or LZ77 with Huffman codes (method 1,
// 1 MiB window), solid or not. Ready archives are read with the extractor's
// own header walk (ace_walk_file, ace/ace.h). Nothing throws: every function reports through its result
// and an error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ace/ace_format.h"

namespace acepack {

// Attribute bits as OS/2 keeps them.
constexpr uint32_t attr_readonly = 0x01;
constexpr uint32_t attr_directory = 0x10;
constexpr uint32_t attr_archived = 0x20;

// Longest stored name the installer's extractor accepts as an output path.
constexpr size_t max_name_length = ace_max_path;

struct pack_input {
  std::string name;       // stored name, relative, backslashes
  std::string host_path;  // empty for a directory
  bool directory = false;
  uint32_t dos_time = 0;  // date << 16 | time, FDATE/FTIME bit layout
  uint32_t attributes = 0;
};

// Every level parses optimally over the matches found; higher levels search
// deeper and take fewer long matches at once.
constexpr int min_level = 1;      // fastest
constexpr int default_level = 3;  // about twice the speed of level 4, 1% larger
constexpr int max_level = 5;      // smallest, and slowest by far

struct pack_options {
  bool solid = false;  // one window across all entries
  bool store = false;  // method 0 for every entry
  int level = default_level;
  // Worker threads; 0: one per core, up to a limit that keeps the memory
  // in use bounded (the jobs read ahead and the encoders' tables).
  int threads = 0;
  // Bytes of the stream coded by one job (0: 4 MiB). The archive does not
  // depend on the number of threads, only on this.
  uint64_t job_size = 0;
  // Called with input bytes processed so far and the total, as packing goes.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

// Every file and sub-directory below host_dir: names relative with
// backslashes, directories before their contents, sorted by name byte-wise,
// dos_time from the host mtime (local time), attributes from the host mode.
// Only regular files and folders are packed: a FIFO, socket or device is an
// error naming it, and so is a symbolic link unless follow_links is set
// (then what it points to is packed under the link's name).
bool collect_dir(const std::string& host_dir, std::vector<pack_input>& out, std::string& error,
                 bool follow_links = false);

// Packs the inputs, in their order, into a complete archive in out.
// file_count receives the number of file headers written (directories
// included: the extractor counts every file header).
bool pack(const std::vector<pack_input>& inputs, const pack_options& options, std::vector<uint8_t>& out,
          uint32_t& file_count, std::string& error);

// Same, written to out from its current position on, through bounded
// buffers whatever the inputs' size; size receives the archive's length.
bool pack_file(const std::vector<pack_input>& inputs, const pack_options& options, std::FILE* out, uint64_t& size,
               uint32_t& file_count, std::string& error);

// Same, with the entry contents given in memory: contents[i] belongs to
// inputs[i] (host_path is not read; directories take no content).
bool pack_memory(const std::vector<pack_input>& inputs, const std::vector<std::vector<uint8_t>>& contents,
                 const pack_options& options, std::vector<uint8_t>& out, uint32_t& file_count, std::string& error);

// CRC-32 register (reflected 0xEDB88320) updated over len bytes; start with
// 0xFFFFFFFF, no final inversion.
inline uint32_t crc32(uint32_t crc, const uint8_t* data, size_t len) { return ace_crc32_update(crc, data, len); }

}  // namespace acepack
