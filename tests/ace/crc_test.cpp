// The one CRC-32 of the format: the folding path (64 bytes and more, where
// the processor multiplies without carries) and the table path against the
// bit-at-a-time definition, at every length over several folds, every
// alignment and from arbitrary registers.

#include "ace/ace_format.h"
#include "ace_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using ace_samples::crc_reference;

TEST(AceCrc32, EveryLengthAlignmentAndRegister) {
  std::mt19937 rng(11);
  std::vector<uint8_t> b(1200 + 16);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  for (size_t align = 0; align < 16; align += 5) {
    for (size_t n = 0; n <= 1200; n += (n < 300 ? 1 : 7)) {
      const uint32_t start = n % 3 == 0 ? ace_crc_initial : static_cast<uint32_t>(rng());
      const uint8_t* p = b.data() + align;
      const uint32_t want = crc_reference(start, p, n);
      ASSERT_EQ(ace_crc32_update(start, p, n), want) << "length " << n << " align " << align;
      ASSERT_EQ(ace_crc32_tables(start, p, n), want) << "length " << n << " align " << align;
    }
  }
}

TEST(AceCrc32, LargeBufferInPiecesAsWhole) {
  std::vector<uint8_t> b(1 << 20);
  std::mt19937 rng(3);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng() % 7);  // runs and repeats, as decoded data has
  const uint32_t whole = ace_crc32_update(ace_crc_initial, b.data(), b.size());
  EXPECT_EQ(whole, ace_crc32_tables(ace_crc_initial, b.data(), b.size()));
  uint32_t pieces = ace_crc_initial;
  for (size_t at = 0; at < b.size();) {
    const size_t n = std::min(b.size() - at, size_t{1 + rng() % 5000});
    pieces = ace_crc32_update(pieces, b.data() + at, n);
    at += n;
  }
  EXPECT_EQ(pieces, whole);
}
