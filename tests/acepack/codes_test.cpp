// Code widths, code order and the bit writer of the LZ77 method.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tools/acepack/codes.h"

#include "ace/ace_format.h"

namespace {

using namespace acepack::detail;

std::string code_text(uint16_t code, int width) {
  std::string s;
  for (int b = width - 1; b >= 0; --b) s += (code >> b & 1) ? '1' : '0';
  return s;
}

// Codes as the decoder's sort and table fill assign them.
TEST(Codes, AssignedInTheDecodersOrder) {
  struct Case {
    std::vector<uint8_t> widths;
    std::vector<std::string> codes;  // per symbol, "" for unused
  };
  std::vector<Case> cases{
      {{2, 1, 3, 3}, {"10", "0", "110", "111"}},
      {{3, 3, 3, 3, 3, 3, 3, 3}, {"011", "010", "001", "000", "111", "110", "101", "100"}},
      {{0, 0, 2, 0, 1, 2}, {"", "", "10", "", "0", "11"}},
      {{0, 0, 4, 0}, {"", "", "0", ""}},  // one used symbol: width 1
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> w = c.widths;
    std::vector<uint16_t> codes(w.size());
    ASSERT_TRUE(assign_codes(max_code_width, static_cast<int>(w.size()) - 1, w.data(), codes.data()));
    for (size_t s = 0; s < w.size(); ++s)
      EXPECT_EQ(c.codes[s].empty() ? "" : code_text(codes[s], w[s]), c.codes[s]) << "symbol " << s;
  }
}

bool kraft_ok(const uint8_t* w, int n, int limit) {
  uint64_t sum = 0;
  for (int s = 0; s < n; ++s) {
    if (w[s] > limit) return false;
    if (w[s]) sum += 1ull << (limit - w[s]);
  }
  return sum <= (1ull << limit);
}

TEST(Widths, LimitedAndOptimal) {
  // Fibonacci frequencies would need 20 bits unlimited.
  std::vector<uint32_t> fib(main_symbols, 0);
  uint32_t a = 1, b = 1;
  for (int s = 0; s < 22; ++s) {
    fib[static_cast<size_t>(s * 7)] = a;
    uint32_t t = a + b;
    a = b;
    b = t;
  }
  std::vector<uint8_t> w(main_symbols);
  limited_widths(fib.data(), main_symbols, max_code_width, w.data());
  EXPECT_TRUE(kraft_ok(w.data(), main_symbols, max_code_width));
  uint64_t kraft = 0;
  for (int s = 0; s < 22; ++s) {
    kraft += 1ull << (max_code_width - w[static_cast<size_t>(s * 7)]);
    if (s > 0) {
      EXPECT_LE(w[static_cast<size_t>(s * 7)], w[static_cast<size_t>((s - 1) * 7)]);
    }
  }
  EXPECT_EQ(kraft, 1ull << max_code_width);  // complete: no code space wasted
  EXPECT_EQ(*std::max_element(w.begin(), w.end()), max_code_width);

  // Unlimited case equals Huffman: 1, 1, 2, 4 -> widths 3, 3, 2, 1.
  uint32_t f[4] = {1, 1, 2, 4};
  uint8_t w4[4];
  limited_widths(f, 4, max_code_width, w4);
  EXPECT_EQ(std::vector<uint8_t>(w4, w4 + 4), (std::vector<uint8_t>{3, 3, 2, 1}));

  uint32_t one[3] = {0, 9, 0};
  uint8_t w1[3];
  limited_widths(one, 3, max_code_width, w1);
  EXPECT_EQ(std::vector<uint8_t>(w1, w1 + 3), (std::vector<uint8_t>{0, 1, 0}));
}

TEST(bit_writer, MostSignificantFirstInLittleEndianWords) {
  std::vector<uint8_t> out;
  bit_writer w(out);
  w.put(1, 1);
  w.put(0, 3);
  w.put(0xABCDE, 20);
  w.put(0x3FF, 10);  // crosses into the second word
  w.flush();
  ASSERT_EQ(out.size(), 8u);
  // bits: 1 000 1010 1011 1100 1101 1110 11|11111111 then zero padding
  uint32_t w0 = out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24;
  uint32_t w1 = out[4] | out[5] << 8 | out[6] << 16 | uint32_t(out[7]) << 24;
  EXPECT_EQ(w0, 0x8ABCDEFFu);
  EXPECT_EQ(w1, 0xC0000000u);
  EXPECT_EQ(w.bits(), 34u);
}

// One code assignment serves both sides: the codes the writer sends are the
// table entries the decoder's table holds, for random code widths with ties in
// every pattern the partition sort meets, and a complete code fills the table.
TEST(Codes, WriterCodesAreTheDecodersTableEntries) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + static_cast<int>(rng() % main_symbols);
    std::vector<uint32_t> freqs(static_cast<size_t>(count));
    for (auto& f : freqs) f = (rng() % 3 == 0) ? 0 : 1 + rng() % (1u << (rng() % 16));
    std::vector<uint8_t> w(static_cast<size_t>(count));
    limited_widths(freqs.data(), count, max_code_width, w.data());
    std::vector<uint8_t> mine = w;
    std::vector<uint16_t> codes(static_cast<size_t>(count));
    ASSERT_TRUE(assign_codes(max_code_width, count - 1, mine.data(), codes.data()));
    std::vector<uint8_t> theirs(w.begin(), w.end());
    std::vector<uint16_t> table(ace_table_size, 0xFFFF);
    ASSERT_TRUE(ace_make_code(max_code_width, count - 1, theirs.data(), table.data()));
    ASSERT_EQ(mine, theirs);
    size_t covered = 0;
    for (int s = 0; s < count; ++s) {
      const int width = mine[static_cast<size_t>(s)];
      if (!width) continue;
      const size_t first = static_cast<size_t>(codes[static_cast<size_t>(s)]) << (max_code_width - width);
      for (size_t e = first; e < first + (size_t{1} << (max_code_width - width)); ++e)
        ASSERT_EQ(table[e], s) << "round " << round << " symbol " << s << " entry " << e;
      covered += size_t{1} << (max_code_width - width);
    }
    const bool several = std::count_if(freqs.begin(), freqs.end(), [](uint32_t f) { return f != 0; }) > 1;
    if (several) {
      EXPECT_EQ(covered, static_cast<size_t>(ace_table_size)) << "round " << round;
    }
  }
}

}  // namespace
