// Archives from acepack decoded by our extractor: every byte and CRC back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ace/ace.h"
#include "ace_samples.h"
#include "test_names.h"
#include "tools/acepack/acepack.h"

namespace {

using bytes = std::vector<uint8_t>;

using ace_samples::decode_all;
using ace_samples::list_all;
using ace_samples::random_bytes;

// Words from a small vocabulary: text-like, many matches at all distances.
bytes words(size_t n, uint32_t seed) {
  static const char* vocab[] = {"int ", "const ",   "struct ",   "return ", "(void)", "{\n",
                                "}\n",  "#define ", "uint32_t ", "if (",    ") ",     "; ",
                                "\t",   "x",        "y",         "_count",  "0x",     "42"};
  // The output of mt19937 is fixed by the standard, and a plain remainder is used instead of a
  // library distribution, whose results may differ between implementations. The pinned archives
  // further down need the same bytes everywhere.
  std::mt19937 rng(seed);
  bytes b;
  while (b.size() < n) {
    const char* w = vocab[rng() % std::size(vocab)];
    b.insert(b.end(), w, w + strlen(w));
  }
  // Whole words are appended, so the last one may overshoot and is cut to give exactly n bytes.
  b.resize(n);
  return b;
}

// Copies at chosen distances: a random block, filler up to the distance,
// then pieces of the block copied from exactly that far back, so that the
// parser meets every distance class and base-length boundary, up to the
// farthest the window allows.
bytes distances(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b;
  uint8_t fill = 0;
  for (uint32_t dist : {1u, 2u, 3u, 4u, 5u, 255u, 256u, 257u, 8191u, 8192u, 8193u, 65536u, 300000u, 1048575u}) {
    const size_t start = b.size();
    bytes r = random_bytes(1200, static_cast<uint32_t>(rng()));
    b.insert(b.end(), r.begin(), r.end());
    // Places the write position exactly dist after the block's start when the block is shorter
    // than that: for 8191, 6991 filler bytes follow the 1200 random ones. Nearer distances need no
    // filler, and each filler gets a new value so that it differs from the earlier ones.
    if (b.size() < start + dist) b.resize(start + dist, ++fill);
    // The lengths and their separators add up to 1033 + 7 = 1040 bytes, fewer than the 1200 in the
    // block, so at the far distances the copies read random bytes and never the filler.
    for (uint32_t len : {2u, 3u, 4u, 5u, 259u, 260u, 500u}) {
      // Goes byte by byte because at short distances the copy overlaps itself: at distance 1 each
      // new byte is the source of the next.
      for (uint32_t i = 0; i < len; ++i) b.push_back(b[b.size() - dist]);
      // A random byte will mostly end the match here, so that one length does not run on into the
      // next.
      b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return b;
}

struct Case {
  const char* what;
  std::vector<bytes> files;
};

// Built anew on each call, so a case is identified by its index alone; the number and order of
// cases must not vary between calls.
std::vector<Case> cases() {
  bytes run(100000, 'a');
  bytes two = words(50000, 1);
  bytes mix = words(150000, 2);
  bytes r = random_bytes(20000, 3);
  mix.insert(mix.begin() + 1000, r.begin(), r.end());
  std::mt19937 rng(14);
  bytes letters(400000);  // mostly literals: many blocks' worth of symbols in one entry
  // 64 different values with equal chances leave few matches and about 6 bits for each literal.
  for (uint8_t& x : letters) x = static_cast<uint8_t>('0' + rng() % 64);
  bytes binary;  // this test's own executable
  // Where this path cannot be opened, binary stays empty and the case packs an empty entry. A
  // shorter executable is handled by the second resize, which keeps just the bytes read.
  if (std::FILE* f = std::fopen("/proc/self/exe", "rb")) {
    binary.resize(400000);
    binary.resize(std::fread(binary.data(), 1, binary.size(), f));
    std::fclose(f);
  }
  return {
      {"empty and tiny", {{}, {'x'}, {'a', 'b'}, {'a', 'a', 'a'}}},
      {"small alphabet", {letters}},
      {"binary", {binary}},
      {"one long run", {run}},
      {"text", {words(100000, 4)}},
      {"text with a random stretch over several chunks", {mix}},
      {"distance classes and base lengths", {distances(5)}},
      {"random data", {random_bytes(10000, 6)}},
      {"same file twice", {two, two}},
  };
}

// The ASSERTs here leave only this function, so a caller goes on with its next combination after a
// failure.
void check_round_trip(const Case& c, bool solid, int level) {
  SCOPED_TRACE(testing::Message() << "level " << level << (solid ? ", solid" : ""));
  std::vector<acepack::pack_input> in;
  for (size_t i = 0; i < c.files.size(); ++i) in.push_back({"F" + std::to_string(i), "", false, 0x21 << 16, 0x20});
  acepack::pack_options o;
  o.solid = solid;
  o.level = level;
  bytes archive;
  uint32_t files = 0;
  std::string error;
  ASSERT_TRUE(acepack::pack_memory(in, c.files, o, archive, files, error)) << error;
  const ace_samples::decoded d = decode_all(archive);
  const std::vector<ace_samples::decoded_entry>& out = d.entries;
  EXPECT_EQ(d.rc, 0) << c.what;
  // Must stop on a mismatch, as the loop below indexes both lists with the same i.
  ASSERT_EQ(out.size(), c.files.size()) << c.what;
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_TRUE(out[i].crc_ok) << c.what << " entry " << i;
    // Compared as a bool so that a failure prints the two sizes and not the contents of both
    // buffers.
    EXPECT_TRUE(out[i].data == c.files[i])
        << c.what << " entry " << i << " size " << out[i].data.size() << " of " << c.files[i].size();
  }
}

class RoundTripCase : public testing::TestWithParam<size_t> {};

TEST_P(RoundTripCase, SolidAndNot) {
  // Copies the case, because the vector it comes from is a temporary that is gone after this
  // statement.
  const Case c = cases()[GetParam()];
  for (int level : {acepack::default_level, acepack::max_level})
    for (bool solid : {false, true}) check_round_trip(c, solid, level);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTripCase, testing::Range(size_t(0), cases().size()),
                         [](const testing::TestParamInfo<size_t>& p) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, while the case texts contain spaces.
                           return testsupport::test_name(cases()[p.param].what);
                         });

class RoundTripLevel : public testing::TestWithParam<int> {};

TEST_P(RoundTripLevel, SolidAndNot) {
  bytes near = words(40000, 9);
  // For i = 20000, bytes 11000 to 11299 are copied. From i = 29000 on the source is itself such a
  // copy, so the same 300 bytes recur along a chain. The last i is 39000.
  for (size_t i = 20000; i + 300 < near.size(); i += 1000)  // repeats at distance 9000
    std::copy(near.begin() + static_cast<std::ptrdiff_t>(i - 9000),
              near.begin() + static_cast<std::ptrdiff_t>(i - 8700), near.begin() + static_cast<std::ptrdiff_t>(i));
  Case c{"mixed", {words(30000, 8), near, random_bytes(3000, 10), {}}};
  check_round_trip(c, true, GetParam());
  check_round_trip(c, false, GetParam());
}

// Range leaves out its end, hence the + 1 to include the top level.
INSTANTIATE_TEST_SUITE_P(Levels, RoundTripLevel, testing::Range(acepack::min_level, acepack::max_level + 1),
                         [](const testing::TestParamInfo<int>& p) { return "level_" + std::to_string(p.param); });

// Levels below the top are fixed: the same inputs give the same archive,
// byte for byte, as when their parse was settled (a text of several chunks,
// a random stretch, every distance class, entries solid and not).
TEST(RoundTripLevel, LowerLevelsKeepTheirOutput) {
  bytes mix = words(300000, 21);
  bytes r = random_bytes(5000, 22);
  mix.insert(mix.begin() + 70000, r.begin(), r.end());
  const std::vector<bytes> files{mix, distances(23), words(2000, 24), {}};
  std::vector<acepack::pack_input> in;
  for (size_t i = 0; i < files.size(); ++i) in.push_back({"F" + std::to_string(i), "", false, 0x21 << 16, 0x20});
  struct pinned {
    int level;
    bool solid;
    size_t size;
    uint32_t crc;
  };
  // A solid and a plain archive of equal size still differ in CRC, since the solid flag is part of
  // the main header.
  const pinned table[] = {{1, false, 103075, 0xF98E8B86}, {1, true, 103075, 0x6EEDA1A8}, {2, false, 96847, 0xC1B14EC4},
                          {2, true, 96847, 0xCCD920BD},   {3, false, 92147, 0x0CD78C6A}, {3, true, 92147, 0x28DD4DAE},
                          {4, false, 85079, 0x8F88BFDD},  {4, true, 85079, 0x032F5BE3}};
  for (const pinned& p : table) {
    acepack::pack_options o;
    o.level = p.level;
    o.solid = p.solid;
    bytes archive;
    uint32_t count = 0;
    std::string error;
    ASSERT_TRUE(acepack::pack_memory(in, files, o, archive, count, error)) << error;
    // Taken over the whole archive, headers included, so the fixed names, times and attributes
    // above are part of what is pinned.
    const uint32_t crc = acepack::crc32(ace_crc_initial, archive.data(), archive.size());
    EXPECT_EQ(archive.size(), p.size) << "level " << p.level << (p.solid ? " solid" : "");
    EXPECT_EQ(crc, p.crc) << "level " << p.level << (p.solid ? " solid" : "");
  }
}

// Streams of literals, runs and copies from a few recurring distances (the
// repeat distances in every order), cut into entries at random.
class RoundTripGenerated : public testing::TestWithParam<uint32_t> {};

TEST_P(RoundTripGenerated, Seeds) {
  // The parameters lie six apart, so the four instances cover seeds 1 to 24 without overlap.
  for (uint32_t seed = GetParam(); seed < GetParam() + 6; ++seed) {
    std::mt19937 rng(seed);
    // Gives the first copy something to read from.
    bytes b = random_bytes(64, seed);
    uint32_t recent[4] = {1, 7, 300, 9000};
    while (b.size() < 30000) {
      // Of eight equal chances, one gives a literal, one a run, four a copy from a recent distance
      // and two a copy from a new distance.
      const uint32_t pick = rng() % 8;
      if (pick == 0) {
        b.push_back(static_cast<uint8_t>(rng()));
      } else if (pick == 1) {
        b.insert(b.end(), 2 + rng() % 300, static_cast<uint8_t>(rng() % 4));
      } else {
        uint32_t dist = pick < 6 ? recent[rng() % 4] : 1 + rng() % static_cast<uint32_t>(b.size());
        // The new distance replaces a random slot, so later steps can come back to it.
        if (pick >= 6) recent[rng() % 4] = dist;
        // The starting values 300 and 9000 can exceed what has been written: with 64 bytes so far,
        // 300 becomes 64. The slot keeps the full value for later use.
        dist = std::min<uint32_t>(dist, static_cast<uint32_t>(b.size()));
        for (uint32_t n = 2 + rng() % 40; n > 0; --n) b.push_back(b[b.size() - dist]);
      }
    }
    Case c{"generated", {}};
    for (size_t at = 0; at < b.size();) {
      const size_t n = std::min(b.size() - at, size_t(1 + rng() % 12000));
      c.files.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                           b.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
    check_round_trip(c, seed % 2 == 0, acepack::min_level + static_cast<int>(seed % acepack::max_level));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, RoundTripGenerated, testing::Values(1u, 7u, 13u, 19u),
                         [](const testing::TestParamInfo<uint32_t>& p) { return "seed_" + std::to_string(p.param); });

TEST(Methods, IncompressibleStoredAndSolidReferencesAcrossEntries) {
  bytes r = random_bytes(50000, 11);
  // A and B get the same random bytes, so B can shrink only by referring back to A.
  std::vector<acepack::pack_input> in{{"A", "", false, 0, 0}, {"B", "", false, 0, 0}, {"D", "", true, 0, 0x10}};
  for (bool solid : {false, true}) {
    acepack::pack_options o;
    o.solid = solid;
    bytes archive;
    uint32_t files = 0;
    std::string error;
    ASSERT_TRUE(acepack::pack_memory(in, {r, r, {}}, o, archive, files, error)) << error;
    const ace_samples::listing listed = list_all(archive);
    ASSERT_TRUE(listed.sound) << listed.error;
    const std::vector<ace_samples::listed_entry>& list = listed.entries;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].method, 0);  // random bytes do not shrink
    EXPECT_EQ(list[0].packed, r.size());
    if (solid) {
      // A was stored, yet its bytes must have entered the window. At 50000 bytes they lie well
      // within its reach.
      EXPECT_EQ(list[1].method, 1);  // the window still holds entry A
      EXPECT_LT(list[1].packed, 100u);
    } else {
      EXPECT_EQ(list[1].method, 0);
    }
    EXPECT_EQ(list[2].method, 0);
    EXPECT_EQ(list[2].packed, 0u);
    const std::vector<ace_samples::decoded_entry> out = decode_all(archive).entries;
    ASSERT_EQ(out.size(), 3u);
    // In the solid round this also shows that the decoder puts stored bytes into its own window,
    // because B is rebuilt from them.
    EXPECT_TRUE(out[1].crc_ok && out[1].data == r);
  }
}

TEST(Methods, StoreOptionAndCompressionWorks) {
  bytes t = words(100000, 12);
  for (bool store : {true, false}) {
    acepack::pack_options o;
    o.store = store;
    bytes archive;
    uint32_t files = 0;
    std::string error;
    ASSERT_TRUE(acepack::pack_memory({{"T", "", false, 0, 0}}, {t}, o, archive, files, error)) << error;
    const std::vector<ace_samples::listed_entry> list = list_all(archive).entries;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].method, store ? 0 : 1);
    if (!store) {
      // The 100000 bytes come from 18 short words, so less than a quarter must remain.
      EXPECT_LT(list[0].packed, t.size() / 4);
    }
    const std::vector<ace_samples::decoded_entry> out = decode_all(archive).entries;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].crc_ok && out[0].data == t);
  }
}

}  // namespace
