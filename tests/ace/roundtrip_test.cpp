// Archives written by our encoder, read back by the extractor: every entry
// byte for byte, with its time stamps, solid and not, stored and LZ77.

#include "ace/ace.h"
#include "installer/installer.h"
#include "tools/acepack/acepack.h"

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct fixture_file {
  std::string name;
  std::vector<uint8_t> content;
  bool directory = false;
};

uint32_t dos_time(int year, int month, int day, int hours, int minutes, int seconds) {
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hours << 11) | (minutes << 5) | (seconds / 2));
  return (date << 16) | time;
}

std::vector<fixture_file> fixture_tree() {
  std::mt19937 rng(42);
  auto random = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  std::string prose;
  while (prose.size() < 60000) {
    prose += "Line " + std::to_string(prose.size() % 977) + ": the quick brown fox jumps over the lazy dog.\r\n";
  }
  // Over 1 MiB with repeats from far back, so that the window wraps and
  // matches reach across its end.
  std::vector<uint8_t> big = random(200000);
  while (big.size() < 1200000) {
    const size_t from = rng() % (big.size() - 5000);
    big.insert(big.end(), big.begin() + static_cast<long>(from), big.begin() + static_cast<long>(from) + 4000);
    std::vector<uint8_t> noise = random(rng() % 300);
    big.insert(big.end(), noise.begin(), noise.end());
  }
  std::vector<uint8_t> binary;
  for (uint32_t i = 0; i < 70000; ++i) binary.push_back(static_cast<uint8_t>((i * i) >> 5));
  return {
      {"BIN", {}, true},
      {"BIN\\empty.dat", {}},
      {"BIN\\one.dat", {0x7F}},
      {"BIN\\random.dat", random(30000)},
      {"BIN\\squares.bin", binary},
      {"DOCS", {}, true},
      {"DOCS\\readme.txt", std::vector<uint8_t>(prose.begin(), prose.end())},
      {"DOCS\\zeros.txt", std::vector<uint8_t>(100000, '0')},
      {"big.dat", big},
  };
}

std::vector<uint8_t> file_bytes(const std::string& os2_path) {
  std::FILE* f = crt::fopen(os2_path.c_str(), "rb");
  std::vector<uint8_t> b;
  if (f == nullptr) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

struct pack_case {
  const char* what;
  bool solid;
  bool store;
  int level;
};

// Packs the tree as the case says and reads it back both ways.
void round_trip(const std::vector<fixture_file>& tree, const pack_case& c) {
  std::vector<acepack::pack_input> inputs;
  std::vector<std::vector<uint8_t>> contents;
  int second = 0;
  for (const fixture_file& f : tree) {
    acepack::pack_input in;
    in.name = f.name;
    in.directory = f.directory;
    in.attributes = f.directory ? acepack::attr_directory : acepack::attr_archived;
    in.dos_time = dos_time(2003, 1 + second % 12, 1 + second % 28, second % 24, second % 60, (second * 2) % 60);
    second += 7;
    inputs.push_back(in);
    contents.push_back(f.content);
  }

  acepack::pack_options options;
  options.solid = c.solid;
  options.store = c.store;
  options.level = c.level;
  std::vector<uint8_t> archive;
  uint32_t count = 0;
  std::string error;
  ASSERT_TRUE(acepack::pack_memory(inputs, contents, options, archive, count, error)) << c.what << error;
  ASSERT_EQ(count, tree.size()) << c.what;

  // Every entry decodes with a sound CRC (the tool path).
  ace_memory_sink sink;
  size_t index = 0;
  std::vector<uint8_t> got;
  sink.begin = [&](const ace_entry_info&) { got.clear(); };
  sink.data = [&](const UCHAR* b, ULONG n) { got.insert(got.end(), b, b + n); };
  sink.end = [&](const ace_entry_info& info, bool ok) {
    ASSERT_LT(index, tree.size());
    EXPECT_EQ(info.name, tree[index].name) << c.what;
    EXPECT_TRUE(ok) << c.what << " " << info.name;
    EXPECT_TRUE(got == tree[index].content) << c.what << " " << info.name;
    ++index;
  };
  EXPECT_EQ(ace_decode_memory(archive.data(), static_cast<ULONG>(archive.size()), sink), 0) << c.what;
  EXPECT_EQ(index, tree.size()) << c.what;
  EXPECT_EQ(sink.archive.solid, c.solid) << c.what;

  // The same from a range of a file with other bytes around it, read ahead
  // in pieces that end inside entries and headers; the header walk first,
  // as mkinstaller's check does on the same stream.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::vector<uint8_t> before(4097, 0x2A), after(333, 0x2A);
  const std::vector<uint8_t>& whole = archive;
  for (const std::vector<uint8_t>* part : {&before, &whole, &after})
    ASSERT_EQ(std::fwrite(part->data(), 1, part->size(), file), part->size());
  ace_walk walk;
  EXPECT_TRUE(ace_walk_file(file, static_cast<long long>(before.size()), archive.size(), walk)) << c.what << walk.error;
  EXPECT_EQ(walk.files, tree.size()) << c.what;
  index = 0;
  EXPECT_EQ(ace_decode_file(file, static_cast<long long>(before.size()), static_cast<ULONG>(archive.size()), sink), 0)
      << c.what;
  EXPECT_EQ(index, tree.size()) << c.what;
  std::fclose(file);

  // The installer path onto a drive: files, directories and time stamps.
  os2test::machine machine;
  install_status = install_running;
  failure_reason = failure_none;
  files_done = 0;
  ASSERT_EQ(crt::mkdir("C:\\APP"), 0);
  ASSERT_EQ(crt::chdir("C:\\APP"), 0);
  installer_attach_extractor();
  ace_set_memory_region(archive.data(), static_cast<ULONG>(archive.size()));
  ace_reset();
  ace_extract();
  ace_clear_memory_region();
  EXPECT_EQ(install_status, install_running) << c.what;
  EXPECT_EQ(files_done, static_cast<int32_t>(tree.size())) << c.what;
  for (size_t i = 0; i < tree.size(); ++i) {
    const std::string path = "C:\\APP\\" + tree[i].name;
    FILESTATUS3 info;
    ASSERT_EQ(DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info), NO_ERROR) << c.what << path;
    uint16_t date, time;
    std::memcpy(&date, &info.fdateLastWrite, 2);
    std::memcpy(&time, &info.ftimeLastWrite, 2);
    EXPECT_EQ((info.attrFile & FILE_DIRECTORY) != 0, tree[i].directory) << c.what << " " << path;
    // A directory's stamp is set at its entry; the host moves it again as
    // the files inside are written, so only files are compared here.
    if (!tree[i].directory) {
      EXPECT_EQ((uint32_t{date} << 16) | time, inputs[i].dos_time) << c.what << " " << path;
      EXPECT_TRUE(file_bytes(path) == tree[i].content) << c.what << " " << path;
    }
  }
  install_status = install_idle;
}

}  // namespace

const std::vector<fixture_file>& tree() {
  static const std::vector<fixture_file> t = fixture_tree();
  return t;
}

TEST(AceRoundTrip, SolidLz77) { round_trip(tree(), {"solid lz77", true, false, acepack::min_level}); }
TEST(AceRoundTrip, NonSolidLz77) { round_trip(tree(), {"non-solid lz77", false, false, acepack::min_level}); }
TEST(AceRoundTrip, Stored) { round_trip(tree(), {"stored", false, true, acepack::min_level}); }
TEST(AceRoundTrip, SolidLz77BestLevel) {
  std::vector<fixture_file> small = tree();
  small.pop_back();  // without the file over 1 MiB: the best level is slow on it
  round_trip(small, {"solid lz77, best level", true, false, acepack::max_level});
}
