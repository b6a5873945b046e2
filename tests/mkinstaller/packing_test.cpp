// Packing levels from the command line and the manifest, and an installer
// whose package spans several packing jobs, read back by list, check and
// extract through the file.

#include "tests/mkinstaller/harness.h"

#include <random>

using namespace mktest;

namespace {

// Text-like bytes with repeats near and far.
std::string lines(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += "entry " + std::to_string(rng() % 3000) + (rng() % 2 ? " = value;\n" : " { }\n");
  s.resize(n);
  return s;
}

const char* const manifest_head =
    "application = \"App\"\nversion = \"1.0\"\ntitle = \"Title\"\npath = 'C:\\APP'\n"
    "[[archive]]\nname = \"scripts\"\ndir = \"pages\"\n";

}  // namespace

TEST_F(Mkinstaller, AceLevelsPackSmallerAsTheyRiseAndAllDecode) {
  write_file(dir_ / "in" / "a.txt", lines(400000, 1));
  size_t previous = 0;
  for (int level : {1, 3, 5}) {
    const std::string out = "l" + std::to_string(level) + ".ace";
    const run_result r = mk("ace -o " + out + " --level " + std::to_string(level) + " in");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t size = fs::file_size(dir_ / out);
    if (previous != 0) {
      EXPECT_LE(size, previous) << "level " << level;
    }
    previous = size;
    // The archive goes into an installer as it is and checks sound.
    const run_result b = build(std::string(manifest_head) + "[[archive]]\nname = \"Base\"\nace = \"" + out + "\"\n");
    ASSERT_EQ(b.exit_code, 0) << b.err;
    const run_result c = mk("check out.exe");
    EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
  }
  for (const char* bad : {"0", "6", "x", "33"}) {
    const run_result r = mk(std::string("ace -o bad.ace --level ") + bad + " in");
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_NE(r.err.find("--level"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "bad.ace")) << bad;
  }
}

TEST_F(Mkinstaller, ManifestLevelIsCheckedAndUsed) {
  write_file(dir_ / "big" / "a.txt", lines(300000, 2));
  const std::string base = std::string(manifest_head) + "[[archive]]\nname = \"Base\"\ndir = \"big\"\n";
  ASSERT_EQ(build(base + "level = 1\n").exit_code, 0);
  const auto fast = fs::file_size(dir_ / "out.exe");
  ASSERT_EQ(build(base + "level = 5\n").exit_code, 0);
  EXPECT_LT(fs::file_size(dir_ / "out.exe"), fast);
  EXPECT_EQ(mk("check out.exe").exit_code, 0);

  for (const char* bad : {"level = 0\n", "level = 9\n", "level = \"3\"\n"}) {
    fs::remove(dir_ / "out.exe");
    const run_result r = build(base + bad);
    EXPECT_EQ(r.exit_code, 2) << bad;
    EXPECT_NE(r.err.find("archive[1].level"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
  }
  write_file(dir_ / "ready.ace", "");
  const run_result r = build(std::string(manifest_head) + "[[archive]]\nname = \"X\"\nace = \"ready.ace\"\nlevel = 2\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("'level'"), std::string::npos) << r.err;
}

// A package of several packing jobs (4 MiB each), solid, with an entry that
// does not pay for coding and spans jobs: built, listed, checked and
// extracted byte for byte.
TEST_F(Mkinstaller, PackageOverSeveralJobsRoundTrips) {
  const std::string text = lines(3u << 20, 3);
  std::string noise(2u << 20, '\0');  // across the first cut, at 4 MiB
  std::mt19937 rng(4);
  for (char& c : noise) c = static_cast<char>(rng());
  write_file(dir_ / "big" / "a.txt", text);
  write_file(dir_ / "big" / "b.bin", noise);
  write_file(dir_ / "big" / "c.txt", text.substr(0, 100000));
  const run_result b = build(std::string(manifest_head) + "[[archive]]\nname = \"Base\"\ndir = \"big\"\nsolid = true\nlevel = 1\n");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const run_result l = mk("list out.exe");
  ASSERT_EQ(l.exit_code, 0) << l.err;
  EXPECT_NE(l.out.find("b.bin"), std::string::npos);
  EXPECT_NE(l.out.find("stored"), std::string::npos) << l.out;  // the noise
  const run_result c = mk("check out.exe");
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
  const run_result x = mk("extract out.exe 1 unpacked");
  ASSERT_EQ(x.exit_code, 0) << x.err;
  EXPECT_TRUE(read_file(dir_ / "unpacked" / "a.txt") == text);
  EXPECT_TRUE(read_file(dir_ / "unpacked" / "b.bin") == noise);
  EXPECT_TRUE(read_file(dir_ / "unpacked" / "c.txt") == text.substr(0, 100000));
}
