// What the ACE tests share: sample bytes, the bit-at-a-time CRC definition,
// and an archive in memory read back by the extractor (every entry decoded,
// or every header listed).
#pragma once

#include "ace/ace.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ace_samples {

using bytes = std::vector<uint8_t>;

inline bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// The register updated one bit at a time: the definition the extractor's
// table-driven and folding paths must match.
inline uint32_t crc_reference(uint32_t c, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c;
}
inline uint32_t crc_reference(const bytes& b) { return crc_reference(ace_crc_start, b.data(), b.size()); }

struct decoded_entry {
  std::string name;
  bytes data;
  bool crc_ok = false;
  int method = -1;
};

struct decoded {
  int rc = 0;  // ace_decode_memory's result
  std::vector<decoded_entry> entries;
  std::vector<std::string> errors;
  ace_archive_record archive{};
};

inline decoded decode_all(const bytes& archive) {
  decoded out;
  ace_memory_sink sink;
  sink.begin = [&](const ace_entry_info& e) { out.entries.push_back({e.name, {}, false, e.method}); };
  sink.data = [&](const UCHAR* b, ULONG n) { out.entries.back().data.insert(out.entries.back().data.end(), b, b + n); };
  sink.end = [&](const ace_entry_info&, bool ok) { out.entries.back().crc_ok = ok; };
  sink.error = [&](const char* t) { out.errors.emplace_back(t); };
  out.rc = ace_decode_memory(archive.data(), static_cast<ULONG>(archive.size()), sink);
  out.archive = sink.archive;
  return out;
}

// One file header as the header walk reports it.
struct listed_entry {
  std::string name;
  uint64_t packed = 0;
  uint64_t original = 0;
  int method = 0;
  uint32_t crc = 0;  // the register as stored
  uint32_t attributes = 0;
  uint32_t dos_time = 0;
};

struct listing {
  bool sound = false;
  std::string error;
  ULONG files = 0;
  bool solid = false;
  std::vector<listed_entry> entries;
};

inline listing list_all(const bytes& archive, bool listing_mode = false) {
  listing out;
  ace_walk walk;
  walk.listing = listing_mode;
  walk.entry = [&](const ace_entry_info& e) {
    out.entries.push_back({e.name, e.data_size, e.original_size, e.method, e.crc32, e.attributes, e.file_time});
  };
  out.sound = ace_walk_memory(archive.data(), archive.size(), walk);
  out.error = walk.error;
  out.files = walk.files;
  out.solid = walk.archive.solid;
  return out;
}

}  // namespace ace_samples
