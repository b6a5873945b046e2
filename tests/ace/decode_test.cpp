// Decoder and reader on hand-built archives held in memory.

#include "tests/ace/ace_builder.h"

#include "ace_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace acetest;

namespace {

using ace_samples::crc_reference;
using ace_samples::decode_all;
using ace_samples::decoded;
using ace_samples::random_bytes;

}  // namespace

// ---------------------------------------------------------------------------
// CRC-32 register without final inversion
// ---------------------------------------------------------------------------

TEST(AceCrc, RegisterAsItStands) {
  EXPECT_EQ(ace_crc32(ace_crc_start, "abc", 3), 0xCADBBE3Du);
  EXPECT_EQ(~ace_crc32(ace_crc_start, "abc", 3), 0x352441C2u);  // the usual CRC-32
  EXPECT_EQ(ace_crc32(ace_crc_start, "", 0), 0xFFFFFFFFu);      // what an empty entry expects
}

// Fault class: the eight-byte fold disagreeing with byte-at-a-time at some
// length or alignment, or a split computation differing from a whole one.
TEST(AceCrc, EveryLengthAndSplitMatchesBitwise) {
  const bytes b = random_bytes(300, 7);
  for (size_t n = 0; n <= b.size(); n += 1 + n / 8) {
    bytes part(b.begin(), b.begin() + static_cast<long>(n));
    ASSERT_EQ(ace_crc32(ace_crc_start, part.data(), static_cast<ULONG>(n)), crc_reference(part)) << n;
    for (size_t cut : {size_t{1}, n / 3, n / 2}) {
      if (cut > n) continue;
      ULONG c = ace_crc32(ace_crc_start, part.data(), static_cast<ULONG>(cut));
      c = ace_crc32(c, part.data() + cut, static_cast<ULONG>(n - cut));
      ASSERT_EQ(c, crc_reference(part)) << n << " cut " << cut;
    }
  }
}

// ---------------------------------------------------------------------------
// Code assignment: the sort order decides the codes
// ---------------------------------------------------------------------------

struct code_case {
  const char* what;
  std::vector<UCHAR> widths;
  // expected (code text, symbol) in code order
  std::vector<std::pair<std::string, int>> codes;
};

TEST(AceMakeCode, CodesFollowTheSortOrder) {
  const std::vector<code_case> cases = {
      {"2 1 3 3", {2, 1, 3, 3}, {{"0", 1}, {"10", 0}, {"110", 2}, {"111", 3}}},
      {"eight of width 3",
       {3, 3, 3, 3, 3, 3, 3, 3},
       {{"000", 3}, {"001", 2}, {"010", 1}, {"011", 0}, {"100", 7}, {"101", 6}, {"110", 5}, {"111", 4}}},
      {"unused symbols", {0, 0, 2, 0, 1, 2}, {{"0", 4}, {"10", 2}, {"11", 5}}},
  };
  for (const code_case& c : cases) {
    std::vector<UCHAR> widths = c.widths;
    std::vector<USHORT> table(ace_table_size, 0xFFFF);
    ASSERT_TRUE(ace_make_code(ace_table_bits, static_cast<int>(widths.size()) - 1, widths.data(), table.data()))
        << c.what;
    int entry = 0;
    for (const auto& [bits, symbol] : c.codes) {
      const int w = static_cast<int>(bits.size());
      const int first = std::stoi(bits, nullptr, 2) << (ace_table_bits - w);
      ASSERT_EQ(first, entry) << c.what << " code " << bits;  // codes are contiguous from entry 0
      for (int e = first; e < first + (1 << (ace_table_bits - w)); ++e) {
        ASSERT_EQ(table[static_cast<size_t>(e)], symbol) << c.what << " code " << bits;
      }
      entry += 1 << (ace_table_bits - w);
    }
  }
}

TEST(AceMakeCode, FewerThanTwoUsedSymbols) {
  // One used symbol: its width becomes 1, while the table is filled by the
  // width it was sent with (the sort array keeps that value).
  std::vector<UCHAR> one = {0, 0, 5, 0};
  std::vector<USHORT> table(ace_table_size, 0xFFFF);
  ASSERT_TRUE(ace_make_code(ace_table_bits, 3, one.data(), table.data()));
  EXPECT_EQ(one[2], 1);
  EXPECT_EQ(table[0], 2);
  EXPECT_EQ(table[(1 << (ace_table_bits - 5)) - 1], 2);
  EXPECT_EQ(table[1 << (ace_table_bits - 5)], 0xFFFF);

  // None used: the symbol at sorted position 0 fills the whole table with width 1.
  std::vector<UCHAR> none = {0, 0, 0};
  std::fill(table.begin(), table.end(), 0xFFFF);
  ASSERT_TRUE(ace_make_code(ace_table_bits, 2, none.data(), table.data()));
  int symbol = table[0];
  EXPECT_EQ(none[static_cast<size_t>(symbol)], 1);
  for (USHORT s : table) ASSERT_EQ(s, symbol);
}

TEST(AceMakeCode, FullTableAndTooWideCodes) {
  // Shortest codes go first, so the fill stops when the table is full and
  // the remaining symbols get no entry.
  std::vector<USHORT> table(ace_table_size, 0xFFFF);
  std::vector<UCHAR> overfull = {1, 1, 1};
  ASSERT_TRUE(ace_make_code(ace_table_bits, 2, overfull.data(), table.data()));
  EXPECT_EQ(std::count(table.begin(), table.end(), 0xFFFF), 0);
  EXPECT_EQ(std::count(table.begin(), table.end(), table[0]), ace_table_size / 2);

  // Widths beyond the table (low + difference can reach 29) are refused.
  std::vector<UCHAR> wide = {12, 1};
  EXPECT_FALSE(ace_make_code(ace_table_bits, 1, wide.data(), table.data()));
  std::vector<UCHAR> width_code = {7, 7, 8};  // the width alphabet allows 7
  EXPECT_FALSE(ace_make_code(ace_width_table_bits, 2, width_code.data(), table.data()));
}

// ---------------------------------------------------------------------------
// Symbol loop: distances and lengths
// ---------------------------------------------------------------------------

namespace {

bytes decode_one(lz_writer& w, ULONG original_size) {
  bytes content(original_size, 0);  // CRC not under test here
  entry e = lz("x", w.finish(), content);
  decoded d = decode_all(archive({e}));
  EXPECT_EQ(d.rc, 0);
  EXPECT_TRUE(d.errors.empty());
  return d.entries.empty() ? bytes{} : d.entries[0].data;
}

bytes seq(std::initializer_list<std::string> parts) {
  bytes b;
  for (const std::string& p : parts) append(b, text(p));
  return b;
}

}  // namespace

TEST(AceSymbols, NewDistanceClassesAndBaseLengths) {
  struct distance_case {
    const char* what;
    ULONG d;   // raw distance, copy from d + 1
    int base;  // expected base length
  };
  const std::vector<distance_case> cases = {
      {"symbol 260: distance 1", 0, 2},
      {"symbol 261: distance 2", 1, 2},
      {"symbol 262 bit 0: distance 3", 2, 2},
      {"symbol 262 bit 1: distance 4", 3, 2},
      {"d 255", 255, 2},
      {"d 256", 256, 3},
      {"d 8191", 8191, 3},
      {"d 8192", 8192, 4},
  };
  // History: bytes 0..255 repeated so that every distance finds a known byte.
  bytes history;
  for (int i = 0; i < 9000; ++i) history.push_back(static_cast<UCHAR>(i * 7 + (i >> 8)));
  for (const distance_case& c : cases) {
    lz_writer w = lz_writer::flat();
    for (UCHAR b : history) w.literal(b);
    w.distance(c.d, 0);  // length symbol 0: the base length alone
    w.literal('!');
    bytes expect = history;
    for (int i = 0; i < c.base; ++i) expect.push_back(expect[expect.size() - c.d - 1]);
    expect.push_back('!');
    EXPECT_EQ(decode_one(w, static_cast<ULONG>(expect.size())), expect) << c.what;
  }
}

TEST(AceSymbols, OverlappingCopiesAtShortDistances) {
  // Every short distance with lengths around the copy's piece sizes: each
  // copy gives the bytes of a byte-by-byte copy, and the literal after it
  // lands right behind it.
  lz_writer w = lz_writer::flat();
  bytes expect;
  for (int i = 0; i < 64; ++i) {
    expect.push_back(static_cast<UCHAR>(i * 37 + 1));
    w.literal(expect.back());
  }
  for (ULONG d = 0; d < 40; ++d) {
    for (int t : {0, 5, 6, 7, 14, 15, 29, 30, 31, 255}) {
      w.distance(d, t);
      for (int i = 0; i < 2 + t; ++i) expect.push_back(expect[expect.size() - d - 1]);
      const auto mark = static_cast<UCHAR>(d * 11 + static_cast<ULONG>(t));
      w.literal(mark);
      expect.push_back(mark);
    }
  }
  EXPECT_EQ(decode_one(w, static_cast<ULONG>(expect.size())), expect);
}

TEST(AceSymbols, RepeatsMoveTheChosenDistanceToTheFront) {
  // Distances used: 0 ("a" run), 1, 2, 3 in that order; ring = [.., d0, d1, d2, d3].
  lz_writer w = lz_writer::flat();
  w.literals("abcdefgh");
  w.distance(3, 0);  // ring: 3            copies "ef"
  w.distance(5, 0);  // ring: 3 5          copies "ef" again? (from 6 back)
  w.distance(7, 0);  // ring: 3 5 7
  w.distance(1, 0);  // ring: 3 5 7 1
  w.repeat(3, 0);    // k=3 takes 3 (oldest), base 3; ring: 5 7 1 3
  w.repeat(0, 0);    // k=0 takes 3 again, base 2
  w.repeat(2, 1);    // k=2 takes 7, base 3 + 1; ring: 5 1 3 7
  w.repeat(1, 0);    // k=1 takes 3, base 2; ring: 5 1 7 3
  bytes expect = text("abcdefgh");
  auto copy = [&](ULONG d, int n) {
    for (int i = 0; i < n; ++i) expect.push_back(expect[expect.size() - d - 1]);
  };
  copy(3, 2);
  copy(5, 2);
  copy(7, 2);
  copy(1, 2);
  copy(3, 3);
  copy(3, 2);
  copy(7, 4);
  copy(3, 2);
  EXPECT_EQ(decode_one(w, static_cast<ULONG>(expect.size())), expect);
}

TEST(AceSymbols, RepeatAtTheStartCopiesDistanceOneFromEmptyHistory) {
  // History starts at 0: symbol 256 copies from d + 1 = 1, the byte before
  // window position 0, which is the (zeroed) last byte of the window.
  lz_writer w = lz_writer::flat();
  w.repeat(0, 0);
  w.literal('z');
  w.repeat(0, 3);  // d 0 again: a run of the previous byte
  EXPECT_EQ(decode_one(w, 8), seq({std::string(2, '\0'), "z", "zzzzz"}));
}

TEST(AceSymbols, LongMatchesAcrossBlocksAndOverlap) {
  // 5000 bytes from one literal and runs of 259: several output blocks, each
  // ending with a match that crosses the block limit.
  lz_writer w = lz_writer::flat();
  w.literal('q');
  int left = 4999;
  while (left >= 259) {
    w.distance(0, 255);  // base 2 + 255 = 257
    left -= 257;
  }
  for (; left > 0; --left) w.literal('q');
  bytes content(5000, 'q');
  entry e = lz("x", w.finish(), content);
  decoded d = decode_all(archive({e}));
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_EQ(d.entries[0].data, content);
  EXPECT_TRUE(d.entries[0].crc_ok);
}

TEST(AceSymbols, DistancesOfAlmostTheWindowReadItsOldestBytes) {
  // A 4 KB window filled once, then long matches each followed by one that
  // reaches back 4096 - a bytes: its source lies a bytes ahead of the write
  // position, among the oldest bytes, right behind the long match.
  constexpr ULONG window = 1u << 12;
  lz_writer w = lz_writer::flat();
  std::vector<UCHAR> ring(window, 0);
  ULONG pos = 0;
  bytes expect;
  auto put = [&](UCHAR b) {
    ring[pos] = b;
    pos = (pos + 1) & (window - 1);
    expect.push_back(b);
  };
  auto copy = [&](ULONG d, int n) {
    ULONG src = (pos - d - 1) & (window - 1);
    for (int i = 0; i < n; ++i, src = (src + 1) & (window - 1)) put(ring[src]);
  };
  for (ULONG i = 0; i < window; ++i) {
    const auto b = static_cast<UCHAR>(i * 13 + (i >> 7));
    w.literal(b);
    put(b);
  }
  for (int round = 0; round < 3; ++round) {
    for (ULONG a = 0; a < 20; ++a) {
      w.distance(40, 17);  // base 2 + 17
      copy(40, 19);
      w.distance(window - 1 - a, 5);  // base 3 + 5
      copy(window - 1 - a, 8);
      w.literal(static_cast<UCHAR>(a));
      put(static_cast<UCHAR>(a));
    }
    for (int i = 0; i < 700; ++i) {  // on into the next output blocks
      w.distance(300, 0);
      copy(300, 3);
    }
  }
  entry e = lz("near", w.finish(), expect);
  e.dict_param = 2;  // 2^12
  ace_set_window_bits_limit(12);
  decoded d = decode_all(archive({e}));
  ace_set_window_bits_limit(20);
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_TRUE(d.entries[0].crc_ok);
  EXPECT_EQ(d.entries[0].data, expect);
}

TEST(AceSymbols, NewTablesWhenTheBlockCountRunsOut) {
  lz_writer w(std::vector<UCHAR>(ace_main_symbols, 9), std::vector<UCHAR>(ace_length_symbols, 8), 3);
  w.literals("abc");
  // Second block: only 'x' and 'y' used, widths 1 each.
  std::vector<UCHAR> main2(ace_main_symbols, 0);
  main2['x'] = 1;
  main2['y'] = 1;
  std::vector<UCHAR> length2(ace_length_symbols, 0);
  length2[0] = 1;
  w.tables(main2, length2, 4);
  w.literals("xyyx");
  bytes content = text("abcxyyx");
  entry e = lz("x", w.finish(), content);
  decoded d = decode_all(archive({e}));
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_EQ(d.entries[0].data, content);
  EXPECT_TRUE(d.entries[0].crc_ok);
}

// Fault class: a table with codes wider than 11 bits being used (or crashing)
// instead of ending the block; the damage must surface as a CRC failure, with
// no report here.
TEST(AceSymbols, TooWideCodeEndsTheBlockAndFailsTheCrc) {
  bit_writer w;
  w.put(282, 9);                                  // n: every main symbol
  w.put(15, 4);                                   // low: every used width becomes 15 + 1 = 16
  w.put(2, 4);                                    // top
  w.put(1, 3);                                    // width of width-symbol 0
  w.put(1, 3);                                    // width of width-symbol 1
  w.put(0, 3);                                    // width of width-symbol 2 (the zero run): unused
  for (int i = 0; i < 283; ++i) w.put(i & 1, 1);  // both width-symbols occur
  bytes stream = w.finish();
  bytes content = text("hello");
  entry e = lz("x", stream, content);
  decoded d = decode_all(archive({e}));
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_FALSE(d.entries[0].crc_ok);
  EXPECT_EQ(d.entries[0].data, bytes(5, 0));  // the block ends at its limit with the window's bytes
  EXPECT_TRUE(d.errors.empty());
  EXPECT_EQ(d.rc, 0);
}

// Fault class: a data area that ends early (or a huge original size) keeping
// the decoder cycling through stale words without end.
TEST(AceSymbols, ExhaustedStreamEndsTheEntry) {
  lz_writer w = lz_writer::flat();
  w.literals("ab");
  entry e = lz("x", w.finish(), text("ab"));
  e.original_size = 0x7FFFFFF0;  // far more than the stream holds
  decoded d = decode_all(archive({e}));
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_FALSE(d.entries[0].crc_ok);
  EXPECT_LT(d.entries[0].data.size(), 1u << 22);  // bounded by two buffers of stale bits
  EXPECT_EQ(bytes(d.entries[0].data.begin(), d.entries[0].data.begin() + 2), text("ab"));
}

// ---------------------------------------------------------------------------
// Stored method, solid windows, entry set-up
// ---------------------------------------------------------------------------

TEST(AceEntries, StoredAndEmptyEntries) {
  const bytes big = random_bytes(5000, 3);
  entry short_data = stored("short", text("0123456789"));
  short_data.data.resize(4);  // data area ends early: the entry comes back short
  entry long_data = stored("long", text("abc"));
  long_data.data = text("abcdef");  // longer data area than the entry: never added to it
  decoded d =
      decode_all(archive({stored("big", big), stored("empty", {}), short_data, long_data, stored("after", text("z"))}));
  ASSERT_EQ(d.entries.size(), 5u);
  EXPECT_EQ(d.entries[0].data, big);
  EXPECT_TRUE(d.entries[0].crc_ok);
  EXPECT_TRUE(d.entries[1].data.empty());
  EXPECT_TRUE(d.entries[1].crc_ok);  // register 0xFFFFFFFF
  EXPECT_EQ(d.entries[2].data, text("0123"));
  EXPECT_FALSE(d.entries[2].crc_ok);
  EXPECT_EQ(d.entries[3].data, text("abc"));
  EXPECT_TRUE(d.entries[3].crc_ok);
  EXPECT_EQ(d.entries[4].data, text("z"));  // the next header lies after the whole data area
}

TEST(AceEntries, SolidWindowCarriesOverNonSolidRestarts) {
  // Entry 1 stored "hello world"; entry 2 is one match back 11 bytes.
  auto second = [] {
    lz_writer w = lz_writer::flat();
    w.distance(10, 9);  // base 2 + 9 = 11 bytes from 11 back
    return w.finish();
  };
  const bytes first = text("hello world");
  for (bool solid : {true, false}) {
    entry a = stored("a", first);
    entry b = lz("b", second(), first);
    decoded d = decode_all(archive({a, b}, solid ? ace_flag_solid : 0));
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.archive.solid, solid);
    // Non-solid: the second entry writes from position 0 again and copies
    // from the (zeroed) end of the window.
    EXPECT_EQ(d.entries[1].data, solid ? first : bytes(11, 0)) << solid;
    EXPECT_EQ(d.entries[1].crc_ok, solid);
  }
}

TEST(AceEntries, DictionaryAndMethodChecks) {
  struct setup_case {
    const char* what;
    USHORT dict_param;
    UCHAR method;
    USHORT flags;
    const char* error;  // nullptr: accepted
    int rc;
  };
  const std::vector<setup_case> cases = {
      {"dictionary 2^20", 0x10A, ace_method_lz77, ace_flag_data, nullptr, 0},
      {"dictionary 2^21", 0x00B, ace_method_lz77, ace_flag_data,
       "\nNot enough memory or dictionary of archive too large.\n", ace_error_memory},
      {"stored ignores the dictionary", 0x00F, ace_method_stored, ace_flag_data, nullptr, 0},
      {"encrypted", 10, ace_method_stored, ace_flag_data | ace_flag_password,
       "\nFound passworded file. Decryption not supported.\n", ace_error_method},
      {"method 2", 10, 2, ace_flag_data, "\nFile compressed with unknown method. Decompression not possible.\n",
       ace_error_method},
  };
  for (const setup_case& c : cases) {
    lz_writer w = lz_writer::flat();
    w.literals("ok");
    entry e = c.method == ace_method_lz77 ? lz("e", w.finish(), text("ok")) : stored("e", text("ok"));
    e.method = c.method;
    e.dict_param = c.dict_param;
    e.flags = c.flags;
    decoded d = decode_all(archive({e, stored("next", text("n"))}));
    EXPECT_EQ(d.rc, c.rc) << c.what;
    if (c.error == nullptr) {
      EXPECT_TRUE(d.errors.empty()) << c.what;
      ASSERT_EQ(d.entries.size(), 2u) << c.what;
      EXPECT_TRUE(d.entries[0].crc_ok) << c.what;
    } else {
      ASSERT_EQ(d.errors.size(), 1u) << c.what;
      EXPECT_EQ(d.errors[0], c.error) << c.what;
      EXPECT_EQ(d.entries.size(), 1u) << c.what;  // the run ends with that entry
    }
  }
}

TEST(AceEntries, WindowLimits) {
  // A smaller window refuses a 2^20 dictionary but still decodes a 2^10 one.
  lz_writer w = lz_writer::flat();
  w.literals("small");
  entry e = lz("e", w.finish(), text("small"));
  ace_set_window_bits_limit(12);
  e.dict_param = 0;  // 2^10
  decoded d = decode_all(archive({e}));
  EXPECT_EQ(d.rc, 0);
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_TRUE(d.entries[0].crc_ok);
  e.dict_param = 3;  // 2^13
  d = decode_all(archive({e}));
  EXPECT_EQ(d.rc, ace_error_memory);

  // No window at any size: the run fails with error 1 before reading anything.
  ace_set_window_bits_limit(-1);
  d = decode_all(archive({stored("s", text("s"))}));
  ace_set_window_bits_limit(20);
  EXPECT_EQ(d.rc, ace_error_memory);
  EXPECT_TRUE(d.entries.empty());
  ASSERT_EQ(d.errors.size(), 1u);
}
