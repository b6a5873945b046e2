// LZ77 encoder of method 1: 1 MiB window, four repeat distances, Huffman
// codes sent per block of at most 32767 symbols.
//
// Symbols of the main alphabet:
//   0-255    literal byte
//   256-259  repeat distance k of the last four (move to front);
//            base length 2 for k = 0, 1 and 3 for k = 2, 3
//   260-282  new distance d of class c: d = c for c <= 1, otherwise
//            2^(c-1) + (c-1) extra bits; base length 2, +1 for d > 255,
//            +1 more for d > 8191
// A repeat or new distance is followed by a length symbol 0-255 added to
// the base length. The copy distance is d + 1.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ace/ace_format.h"

namespace acepack::detail {

constexpr int first_repeat = ace_first_repeat;
constexpr int first_distance = ace_first_distance;
constexpr int repeat_count = ace_repeat_count;
constexpr uint32_t max_length = ace_max_match;
constexpr uint32_t max_block_symbols = (1u << ace_block_count_bits) - 1;

inline int distance_class(uint32_t d) { return d < 2 ? static_cast<int>(d) : std::bit_width(d); }
inline uint32_t distance_base_length(uint32_t d) { return static_cast<uint32_t>(ace_distance_base_length(d)); }
inline uint32_t repeat_base_length(int k) { return static_cast<uint32_t>(ace_repeat_base_length(k)); }

// Bits of a stream piece: whole 32-bit words as they go into the archive
// (little-endian) and the bits after the last whole word, right-aligned in
// tail. Pieces of one entry join into its stream bit by bit.
struct bit_piece {
  std::vector<uint8_t> words;
  uint32_t tail = 0;
  int tail_bits = 0;
};

constexpr uint32_t unknown_distance = 0xFFFFFFFFu;

class lz77_encoder {
 public:
  // stream_size: bytes the encoder's positions will cover (data[0, stream_size)).
  lz77_encoder(int level, size_t stream_size);
  ~lz77_encoder();
  lz77_encoder(const lz77_encoder&) = delete;
  lz77_encoder& operator=(const lz77_encoder&) = delete;

  // Records data[begin, end) as history for later pieces without coding it.
  void warm_up(const uint8_t* data, size_t floor, size_t begin, size_t end);

  // Appends the bit stream for data[begin, end) to out. Matches reach back
  // to data[floor] at most (floor = begin for an entry of its own, 0 in a
  // solid archive), and never further than the window. Calls of one
  // encoder must come in stream order. With entry_start the decoder's
  // four distances are those of an entry's start (all 0); otherwise they
  // are not known and no repeat is used until a new distance fills one.
  // progress gets bytes done of this piece.
  void encode(const uint8_t* data, size_t floor, size_t begin, size_t end, bool entry_start, bit_piece& out,
              const std::function<void(uint64_t)>& progress);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace acepack::detail
