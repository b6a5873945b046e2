// Archive layout written by acepack, read back byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ace_samples.h"
#include "tools/acepack/acepack.h"

namespace {

using acepack::pack_input;
using bytes = std::vector<uint8_t>;

// Bytes are joined low first, so 0x1B 0x00 reads as 27. There is no bounds check: the caller must
// know that at + 1 lies inside b.
uint32_t le16(const bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
// The upper half is shifted as uint32_t, so a top byte of 0x80 or more does not run into a sign
// bit.
uint32_t le32(const bytes& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Recomputes the CRC of the header at offset at after an edit.
void refresh_crc(bytes& a, size_t at) {
  // The CRC covers the bytes after the four-byte prefix, and the size field at at + 2 says how
  // many. An edit of that size must therefore come before this call, and the archive must still
  // hold that many bytes.
  uint32_t crc = acepack::crc32(0xFFFFFFFFu, a.data() + at + 4, le16(a, at + 2));
  // Only the low 16 bits of the CRC register are kept in the header, low byte first.
  a[at] = crc & 0xFF;
  a[at + 1] = (crc >> 8) & 0xFF;
}

// contents runs parallel to in, with an empty element for a directory. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value; after a failure the caller
// gets whatever out holds.
bytes pack_stored(const std::vector<pack_input>& in, const std::vector<bytes>& contents, bool solid = false) {
  acepack::pack_options o;
  o.store = true;
  o.solid = solid;
  bytes out;
  uint32_t files = 0;
  std::string error;
  EXPECT_TRUE(acepack::pack_memory(in, contents, o, out, files, error)) << error;
  EXPECT_EQ(files, in.size());
  return out;
}

TEST(Crc, RegisterWithoutFinalInversion) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // The usual CRC-32 of "abc" is 0x352441C2; the register before the final inversion is its
  // complement, 0xCADBBE3D.
  EXPECT_EQ(acepack::crc32(0xFFFFFFFFu, abc, 3), 0xCADBBE3Du);
  EXPECT_EQ(acepack::crc32(0xFFFFFFFFu, abc, 0), 0xFFFFFFFFu);
}

// Every field of the main header and of a stored file header at its offset.
TEST(Layout, MainAndStoredFileHeaderFields) {
  // The file is given the later time of the two and the directory attributes of 0, so the checks
  // below can tell which time the main header takes and whether the directory bit is added.
  pack_input f{"DIR\\A.TXT", "", false, 0x5A2B6C3Du, 0x21};
  pack_input d{"DIR", "", true, 0x5A2B0000u, 0};
  bytes a = pack_stored({d, f}, {{}, text("hello")}, true);

  // main header
  uint32_t hs = le16(a, 2);
  // The size counts what follows the CRC and size fields, so the whole main header takes 4 + 27 =
  // 31 bytes. ASSERT stops here since the later offsets build on it.
  ASSERT_EQ(hs, 27u);
  EXPECT_EQ(le16(a, 0), acepack::crc32(0xFFFFFFFFu, a.data() + 4, hs) & 0xFFFF);
  EXPECT_EQ(a[4], 0);
  EXPECT_EQ(le16(a, 5), 0x8000u);  // solid
  EXPECT_EQ(std::memcmp(a.data() + 7, "**ACE**", 7), 0);
  EXPECT_EQ(a[14], 20);
  EXPECT_EQ(a[17], 0);                  // first volume
  EXPECT_EQ(le32(a, 18), 0x5A2B6C3Du);  // newest entry time
  EXPECT_EQ(a[30], 0);                  // no authenticity text

  // directory entry
  size_t at = 4 + hs;
  uint32_t dh = le16(a, at + 2);
  // 31 bytes of fixed fields plus the three letters of "DIR". The name itself starts at 4 + 31 =
  // 35, right after its length at 33.
  ASSERT_EQ(dh, 31u + 3);
  EXPECT_EQ(le16(a, at), acepack::crc32(0xFFFFFFFFu, a.data() + at + 4, dh) & 0xFFFF);
  EXPECT_EQ(a[at + 4], 1);
  EXPECT_EQ(le16(a, at + 5), 0x0001u);
  EXPECT_EQ(le32(a, at + 7), 0u);
  EXPECT_EQ(le32(a, at + 11), 0u);
  // The input gave attributes of 0, so the directory bit 0x10 comes from the packer.
  EXPECT_EQ(le32(a, at + 19), 0x10u);
  EXPECT_EQ(le32(a, at + 23), 0xFFFFFFFFu);  // CRC of nothing
  EXPECT_EQ(a[at + 27], 0);
  EXPECT_EQ(le16(a, at + 29) & 15, 10u);  // 1 MiB dictionary
  EXPECT_EQ(le16(a, at + 33), 3u);
  EXPECT_EQ(std::string(a.begin() + at + 35, a.begin() + at + 38), "DIR");

  // file entry
  at += 4 + dh;
  uint32_t fh = le16(a, at + 2);
  ASSERT_EQ(fh, 31u + 9);
  EXPECT_EQ(le16(a, at), acepack::crc32(0xFFFFFFFFu, a.data() + at + 4, fh) & 0xFFFF);
  EXPECT_EQ(le32(a, at + 7), 5u);
  EXPECT_EQ(le32(a, at + 11), 5u);
  EXPECT_EQ(le32(a, at + 15), 0x5A2B6C3Du);
  EXPECT_EQ(le32(a, at + 19), 0x21u);
  EXPECT_EQ(le32(a, at + 23), acepack::crc32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>("hello"), 5));
  EXPECT_EQ(a[at + 27], 0);
  EXPECT_EQ(std::string(a.begin() + at + 35, a.begin() + at + 44), "DIR\\A.TXT");
  // Reading up to a.end() also proves that nothing follows the last entry's data.
  EXPECT_EQ(std::string(a.begin() + at + 44, a.end()), "hello");
}

// The extractor's header walk (what mkinstaller lists and checks with) over
// what acepack wrote.
TEST(Walk, CountAndListWhatWasPacked) {
  // 0x21 in the upper half is a DOS date with day 1, month 1 and year 0, the earliest valid one; a
  // plain 0 would have no day or month.
  std::vector<pack_input> in{
      {"D", "", true, 0x21 << 16, 0x10}, {"D\\X", "", false, 0x12345678, 0x20}, {"E", "", false, 0x21 << 16, 0x01}};
  bytes a = pack_stored(in, {{}, text("xyz"), {}});
  const ace_samples::listing listed = ace_samples::list_all(a);
  ASSERT_TRUE(listed.sound) << listed.error;
  EXPECT_EQ(listed.files, 3u);
  EXPECT_FALSE(listed.solid);
  const std::vector<ace_samples::listed_entry>& list = listed.entries;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].name, "D\\X");
  EXPECT_EQ(list[1].original, 3u);
  EXPECT_EQ(list[1].packed, 3u);
  EXPECT_EQ(list[1].dos_time, 0x12345678u);
  EXPECT_EQ(list[1].attributes, 0x20u);
  EXPECT_EQ(list[0].attributes, 0x10u);
  EXPECT_EQ(list[2].original, 0u);

  // A prefix before the archive (as in an installer) is passed over.
  bytes prefixed = a;
  // The filler is longer than a whole main header and cannot contain the signature, so the listing
  // has to search forward for the archive.
  prefixed.insert(prefixed.begin(), 3000, 'x');
  const ace_samples::listing found = ace_samples::list_all(prefixed);
  ASSERT_TRUE(found.sound) << found.error;
  EXPECT_EQ(found.files, 3u);
  EXPECT_TRUE(ace_samples::list_all(pack_stored(in, {{}, text("xyz"), {}}, true)).solid);
}

TEST(Walk, BrokenArchivesAreRefused) {
  // The base archive has 71 bytes: main header at 0 to 30, file header at 31 to 66 (4 + 31 + 1 for
  // the name) and four data bytes. The edits below rely on this layout.
  bytes a = pack_stored({{"F", "", false, 0, 0}}, {text("data")});
  struct Case {
    const char* what;
    bytes archive;
    const char* says;
  };
  bytes flipped = a;
  // 71 - 10 = 61 is inside the file header. The CRC is deliberately left as it was, so the
  // mismatch is what gets reported.
  flipped[a.size() - 10] ^= 1;  // inside the file header
  const size_t fh = 4 + 27;
  bytes encrypted = a;
  // The flags are a 16-bit field at fh + 5; 0x40 in its high byte sets flag 0x4000. As with the
  // later edits, the CRC is renewed so that the walk gets past it to the check under test.
  encrypted[fh + 6] |= 0x40;
  refresh_crc(encrypted, fh);
  bytes second_volume = a;
  second_volume[17] = 1;
  refresh_crc(second_volume, 0);
  bytes unknown_method = a;
  unknown_method[fh + 27] = 2;
  refresh_crc(unknown_method, fh);
  bytes big_dictionary = a;
  // The method is changed from stored to 1 as well, so that the dictionary size belongs to a
  // compressed entry. Code 10 stands for 1 MiB, and 11 is the first one above it.
  big_dictionary[fh + 27] = 1;
  big_dictionary[fh + 29] = 11;
  refresh_crc(big_dictionary, fh);
  bytes short_header = a;
  short_header[fh + 2] = 20;  // too short for the fixed file fields
  // The bytes beyond the 20 claimed are removed before the CRC is renewed. Size, CRC and archive
  // end then agree, and only the missing fixed fields are left to object to.
  short_header.erase(short_header.begin() + static_cast<std::ptrdiff_t>(fh + 4 + 20), short_header.end());
  refresh_crc(short_header, fh);
  // Ten bytes keep the CRC and size fields but only 6 of the 32 bytes that the size promises.
  bytes cut_header(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(fh + 10));
  std::vector<Case> cases{{"truncated data", bytes(a.begin(), a.end() - 1), "data area past the end at offset 31"},
                          {"bad header CRC", flipped, "broken header at offset 31"},
                          {"truncated header", cut_header, "truncated header at offset 31"},
                          {"encrypted entry", encrypted, "encrypted entry: F"},
                          {"second volume", second_volume, "archive is not the first volume"},
                          {"unknown method", unknown_method, "unknown method 2: F"},
                          {"dictionary over 1 MiB", big_dictionary, "dictionary larger than 1 MB: F"},
                          {"header too short", short_header, "broken header at offset 31"},
                          {"no signature", text("not an archive at all"), "no ACE main header found"}};
  for (const Case& c : cases) {
    const ace_samples::listing listed = ace_samples::list_all(c.archive);
    EXPECT_FALSE(listed.sound) << c.what;
    EXPECT_EQ(listed.error, c.says) << c.what;
  }
  // A listing shows the entries the installer could not extract.
  for (const bytes& shown : {encrypted, unknown_method, big_dictionary}) {
    // The second argument makes the listing accept entries that the loop above saw refused; the
    // same three archives now come back sound.
    const ace_samples::listing listed = ace_samples::list_all(shown, true);
    EXPECT_TRUE(listed.sound) << listed.error;
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].name, "F");
  }
}

TEST(Names, UnsafeOrOverlongNamesAreRefused) {
  // In turn: empty, rooted, with a drive, with ".." inside and alone, with an empty part, with a
  // forward slash, and with nothing after the last backslash.
  for (const char* n : {"", "\\abs", "C:\\x", "a\\..\\b", "..", "a\\\\b", "a/b", "a\\"}) {
    acepack::pack_options o;
    bytes out;
    uint32_t files = 0;
    std::string error;
    EXPECT_FALSE(acepack::pack_memory({{n, "", false, 0, 0}}, {{}}, o, out, files, error)) << n;
    EXPECT_FALSE(error.empty());
  }
  std::string longest(acepack::max_name_length, 'n');
  // The expectations inside pack_stored do the checking: a name of exactly the greatest length
  // must pass, and one letter more must fail below.
  pack_stored({{longest, "", false, 0, 0}}, {{}});
  acepack::pack_options o;
  bytes out;
  uint32_t files = 0;
  std::string error;
  EXPECT_FALSE(acepack::pack_memory({{longest + "n", "", false, 0, 0}}, {{}}, o, out, files, error));
}

TEST(Pack, FailuresNameTheirCause) {
  acepack::pack_options bad_level;
  bad_level.level = acepack::max_level + 1;
  struct Case {
    const char* what;
    std::vector<pack_input> in;
    acepack::pack_options options;
    const char* mentions;
  };
  // The level case has no inputs at all, so nothing but the level can make it fail.
  std::vector<Case> cases{
      {"missing file",
       {{"X", "/nonexistent/acepack/x", false, 0, 0}},
       acepack::pack_options{},
       "/nonexistent/acepack/x"},
      {"level out of range", {}, bad_level, "level"},
  };
  for (const Case& c : cases) {
    bytes out;
    // Starts away from zero, so the check below shows that a failed pack resets the count.
    uint32_t files = 7;
    std::string error;
    EXPECT_FALSE(acepack::pack(c.in, c.options, out, files, error)) << c.what;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(files, 0u);
  }
}

TEST(Pack, ProgressRisesToTheTotal) {
  acepack::pack_options o;
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  o.progress = [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
  bytes big(300000, 'q'), out;
  uint32_t files = 0;
  std::string error;
  ASSERT_TRUE(
      acepack::pack_memory({{"A", "", false, 0, 0}, {"B", "", false, 0, 0}}, {big, text("bb")}, o, out, files, error));
  ASSERT_GE(calls.size(), 3u);  // within the large entry, and per entry
  for (size_t i = 0; i < calls.size(); ++i) {
    // The total is the sum of the entry sizes, 300000 + 2, and must be the same from the first
    // call to the last.
    EXPECT_EQ(calls[i].second, big.size() + 2);
    if (i) {
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.back().first, big.size() + 2);
}

TEST(Collect, OrderNamesTimesAndAttributes) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(testing::TempDir()) / "acepack_collect";
  // Clears what an earlier run left behind if it stopped at an ASSERT before its own clean-up.
  fs::remove_all(root);
  fs::create_directories(root / "b" / "c");
  fs::create_directories(root / "a");
  // The temporary stream is closed at the end of the statement, so the byte is on disk before the
  // tree is collected.
  std::ofstream(root / "b" / "c" / "f.txt") << "x";
  std::ofstream(root / "B.txt") << "yy";
  fs::permissions(root / "B.txt", fs::perms::owner_write, fs::perm_options::remove);

  std::vector<pack_input> in;
  std::string error;
  ASSERT_TRUE(acepack::collect_dir(root.string(), in, error)) << error;
  std::vector<std::string> names;
  for (const pack_input& i : in) names.push_back(i.name);
  // Names sort by byte value, so "B.txt" comes before "a"; an order that ignores case would put it
  // after. A directory comes before its contents, and parts are joined with a backslash.
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a", "b", "b\\c", "b\\c\\f.txt"}));
  EXPECT_TRUE(in[1].directory);
  EXPECT_TRUE(in[1].host_path.empty());
  EXPECT_EQ(in[1].attributes & 0x10, 0x10u);
  EXPECT_FALSE(in[4].directory);
  EXPECT_EQ(in[4].host_path, (root / "b" / "c" / "f.txt").string());
  EXPECT_EQ(in[0].attributes & 0x01, 0x01u);  // not writable: read-only
  EXPECT_EQ(in[4].attributes & 0x01, 0u);
  // A file written just now carries a date after 2020.
  EXPECT_GT((in[4].dos_time >> 25) + 1980, 2020u);

  uint32_t files = 0;
  bytes out;
  ASSERT_TRUE(acepack::pack(in, acepack::pack_options{}, out, files, error)) << error;
  EXPECT_EQ(files, 5u);
  const std::vector<ace_samples::listed_entry> list = ace_samples::list_all(out).entries;
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4].original, 1u);
  EXPECT_EQ(list[0].original, 2u);

  EXPECT_FALSE(acepack::collect_dir((root / "missing").string(), in, error));
  // Some platforms refuse to delete a read-only file, so write permission is given back first.
  fs::permissions(root / "B.txt", fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(root);
}

}  // namespace
