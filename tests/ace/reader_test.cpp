// Archive reading: the main-header search, block headers and their CRC,
// passing over blocks, volumes and the end of the region.

#include "tests/ace/ace_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace acetest;

namespace {

// "f0", "f1", ...
std::string numbered(int i) {
  std::string name = "f";
  name += std::to_string(i);
  return name;
}

struct result {
  int rc;
  std::vector<std::string> names;
  std::vector<bool> crc_ok;
  std::vector<std::string> errors;
};

result read_all(const bytes& region) {
  result r{};
  ace_memory_sink sink;
  sink.begin = [&](const ace_entry_info& info) { r.names.emplace_back(info.name); };
  sink.end = [&](const ace_entry_info&, bool ok) { r.crc_ok.push_back(ok); };
  sink.error = [&](const char* t) { r.errors.emplace_back(t); };
  r.rc = ace_decode_memory(region.data(), static_cast<ULONG>(region.size()), sink);
  return r;
}

bytes entries_after_main(const bytes& main, int count) {
  bytes a = main;
  for (int i = 0; i < count; ++i) append(a, file_block(stored(numbered(i), text("data"))));
  return a;
}

}  // namespace

TEST(AceReader, MainHeaderSearchWindow) {
  struct scan_case {
    const char* what;
    size_t signature_at;  // region offset of "**ACE**"; the header starts 7 before
    bool found;
  };
  const std::vector<scan_case> cases = {
      {"header at offset 0", 7, true},
      {"within the first window", 500, true},
      {"signature across the first 1024-byte read", 1020, true},
      {"signature across a later window boundary", 1536 - 3, true},
      {"last position of the last window", 65529, true},
      {"begins at 65530", 65530, false},
      {"far beyond", 70000, false},
  };
  for (const scan_case& c : cases) {
    bytes region(c.signature_at - 7, 0x55);
    append(region, entries_after_main(main_header(), 1));
    result r = read_all(region);
    if (c.found) {
      EXPECT_EQ(r.rc, 0) << c.what;
      EXPECT_EQ(r.names, std::vector<std::string>{"f0"}) << c.what;
    } else {
      EXPECT_EQ(r.rc, -1) << c.what;
      EXPECT_EQ(r.errors, std::vector<std::string>{"Invalid embedded archive file."}) << c.what;
    }
  }
}

TEST(AceReader, FalseCandidatesArePassedOver) {
  bytes region = text("**ACE**");  // at offset 0: its header would begin before the region
  bytes fake = main_header();
  fake[0] ^= 1;  // bad header CRC
  append(region, fake);
  bytes short_body = main_body();
  short_body.resize(20);
  bytes short_main = block(short_body);  // CRC fine, too short for a main header
  append(region, short_main);
  append(region, entries_after_main(main_header(), 2));
  result r = read_all(region);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.names, (std::vector<std::string>{"f0", "f1"}));
  EXPECT_TRUE(r.errors.empty());
}

// Fault class: a false candidate with a long header overwriting the scan's
// window, so that a real header later in the same window is missed.
TEST(AceReader, LongFalseCandidateKeepsTheScanWindow) {
  bytes region;
  put16(region, 0x1234);  // header_crc: wrong
  put16(region, 3000);    // header_size: read in pieces past the kept 2040 bytes
  region.push_back(0);    // header_type
  put16(region, 0);       // header_flags
  append(region, text("**ACE**"));
  region.resize(100, 0);
  append(region, archive({stored("big", bytes(4000, 'b'))}));
  result r = read_all(region);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.names, std::vector<std::string>{"big"});
}

TEST(AceReader, NoArchiveAtAll) {
  for (const bytes& region : {bytes{}, bytes(3000, 0), text("**ACE**")}) {
    result r = read_all(region);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Invalid embedded archive file."});
  }
}

TEST(AceReader, LongHeaderIsCheckedToItsEnd) {
  entry e = stored("long.txt", text("payload"));
  e.flags |= ace_flag_comment;
  e.comment_tail.resize(2600);  // header_size well over 2040, read in 1024-byte pieces
  for (size_t i = 0; i < e.comment_tail.size(); ++i) e.comment_tail[i] = static_cast<UCHAR>(i * 13);
  bytes good = archive({e, stored("next", text("n"))});
  result r = read_all(good);
  EXPECT_EQ(r.names, (std::vector<std::string>{"long.txt", "next"}));
  EXPECT_EQ(r.crc_ok, (std::vector<bool>{true, true}));

  // A byte past the first 2040 header bytes is still under the CRC.
  bytes bad = good;
  const size_t file_header = main_header().size();
  bad[file_header + 4 + 2500] ^= 0x40;
  r = read_all(bad);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.names.empty());
  EXPECT_TRUE(r.errors.empty());  // a broken header ends the run quietly
}

TEST(AceReader, OtherBlocksArePassedOverWithTheirData) {
  bytes a = main_header();
  append(a, file_block(stored("one", text("1"))));
  bytes unknown = {7};            // header_type 7
  put16(unknown, ace_flag_data);  // header_flags
  put32(unknown, 300);            // data_size
  append(a, block(unknown, bytes(300, 0xEE)));
  append(a, block(bytes{9, 0, 0}));  // type 9, no data area
  append(a, file_block(stored("two", text("2"))));
  result r = read_all(a);
  EXPECT_EQ(r.names, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(r.crc_ok, (std::vector<bool>{true, true}));
}

// Fault class: a data_size field read as a data area without flag 0x0001.
// Such a header has no data area: the next header follows it directly.
TEST(AceReader, HeaderWithoutDataFlagHasNoDataArea) {
  entry empty = stored("empty", {});
  empty.flags = 0;                // no data area...
  empty.data = text("12345678");  // ...though its data_size field says 8
  bytes a = main_header();
  append(a, block(file_body(empty)));  // nothing follows the header
  append(a, file_block(stored("next", text("data"))));
  ULONG delivered = 0;
  ace_memory_sink sink;
  std::vector<std::string> names;
  std::vector<bool> ok;
  sink.begin = [&](const ace_entry_info& info) { names.emplace_back(info.name); };
  sink.data = [&](const UCHAR*, ULONG n) { delivered += n; };
  sink.end = [&](const ace_entry_info&, bool crc_ok) { ok.push_back(crc_ok); };
  EXPECT_EQ(ace_decode_memory(a.data(), static_cast<ULONG>(a.size()), sink), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "next"}));
  EXPECT_EQ(ok, (std::vector<bool>{true, true}));
  EXPECT_EQ(delivered, 4u);  // only "next"'s bytes
}

TEST(AceReader, RunEndsQuietly) {
  struct end_case {
    const char* what;
    bytes region;
    std::vector<std::string> names;
  };
  // Four entries whose fourth header is corrupted.
  bytes corrupt_fourth = main_header();
  size_t fourth = 0;
  for (int i = 0; i < 5; ++i) {
    if (i == 3) fourth = corrupt_fourth.size();
    append(corrupt_fourth, file_block(stored(numbered(i), text("data"))));
  }
  corrupt_fourth[fourth + 6] ^= 0xFF;

  // A file header whose CRC is right but which ends before name_size.
  bytes short_file = main_header();
  append(short_file, file_block(stored("f0", text("data"))));
  bytes body = file_body(stored("x", text("y")));
  body.resize(ace_file_fixed - 1);
  append(short_file, block(body));
  append(short_file, file_block(stored("f9", text("data"))));

  // A data area claimed far past the region end: the skip stops at the end.
  bytes huge_skip = main_header();
  append(huge_skip, file_block(stored("f0", text("data"))));
  bytes unknown = {3};
  put16(unknown, ace_flag_data);
  put32(unknown, 0xFFFFFFF0u);
  append(huge_skip, block(unknown));
  append(huge_skip, file_block(stored("f1", text("data"))));

  // A truncated header at the end of the region.
  bytes truncated = entries_after_main(main_header(), 2);
  truncated.resize(truncated.size() - 20);

  const std::vector<end_case> cases = {
      {"fourth header corrupted", corrupt_fourth, {"f0", "f1", "f2"}},
      {"file header too short for its fields", short_file, {"f0"}},
      {"data area past the region", huge_skip, {"f0"}},
      {"region ends inside a header", truncated, {"f0"}},
  };
  for (const end_case& c : cases) {
    result r = read_all(c.region);
    EXPECT_EQ(r.rc, 0) << c.what;
    EXPECT_EQ(r.names, c.names) << c.what;
    EXPECT_TRUE(r.errors.empty()) << c.what;
  }
}

TEST(AceReader, OnlyTheFirstVolumeIsRead) {
  result r = read_all(entries_after_main(main_header(ace_flag_multi_volume, 1), 2));
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.names.empty());
  EXPECT_TRUE(r.errors.empty());
}

TEST(AceReader, ContinuedEntryEndsAtItsDataArea) {
  // The entry continues in another volume: its data area is cut by the region end.
  entry e = stored("split", bytes(1000, 's'));
  e.flags |= ace_flag_continued;
  bytes a = archive({e});
  a.resize(a.size() - 600);
  ace_memory_sink sink;
  ULONG delivered = 0;
  bool ok = true;
  sink.data = [&](const UCHAR*, ULONG n) { delivered += n; };
  sink.end = [&](const ace_entry_info&, bool crc_ok) { ok = crc_ok; };
  EXPECT_EQ(ace_decode_memory(a.data(), static_cast<ULONG>(a.size()), sink), 0);
  EXPECT_EQ(delivered, 400u);
  EXPECT_FALSE(ok);
}

// Inputs that once broke (or would break) the extractor: each must decode
// to an end in both targets, within bounds, without leaving the tree.
TEST(AceReader, RegressionInputs) {
  namespace fs = std::filesystem;
  int seen = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(ACE_TEST_DATA_DIR)) {
    std::ifstream in(file.path(), std::ios::binary);
    bytes region((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ULONG total = 0;
    ace_memory_sink sink;
    sink.data = [&](const UCHAR*, ULONG n) { total += n; };
    const int rc = ace_decode_memory(region.data(), static_cast<ULONG>(region.size()), sink);
    EXPECT_TRUE(rc == -1 || rc == 0 || rc == ace_error_memory || rc == ace_error_method) << file.path();
    EXPECT_LT(total, 64u << 20) << file.path();
    ++seen;
  }
  EXPECT_GE(seen, 5);
}
