// Packing in jobs: an entry cut over several jobs is one valid stream whose
// matches reach back over the cuts, the archive is the same whatever the
// number of threads, and an entry whose coding does not pay is stored even
// when it spans jobs. Small jobs make many cuts cheaply.
#include <gtest/gtest.h>

#include <random>

#include "ace/ace.h"
#include "ace_samples.h"
#include "tools/acepack/acepack.h"

namespace {

using bytes = std::vector<uint8_t>;

using ace_samples::decode_all;

// Lines drawn from a small set, so that matches occur at every distance,
// and the whole repeated later so that some reach far back over many cuts.
bytes text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b;
  while (b.size() < n) {
    const int line = static_cast<int>(rng() % 4000);
    const std::string s = "line " + std::to_string(line) + (line % 3 ? " alpha;\n" : " {beta}\n");
    b.insert(b.end(), s.begin(), s.end());
  }
  b.resize(n);
  return b;
}

bytes noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

bytes pack(const std::vector<bytes>& contents, bool solid, int threads, uint64_t job_size, int level = 1) {
  std::vector<acepack::pack_input> inputs;
  for (size_t i = 0; i < contents.size(); ++i) inputs.push_back({"E" + std::to_string(i), "", false, 0, 0});
  acepack::pack_options o;
  o.solid = solid;
  o.level = level;
  o.threads = threads;
  o.job_size = job_size;
  bytes out;
  uint32_t files = 0;
  std::string error;
  EXPECT_TRUE(acepack::pack_memory(inputs, contents, o, out, files, error)) << error;
  return out;
}

}  // namespace

TEST(PackJobs, EntriesCutOverJobsDecodeAndMatchAcrossCuts) {
  const bytes a = text(30000, 1);
  bytes twice = a;
  twice.insert(twice.end(), a.begin(), a.end());  // the second half only repeats the first
  const std::vector<bytes> contents{text(150000, 2), bytes(), twice, text(10, 3)};
  for (auto [solid, level] :
       {std::pair{true, 1}, {false, 1}, {true, acepack::max_level}, {false, acepack::max_level}}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const bytes whole = pack(contents, solid, 1, 1u << 30, level);
    const bytes cut = pack(contents, solid, 3, 40000, level);
    const ace_samples::decoded d = decode_all(cut);
    const std::vector<ace_samples::decoded_entry>& got = d.entries;
    ASSERT_EQ(d.rc, 0) << "solid " << solid;
    ASSERT_EQ(got.size(), contents.size());
    for (size_t i = 0; i < contents.size(); ++i) {
      EXPECT_TRUE(got[i].crc_ok) << "solid " << solid << " entry " << i;
      EXPECT_EQ(got[i].data, contents[i]) << "solid " << solid << " entry " << i;
    }
    // Cuts cost a little (each job starts its own statistics), but far
    // matches still reach back over them: the repeated half stays cheap.
    EXPECT_LT(cut.size(), whole.size() * 105 / 100) << "solid " << solid;
    EXPECT_LT(cut.size(), (150000 + 30000) / 3) << "solid " << solid;
  }
}

TEST(PackJobs, SameArchiveWhateverTheThreads) {
  const std::vector<bytes> contents{text(80000, 4), noise(20000, 5), text(40000, 6)};
  for (auto [solid, level] : {std::pair{true, 1}, {false, 1}, {true, acepack::max_level}}) {
    const bytes one = pack(contents, solid, 1, 16384, level);
    EXPECT_EQ(pack(contents, solid, 4, 16384, level), one) << "solid " << solid << " level " << level;
    EXPECT_EQ(pack(contents, solid, 0, 16384, level), one) << "solid " << solid << " level " << level;
  }
}

TEST(PackJobs, EntryThatDoesNotPayIsStoredAcrossJobs) {
  const std::vector<bytes> contents{noise(100000, 7), text(5000, 8)};
  const bytes archive = pack(contents, true, 2, 16384);
  const ace_samples::decoded d = decode_all(archive);
  const std::vector<ace_samples::decoded_entry>& got = d.entries;
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, 0);  // stored, read again from its source
  EXPECT_EQ(got[1].method, 1);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(got[i].crc_ok);
    EXPECT_EQ(got[i].data, contents[i]);
  }
}
