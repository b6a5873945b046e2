// Code pages: the machine's texts in OS/2 code pages, UTF-8 for the host.

#include "platform/dos/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct sample {
  unsigned page;
  const char* bytes;  // as an OS/2 editor of that page saves it
  const char* utf8;
};

// Fault class: a byte of 0x80 or above taken as UTF-8, or a page's table
// shifted or taken from another page.
TEST(Codepage, NationalCharactersBothWays) {
  const sample samples[] = {
      {850,
       "M\x9aLL f\x81r Gr\x94\xe1"
       "e",
       "MÜLL für Größe"},
      {437,
       "M\x9aLL f\x81r Gr\x94\xe1"
       "e",
       "MÜLL für Größe"},
      {850, "\x82\x8a\x9b\xb7", "éèøÀ"},
      {437, "\x82\x8a\x9b", "éè¢"},
      {852, "\xa5\x86", "ąć"},
      {866, "\x8f\xe0\xa8\xa2\xa5\xe2", "Привет"},
      {869, "\xa4\xa5", "ΑΒ"},
  };
  for (const sample& s : samples) {
    EXPECT_EQ(codepage::to_utf8(s.bytes, s.page), s.utf8) << s.page;
    std::string back;
    EXPECT_TRUE(codepage::from_utf8(s.utf8, s.page, back)) << s.page;
    EXPECT_EQ(back, s.bytes) << s.page;
  }
}

TEST(Codepage, EveryKnownPageRoundTripsEveryDefinedByte) {
  for (unsigned page : codepage::known_pages) {
    ASSERT_TRUE(codepage::prepare(page)) << page;
    for (int b = 1; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      const std::string utf8 = codepage::to_utf8(one, page);
      ASSERT_TRUE(codepage::is_utf8(utf8)) << page << " byte " << b;
      std::string back;
      if (utf8 == "\xEF\xBF\xBD") continue;  // a byte the page leaves undefined
      EXPECT_TRUE(codepage::from_utf8(utf8, page, back)) << page << " byte " << b;
      EXPECT_EQ(back, one) << page << " byte " << b;
    }
  }
}

TEST(Codepage, WhatThePageCannotHoldIsRefusedAtItsOffset) {
  struct refusal {
    const char* utf8;
    size_t at;
    bool well_formed;
  };
  const refusal refusals[] = {
      {"Preis: 5 €", 9, true},         // no euro sign in 850
      {"ab\xC3", 2, false},            // cut sequence
      {"a\xC0\xAF", 1, false},         // overlong "/"
      {"x\xED\xA0\x80", 1, false},     // a surrogate
      {"\xF4\x90\x80\x80", 0, false},  // past U+10FFFF
  };
  for (const refusal& r : refusals) {
    std::string out;
    size_t bad = 99;
    EXPECT_FALSE(codepage::from_utf8(r.utf8, 850, out, &bad)) << r.utf8;
    EXPECT_EQ(bad, r.at) << r.utf8;
    EXPECT_EQ(codepage::is_utf8(r.utf8), r.well_formed) << r.utf8;
  }
}

TEST(Codepage, CaseFollowsThePageWhereTheUpperCaseExists) {
  struct pair {
    unsigned page;
    unsigned char lower, upper;
  };
  const pair pairs[] = {
      {850, 0x81, 0x9A},  // ü Ü
      {850, 0x82, 0x90},  // é É
      {850, 0x85, 0xB7},  // à À
      {437, 0x85, 0x85},  // à: 437 has no À
      {850, 0xE1, 0xE1},  // ß stays
      {866, 0xA0, 0x80},  // а А
      {850, 'a', 'A'},
  };
  for (const pair& p : pairs) EXPECT_EQ(codepage::upper(p.lower, p.page), p.upper) << p.page << " " << int(p.lower);
  EXPECT_TRUE(codepage::equal_ignoring_case("M\x81LL.TXT", "m\x9all.txt", 850));
  EXPECT_FALSE(codepage::equal_ignoring_case("M\x81LL.TXT", "MULL.TXT", 850));
}

TEST(Codepage, TheMachineSettingNamesAKnownPage) {
  const unsigned before = codepage::machine_page();
  setenv("OS2_CODEPAGE", "437", 1);
  EXPECT_TRUE(codepage::read_setting());
  EXPECT_EQ(codepage::machine_page(), 437u);
  setenv("OS2_CODEPAGE", "1252", 1);
  EXPECT_FALSE(codepage::read_setting());
  EXPECT_EQ(codepage::machine_page(), codepage::default_page);
  unsetenv("OS2_CODEPAGE");
  EXPECT_TRUE(codepage::read_setting());
  EXPECT_EQ(codepage::machine_page(), 850u);
  EXPECT_EQ(before, 850u);
}

}  // namespace

// ---------------------------------------------------------------------------
// File names: code-page bytes in the machine, UTF-8 names on the host
// ---------------------------------------------------------------------------

#include "helpers.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using cptest::read_file;
using cptest::write_file;

std::vector<std::string> listing(const char* os2_dir) {
  std::vector<std::string> names;
  crt::DIR* d = crt::opendir(os2_dir);
  if (d == nullptr) return names;
  while (crt::dirent* e = crt::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  crt::closedir(d);
  return names;
}

class CodepageNames : public cptest::machine_test {};

// Fault classes: code-page bytes written to the host as they are (not
// UTF-8), national letters matched case-sensitively, host names listed in
// UTF-8, an unconvertible host name reachable under a mangled name.
TEST_F(CodepageNames, NationalNamesAreUtf8OnTheHostAndOneNameInEitherCase) {
  ASSERT_TRUE(write_file("C:\\M\x9aLL.TXT", "m"));  // MÜLL.TXT in 850
  const std::filesystem::path c = std::filesystem::path(host("C:\\"));
  EXPECT_TRUE(std::filesystem::exists(c / "MÜLL.TXT"));
  EXPECT_EQ(read_file("C:\\m\x81ll.txt"), "m");  // müll.txt
  ASSERT_TRUE(write_file("C:\\m\x81ll.txt", "n"));
  EXPECT_EQ(listing("C:\\"), (std::vector<std::string>{"CONFIG.SYS", "M\x9aLL.TXT", "OS2"}));

  std::ofstream(c / "Größe.txt") << "g";  // made on the host
  std::ofstream(c / "€uro.txt") << "e";   // no euro sign in 850
  EXPECT_EQ(read_file("C:\\GR\x99\xe1"
                      "E.TXT"),
            "g");
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> names = listing("C:\\");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("uro.txt\" has no name in code page 850"), std::string::npos);
  EXPECT_NE(std::find(names.begin(), names.end(),
                      "Gr\x94\xe1"
                      "e.txt"),
            names.end());
  for (const std::string& n : names) EXPECT_EQ(n.find("uro"), std::string::npos) << n;

  // A host name that is not UTF-8 (a machine of an older version) is read
  // as the OS/2 bytes it holds.
  std::ofstream(c /
                "\x8e"
                "BER.TXT")
      << "u";  // ÄBER.TXT in 850, raw
  EXPECT_EQ(read_file("C:\\\x84"
                      "ber.txt"),
            "u");  // äber.txt

  char full[CCHMAXPATH];
  EXPECT_EQ(DosQueryPathInfo("c:\\m\x81ll.txt", FIL_QUERYFULLNAME, full, sizeof full), NO_ERROR);
  EXPECT_STREQ(full, "C:\\M\x9aLL.TXT");
}

TEST_F(CodepageNames, FoldersWithNationalNamesAreWalkedAndCached) {
  ASSERT_EQ(crt::mkdir("D:\\\x9a"
                       "BER"),
            0);  // ÜBER
  ASSERT_TRUE(
      write_file("D:\\\x81"
                 "ber\\f\x81r.txt",
                 "x"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(host("D:\\")) / "ÜBER" / "für.txt"));
  EXPECT_EQ(read_file("D:\\\x9a"
                      "BER\\F\x9aR.TXT"),
            "x");
  EXPECT_EQ(listing("D:\\\x81"
                    "ber"),
            (std::vector<std::string>{"f\x81r.txt"}));
  ASSERT_EQ(DosMove("D:\\\x9a"
                    "BER\\F\x9aR.TXT",
                    "D:\\\x9a"
                    "BER\\Gr\x94\xe1"
                    "e.txt"),
            NO_ERROR);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(host("D:\\")) / "ÜBER" / "Größe.txt"));
}

}  // namespace
