// The width sort that decides every code: the packed-key sort against the
// recursive two-array form it replaces, position by position, on random,
// adversarial and real-data width arrays.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ace/ace_format.h"
#include "tools/acepack/codes.h"

namespace {

// The recursive form, widths and symbols in two arrays exchanged in step.
void reference_sort(uint8_t* widths, uint16_t* symbols, int left, int right) {
  auto exchange = [&](int a, int b) {
    std::swap(widths[a], widths[b]);
    std::swap(symbols[a], symbols[b]);
  };
  int i = left;
  int j = right;
  const uint8_t pivot = widths[right];
  do {
    while (widths[i] > pivot) ++i;
    while (widths[j] < pivot) --j;
    if (i <= j) {
      exchange(i, j);
      ++i;
      --j;
    }
  } while (i < j);
  if (left < j) {
    if (left < j - 1) {
      reference_sort(widths, symbols, left, j);
    } else if (widths[left] < widths[j]) {
      exchange(left, j);
    }
  }
  if (i < right) {
    if (i < right - 1) {
      reference_sort(widths, symbols, i, right);
    } else if (widths[i] < widths[right]) {
      exchange(i, right);
    }
  }
}

// Both sorts over all of widths; false (with the first difference) when
// they leave different orders.
testing::AssertionResult same_order(const std::vector<uint8_t>& widths) {
  const int n = static_cast<int>(widths.size());
  std::vector<uint8_t> w = widths;
  std::vector<uint16_t> symbols(widths.size());
  std::vector<uint32_t> keys(widths.size());
  for (int i = 0; i < n; ++i) {
    symbols[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    keys[static_cast<size_t>(i)] = ace_sort_key(widths[static_cast<size_t>(i)], static_cast<uint32_t>(i));
  }
  reference_sort(w.data(), symbols.data(), 0, n - 1);
  ace_sort_widths(keys.data(), 0, n - 1);
  for (size_t p = 0; p < widths.size(); ++p) {
    if (ace_sort_symbol(keys[p]) != symbols[p] || ace_sort_width(keys[p]) != w[p]) {
      std::string text;
      for (uint8_t x : widths) text += std::to_string(x) + " ";
      return testing::AssertionFailure() << "position " << p << ": symbol " << ace_sort_symbol(keys[p]) << ", expected "
                                         << symbols[p] << "; widths " << text;
    }
  }
  return testing::AssertionSuccess();
}

TEST(AceSortWidths, SameOrderAsTheRecursiveForm) {
  // Every array of up to seven positions over widths 0-2: each tie pattern
  // the partition meets in small ranges.
  for (int n = 2; n <= 7; ++n) {
    std::vector<uint8_t> w(static_cast<size_t>(n), 0);
    for (;;) {
      ASSERT_TRUE(same_order(w));
      size_t p = 0;
      while (p < w.size() && w[p] == 2) w[p++] = 0;
      if (p == w.size()) break;
      ++w[p];
    }
  }

  // Random arrays of every alphabet size, over few and many distinct widths,
  // mostly unused symbols, and damaged widths up to 29.
  std::mt19937 rng(19);
  const int spreads[] = {1, 2, 3, 7, 11, 15, 29};
  for (int round = 0; round < 4000; ++round) {
    const int n = 1 + static_cast<int>(rng() % ace_main_symbols);
    const int spread = spreads[rng() % std::size(spreads)];
    const bool sparse = rng() % 3 == 0;
    std::vector<uint8_t> w(static_cast<size_t>(n));
    for (uint8_t& x : w) x = sparse && rng() % 8 != 0 ? 0 : static_cast<uint8_t>(rng() % (spread + 1));
    ASSERT_TRUE(same_order(w)) << "round " << round;
  }

  // Orders that make a partition sort degenerate or tie everywhere.
  for (int n : {2, 3, 16, 255, 256, 283}) {
    std::vector<std::vector<uint8_t>> shapes(7, std::vector<uint8_t>(static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
      const auto at = static_cast<size_t>(i);
      shapes[0][at] = static_cast<uint8_t>(i % 12);                       // rising saw
      shapes[1][at] = static_cast<uint8_t>(11 - i % 12);                  // falling saw
      shapes[2][at] = static_cast<uint8_t>(std::min(i, n - 1 - i) % 12);  // organ pipe
      shapes[3][at] = 5;                                                  // all equal
      shapes[4][at] = static_cast<uint8_t>(i % 2 ? 0 : 8);                // alternating
      shapes[5][at] = static_cast<uint8_t>(i * 12 / n);                   // ascending runs
      shapes[6][at] = static_cast<uint8_t>(i == n - 1 ? 11 : 0);          // one used, last
    }
    for (const auto& shape : shapes) ASSERT_TRUE(same_order(shape)) << "n " << n;
  }
}

// Tables as the encoder builds them from real data: code widths of the byte
// frequencies of windows of this tree's own sources, with a tail of match
// symbols, for the main and the length alphabet.
TEST(AceSortWidths, SameOrderOnTablesOfRealData) {
  std::vector<uint8_t> text;
  const std::filesystem::path root = std::filesystem::path(ACE_TEST_DATA_DIR) / "../../..";
  for (const char* dir : {"ace", "tools/acepack", "platform"}) {
    std::error_code ec;
    for (const auto& f : std::filesystem::recursive_directory_iterator(root / dir, ec)) {
      if (!f.is_regular_file()) continue;
      std::ifstream in(f.path(), std::ios::binary);
      text.insert(text.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  ASSERT_GT(text.size(), 100000u);
  std::mt19937 rng(3);
  int tables = 0;
  for (size_t at = 0; at + 512 <= text.size(); at += 4096, ++tables) {
    const size_t span = 512 + rng() % 32768;
    std::vector<uint32_t> freqs(ace_main_symbols, 0);
    for (size_t k = at; k < std::min(text.size(), at + span); ++k) ++freqs[text[k]];
    for (int s = ace_first_repeat; s < ace_main_symbols; ++s) freqs[static_cast<size_t>(s)] = rng() % 200;
    for (const int symbols : {ace_main_symbols, ace_length_symbols}) {
      std::vector<uint8_t> w(static_cast<size_t>(symbols));
      acepack::detail::limited_widths(freqs.data(), symbols, ace_table_bits, w.data());
      ASSERT_TRUE(same_order(w)) << "table at " << at;
    }
  }
  EXPECT_GT(tables, 50);
}

}  // namespace
