// Embedded payload: marker coding and search, header and prelude parsing,
// archive location and the region adapter, on real files.

#include "installer/installer.h"
#include "message_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string decoded(const char* encoded) {
  std::unique_ptr<char, decltype(&std::free)> text(installer_decode_marker(encoded), &std::free);
  return text.get();
}

const std::string header_marker = decoded(installer_header_marker_encoded);
const std::string archive_marker = decoded(installer_archive_marker_encoded);

// A temporary file holding bytes, installed as own_file for one test.
class OwnFile {
 public:
  explicit OwnFile(const std::string& bytes) {
    file_ = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
    saved_ = own_file;
    own_file = file_;
  }
  ~OwnFile() {
    own_file = saved_;
    std::fclose(file_);
  }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

 private:
  std::FILE* file_ = nullptr;
  std::FILE* saved_ = nullptr;
};

// Filler bytes that hold no marker character.
std::string filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 7);  // 'a'..'g'
  return s;
}

std::string archive(int n, const std::string& prelude, const std::string& data) {
  return archive_marker + std::to_string(n) + prelude + data;
}

TEST(Marker, Decode) {
  EXPECT_EQ(decoded("EAFB"), "@Q");
  EXPECT_EQ(decoded("EAF"), "@");  // an odd last character is dropped
  EXPECT_EQ(decoded(""), "");
  EXPECT_EQ(decoded("PPAB"), "\xFF\x01");
  EXPECT_EQ(decoded("ZZ"), std::string(1, static_cast<char>((25 * 16 + 25) % 256)));  // taken modulo 256
}

TEST(Marker, PlainFormsAreFitForThePayload) {
  // The header marker is searched at the start of the body; neither marker may
  // hold a field separator, and the archive text must leave room for any number.
  for (const std::string& m : {header_marker, archive_marker}) {
    EXPECT_GE(m.size(), 8u);
    EXPECT_EQ(m.find_first_of("-~"), std::string::npos);
  }
  EXPECT_LE(archive_marker.size() + 11, static_cast<size_t>(installer_marker_text_capacity - 1));
  EXPECT_EQ(std::string(installer_header_marker_encoded).find(header_marker), std::string::npos);
}

// Every position of the marker in files around the window sizes: the search
// finds the first occurrence whenever at least one byte follows it.
TEST(Marker, SearchFindsEveryPosition) {
  for (const std::string& marker : {std::string("Q"), header_marker, std::string(256, 'Z')}) {
    for (size_t size : {size_t{300}, size_t{512}, size_t{513}, size_t{1100}}) {
      for (size_t at = 0; at + marker.size() <= size; at += (size > 600 ? 3 : 1)) {
        std::string bytes = filler(size);
        bytes.replace(at, marker.size(), marker);
        OwnFile f(bytes);
        const int32_t expected = at + marker.size() < size ? static_cast<int32_t>(at) : -1;
        ASSERT_EQ(installer_find_marker(marker.c_str()), expected)
            << "marker length " << marker.size() << " at " << at << " in " << size;
      }
    }
  }
}

TEST(Marker, SearchTakesTheFirstOfSeveral) {
  std::string bytes = filler(2000);
  bytes.replace(700, header_marker.size(), header_marker);
  bytes.replace(1500, header_marker.size(), header_marker);
  bytes.replace(100, header_marker.size() - 1, header_marker.substr(0, header_marker.size() - 1));  // a near miss
  OwnFile f(bytes);
  EXPECT_EQ(installer_find_marker(header_marker.c_str()), 700);
}

TEST(Marker, StraddlingTheWindowEdge) {
  // Starts at 505: its bytes run across the end of the first 512-byte window.
  std::string bytes = filler(505) + header_marker + filler(40);
  OwnFile f(bytes);
  EXPECT_EQ(installer_find_marker(header_marker.c_str()), 505);
}

TEST(Marker, AbsentOrUnusable) {
  OwnFile f(filler(3000));
  EXPECT_EQ(installer_find_marker(header_marker.c_str()), -1);
  EXPECT_EQ(installer_find_marker(""), -1);
  EXPECT_EQ(installer_find_marker(std::string(257, 'a').c_str()), -1);  // longer than a half window
}

TEST(Header, TheExampleBody) {
  installer_header_record h;
  const std::string body = "App-1.0-My Title-C:\\APP--------no-no-no-3-scripts-Base-Extras~trailing-data";
  ASSERT_EQ(installer_parse_header(body.data(), static_cast<int>(body.size()), h), 1);
  EXPECT_EQ(h.application, "App");
  EXPECT_EQ(h.version, "1.0");
  EXPECT_EQ(h.title, "My Title");
  EXPECT_EQ(h.default_path, "C:\\APP");
  for (int i = 4; i <= 10; ++i) EXPECT_EQ(*installer_header_text(h, i), "") << i;
  EXPECT_EQ(h.icons_preset, "no");
  EXPECT_EQ(h.config_preset, "no");
  EXPECT_EQ(h.overwrite_preset, "no");
  EXPECT_EQ(h.archive_count, 3);
  ASSERT_EQ(h.package_name_count, 3);
  EXPECT_EQ(h.package_names[0], "scripts");
  EXPECT_EQ(h.package_names[1], "Base");
  EXPECT_EQ(h.package_names[2], "Extras");
}

TEST(Header, ShortAndOddBodies) {
  installer_header_record h;
  ASSERT_EQ(installer_parse_header("--~", 3, h), 1);
  EXPECT_EQ(h.application, "");
  EXPECT_EQ(h.version, "");
  EXPECT_EQ(h.title, "");
  EXPECT_EQ(h.archive_count, 0);
  EXPECT_EQ(h.package_name_count, 0);

  installer_header_record open;
  EXPECT_EQ(installer_parse_header("App-1.0-Title", 13, open), 0);  // no "~": incomplete
  EXPECT_EQ(open.version, "1.0");

  // More names than slots: the extra ones are ignored, nothing is written past the 20 slots.
  std::string body = "a-b-c-d-e-f-g-h-i-j-k-l-m-n-25";
  for (int i = 0; i < 25; ++i) body += "-name" + std::to_string(i);
  body += "~";
  installer_header_record many;
  ASSERT_EQ(installer_parse_header(body.data(), static_cast<int>(body.size()), many), 1);
  EXPECT_EQ(many.archive_count, 25);
  EXPECT_EQ(many.package_name_count, installer_package_slots);
  EXPECT_EQ(many.package_names[19], "name19");
}

TEST(Header, IntegerFields) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"3", 3},
               {"  12x", 12},
               {"\t-4", -4},
               {"+7", 7},
               {"abc", 0},
               {"", 0},
               {"- 5", 0},
               {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN}};
  for (const auto& c : cases)
    EXPECT_EQ(installer_parse_int(c.text, static_cast<int>(std::strlen(c.text))), c.value) << c.text;
}

TEST(Header, LoadWithinTheWindow) {
  const std::string stub = filler(1000);
  // The "~" as the last byte of the 32384-byte window loads...
  std::string body = "App-1.0-T-C:\\X-----------0-" + std::string(32384 - 28, 'n') + "~";
  ASSERT_EQ(body.size(), 32384u);
  {
    OwnFile f(stub + header_marker + body + "tail");
    installer_header = installer_header_record{};
    EXPECT_EQ(installer_load_header(), 1);
    EXPECT_EQ(installer_header.title, "T");
    EXPECT_EQ(installer_header.package_names[0].size(), 32384u - 28);
  }
  // ...one byte later it does not.
  body.insert(body.size() - 1, "n");
  {
    OwnFile f(stub + header_marker + body + "tail");
    EXPECT_EQ(installer_load_header(), 0);
  }
  installer_header = installer_header_record{};
}

TEST(HeaderDeath, MissingMarkerEndsWithCode2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OwnFile f(filler(2000));
  EXPECT_EXIT((answer_message_boxes(), installer_load_header()), ::testing::ExitedWithCode(2),
              "Could not find Selfinstaller header in executable.");
}

TEST(Prelude, Fields) {
  const struct {
    const char* text;
    int32_t files, length;
    int data;
  } cases[] = {
      {"57-123456~", 57, 123456, 10},
      {"-~", 0, 0, 2},
      {"3-10~junk-9~", 3, 10, 5},
      {"1-2-3~", 1, 2, 6},
      {"12345", 0, 0, 0},  // no "~": the region starts right after the number
  };
  for (const auto& c : cases) {
    int32_t files = -1, length = -1;
    EXPECT_EQ(installer_parse_prelude(c.text, static_cast<int>(std::strlen(c.text)), files, length), c.data) << c.text;
    EXPECT_EQ(files, c.files) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(Archive, LocateSetsRegionAndProgressTotal) {
  const std::string head = filler(700) + header_marker + "--~";
  const std::string data = std::string("ACEDATA") + filler(60);
  const std::string bytes = head + archive(0, "57-123456~", data);
  OwnFile f(bytes);
  files_done = 9;
  ASSERT_EQ(installer_locate_archive(0), 1);
  EXPECT_EQ(files_total.load(), 57);
  EXPECT_EQ(files_done.load(), 0);
  EXPECT_EQ(region_length, 123456);
  EXPECT_EQ(region_start, static_cast<int32_t>(head.size() + archive_marker.size() + 1 + 10));
  char first[7];
  ASSERT_EQ(std::fread(first, 1, 7, own_file), 7u);  // positioned at the region start
  EXPECT_EQ(std::string(first, 7), "ACEDATA");
}

TEST(Archive, NumberPrefixesDoNotMatchEarlier) {
  // Archives 0 to 12 in order: archive 1's text is a prefix of 10, 11 and 12's.
  std::string bytes = filler(300) + header_marker + "--~";
  for (int n = 0; n <= 12; ++n) bytes += archive(n, std::to_string(n) + "-5~", "DATA" + std::to_string(n % 10));
  bytes += filler(10);
  OwnFile f(bytes);
  for (int n : {1, 12, 10, 0}) {
    ASSERT_EQ(installer_locate_archive(n), 1);
    EXPECT_EQ(files_total.load(), n) << n;
    char got[5];
    ASSERT_EQ(archive_region_read(got, 5), 5);
    EXPECT_EQ(std::string(got, 5), "DATA" + std::to_string(n % 10)) << n;
  }
}

TEST(ArchiveDeath, MissingArchiveEndsWithCode2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OwnFile f(filler(300) + header_marker + "--~" + archive(0, "1-4~", "DATA") + "xx");
  EXPECT_EXIT((answer_message_boxes(), installer_locate_archive(1)), ::testing::ExitedWithCode(2),
              "Could not find ACE header in executable.");
}

class Region : public ::testing::Test {
 protected:
  // 50 bytes before the region, then a region of 300 bytes "0123456789..." and 40 after.
  void SetUp() override {
    std::string region;
    for (int i = 0; i < 300; ++i) region += static_cast<char>('0' + i % 10);
    file_ = std::make_unique<OwnFile>(std::string(50, 'x') + region + std::string(40, 'y'));
    region_start = 50;
    region_length = 300;
  }
  std::unique_ptr<OwnFile> file_;
};

TEST_F(Region, OpenReadTellSeekClose) {
  EXPECT_EQ(archive_region_open("ignored", 7), 0);
  EXPECT_EQ(archive_region_tell(0), 0);
  EXPECT_EQ(archive_region_length(), 300);
  char buf[2048];
  ASSERT_EQ(archive_region_read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(archive_region_seek(15, 0), 0);
  EXPECT_EQ(archive_region_tell(0), 15);
  EXPECT_EQ(archive_region_seek(-5, 1), 0);
  EXPECT_EQ(archive_region_tell(0), 10);
  EXPECT_EQ(archive_region_seek(99, 2), 0);  // other origins change nothing
  EXPECT_EQ(archive_region_tell(0), 10);
  EXPECT_EQ(archive_region_seek(-1, 7), 0);
  EXPECT_EQ(archive_region_tell(0), 10);
  ASSERT_EQ(archive_region_read(buf, 1), 1);
  EXPECT_EQ(buf[0], '0');
  EXPECT_EQ(archive_region_close(0), 0);
  EXPECT_EQ(archive_region_tell(0), 0);
  archive_region_seek(40, 0);
  EXPECT_EQ(archive_region_open(nullptr, 0), 0);
  EXPECT_EQ(archive_region_tell(0), 0);
}

TEST_F(Region, ReadsStopAtTheEnd) {
  char buf[2048];
  std::memset(buf, '#', sizeof buf);
  archive_region_seek(200, 0);
  EXPECT_EQ(archive_region_read(buf, 2048), 100);  // 100 bytes remain
  EXPECT_EQ(buf[99], '9');
  EXPECT_EQ(buf[100], '#');  // nothing of the bytes after the region
  EXPECT_EQ(archive_region_read(buf, 2048), 0);
  archive_region_seek(500, 0);  // beyond the end
  EXPECT_EQ(archive_region_read(buf, 10), 0);
  archive_region_seek(0, 0);
  EXPECT_EQ(archive_region_read(buf, 0), 0);
  EXPECT_EQ(archive_region_read(buf, -4), 0);
}

TEST_F(Region, EmptyRegion) {
  region_length = 0;
  archive_region_open(nullptr, 0);
  char buf[16];
  EXPECT_EQ(archive_region_read(buf, 16), 0);
  EXPECT_EQ(archive_region_length(), 0);
}

TEST(RegionError, ReadFailureShowsThroughFerror) {
  // A stream that cannot be read: the short read sets its error indicator.
  std::FILE* write_only = std::tmpfile();
  std::FILE* f = std::freopen(nullptr, "wb", write_only);
  ASSERT_NE(f, nullptr);
  std::FILE* saved = own_file;
  own_file = f;
  region_start = 0;
  region_length = 100;
  std::clearerr(own_file);
  char buf[10];
  EXPECT_EQ(archive_region_read(buf, 10), 0);
  EXPECT_NE(std::ferror(own_file), 0);
  own_file = saved;
  std::fclose(f);
}

}  // namespace
