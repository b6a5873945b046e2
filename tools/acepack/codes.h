// Bit stream and Huffman codes of the LZ77 method, seen from the writer.
//
// The decoder builds its tables from transmitted code widths in an order
// fixed by its own partition sort; the writer reproduces that sort so that
// both sides give every symbol the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ace/ace_format.h"

namespace acepack::detail {

constexpr int main_symbols = ace_main_symbols;
constexpr int length_symbols = ace_length_symbols;
constexpr int max_code_width = ace_table_bits;
constexpr int max_width_code_width = ace_width_table_bits;
constexpr int max_width_symbols = ace_width_symbols;  // width alphabet: 0..top, top <= 15
constexpr int min_zero_run = ace_zero_run_min;
constexpr int max_zero_run = ace_zero_run_max;

// Bits go into 32-bit words from the most significant bit down; words are
// stored little-endian.
class bit_writer {
 public:
  explicit bit_writer(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t value, int count) {  // count 0..32
    if (count == 0) return;
    acc_ = (acc_ << count) | (value & mask(count));
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      word(static_cast<uint32_t>(acc_ >> pending_));
      acc_ &= mask(pending_);
    }
    bits_ += static_cast<uint64_t>(count);
  }
  // The bits after the last whole word, right-aligned, and their count.
  uint32_t tail() const { return static_cast<uint32_t>(acc_ & mask(pending_)); }
  int tail_bits() const { return pending_; }
  // Pads the last word with zero bits.
  void flush() {
    if (pending_ > 0) word(static_cast<uint32_t>(acc_ << (32 - pending_)));
    acc_ = 0;
    pending_ = 0;
  }
  uint64_t bits() const { return bits_; }

 private:
  static uint64_t mask(int n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }
  void word(uint32_t w) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int pending_ = 0;
  uint64_t bits_ = 0;
};

// Codes for symbols 0..n from their widths (0 = unused), as the decoder's
// table assigns them (ace_assign_codes): codes[s] holds the code's bits,
// right-aligned, in widths[s] bits. Like the decoder, gives the symbol at
// sorted position 0 width 1 when fewer than two symbols are used. False when
// the widths overfill a table of 2^max_width entries.
bool assign_codes(int max_width, int n, uint8_t* widths, uint16_t* codes);

// Code widths of at most max_width bits for the given frequencies
// (package-merge: optimal under the limit). A single used symbol gets 1.
void limited_widths(const uint32_t* freqs, int count, int max_width, uint8_t* widths);

// Writes the width table for symbols 0..highest as the decoder reads it and
// returns the codes to use for the alphabet. widths[] are final code widths
// (0 = unused, at most 11); they must come from limited_widths or be a
// prefix code of that kind.
void write_widths(bit_writer& out, uint8_t* widths, int highest, uint16_t* codes);

// Bits write_widths would spend for these widths.
uint64_t width_table_bits(const uint8_t* widths, int highest);

}  // namespace acepack::detail
