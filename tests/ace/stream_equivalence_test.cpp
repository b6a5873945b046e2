// The decoder's exact output on damaged streams. Two fixed archives (one
// solid, one not; several 4 KB refills per entry, long matches, stored and
// LZ77 entries) are damaged in three ways, each many times over from a fixed
// seed, and everything the extractor gives back is hashed: the bytes of every
// block, every CRC verdict, every error text and the result. The digests were
// taken from the plain byte-at-a-time decoder; a faster decoder must give
// back the very same bytes for every stream, sound or not.

#include "tests/ace/ace_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace acetest;

namespace {

struct digest {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  void add(const void* p, size_t n) {
    const auto* b = static_cast<const UCHAR*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
  void add(uint64_t v) { add(&v, sizeof v); }
};

struct rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
};

void put32_at(bytes& a, size_t at, ULONG v) {
  for (int i = 0; i < 4; ++i) a[at + i] = static_cast<UCHAR>(v >> (8 * i));
}
ULONG get32_at(const bytes& a, size_t at) {
  return a[at] | ULONG(a[at + 1]) << 8 | ULONG(a[at + 2]) << 16 | ULONG(a[at + 3]) << 24;
}

enum class damage { flipped_bytes, cut_data_area, longer_original };

bytes damaged(const bytes& base, damage kind, rng& r) {
  bytes a = base;
  const std::vector<entry_at> entries = file_entries(a);
  const entry_at& e = entries[r.below(static_cast<uint32_t>(entries.size()))];
  switch (kind) {
    case damage::flipped_bytes:
      for (uint32_t k = 1 + r.below(4); k > 0 && e.data_size > 0; --k)
        a[e.data + r.below(static_cast<uint32_t>(e.data_size))] ^= static_cast<UCHAR>(1 + r.below(255));
      break;
    case damage::cut_data_area: {
      // The area really ends early: the bytes go and the later blocks stay in step.
      const size_t cut = 1 + r.below(static_cast<uint32_t>(e.data_size));
      a.erase(a.begin() + static_cast<long>(e.data + e.data_size - cut),
              a.begin() + static_cast<long>(e.data + e.data_size));
      put32_at(a, e.body + 3, static_cast<ULONG>(e.data_size - cut));
      reseal(a, e);
      break;
    }
    case damage::longer_original:
      // The decoder runs past the data area into the words it already had.
      put32_at(a, e.body + 7, get32_at(a, e.body + 7) + 1 + r.below(30000));
      reseal(a, e);
      break;
  }
  return a;
}

uint64_t decode_digest(const bytes& a) {
  digest d;
  ace_memory_sink sink;
  sink.begin = [&](const ace_entry_info& info) { d.add(info.name, std::strlen(info.name)); };
  sink.data = [&](const UCHAR* b, ULONG n) { d.add(b, n); };
  sink.end = [&](const ace_entry_info& info, bool ok) {
    d.add(info.crc);
    d.add(ok);
  };
  sink.error = [&](const char* t) { d.add(t, std::strlen(t)); };
  d.add(static_cast<uint64_t>(ace_decode_memory(a.data(), static_cast<ULONG>(a.size()), sink)));
  return d.h;
}

bytes fixture(const char* name) {
  std::ifstream in(std::string(ACE_TEST_DATA_DIR) + "/../ace-streams/" + name, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(AceStreams, DamagedStreamsDecodeExactlyAsBefore) {
  struct Case {
    const char* archive;
    damage kind;
    uint64_t expected;
  };
  const Case cases[] = {
      {"solid.ace", damage::flipped_bytes, 0xce41a27086237c0eull},
      {"solid.ace", damage::cut_data_area, 0x2c751917a6661f54ull},
      {"solid.ace", damage::longer_original, 0x8bd7aeeef7dec19dull},
      {"plain.ace", damage::flipped_bytes, 0x42c5b1dc85abfabbull},
      {"plain.ace", damage::cut_data_area, 0x2b348a5be7d43072ull},
      {"plain.ace", damage::longer_original, 0x346958387efa2fdeull},
  };
  constexpr int rounds = 60;
  for (const Case& c : cases) {
    const bytes base = fixture(c.archive);
    ASSERT_GT(base.size(), 10000u) << c.archive;
    rng r{0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(c.kind) + 1)};
    digest all;
    all.add(decode_digest(base));
    for (int round = 0; round < rounds; ++round) all.add(decode_digest(damaged(base, c.kind, r)));
    EXPECT_EQ(all.h, c.expected) << c.archive << " damage kind " << static_cast<int>(c.kind) << ": 0x" << std::hex
                                 << all.h;
  }
}

TEST(AceStreams, SoundFixturesDecodeToTheirCrc) {
  for (const char* name : {"solid.ace", "plain.ace"}) {
    const bytes a = fixture(name);
    int entries = 0, sound = 0;
    ace_memory_sink sink;
    sink.end = [&](const ace_entry_info&, bool ok) {
      ++entries;
      sound += ok;
    };
    EXPECT_EQ(ace_decode_memory(a.data(), static_cast<ULONG>(a.size()), sink), 0) << name;
    EXPECT_GE(entries, 3) << name;
    EXPECT_EQ(sound, entries) << name;
  }
}

// The regression inputs and the fuzzer's seed inputs, in name order.
TEST(AceStreams, RegressionInputsDecodeExactlyAsBefore) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* dir : {"", "/../../../fuzz/corpus/ace"}) {
    for (const fs::directory_entry& f : fs::directory_iterator(std::string(ACE_TEST_DATA_DIR) + dir))
      if (f.is_regular_file()) files.push_back(f.path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  ASSERT_GE(files.size(), 10u);
  digest all;
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    const bytes a((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    all.add(decode_digest(a));
  }
  EXPECT_EQ(all.h, 0x1f77fb3880004fa4ull) << "0x" << std::hex << all.h;
}
