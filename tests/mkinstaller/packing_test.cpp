// Packing levels from the command line and the manifest, an installer whose
// package spans several packing jobs, read back by list, check and extract
// through the file, and what a package folder may hold.

#include "tests/mkinstaller/harness.h"
#include "tests/support/nonregular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  const run_result r =
      build(std::string(manifest_head) + "[[archive]]\nname = \"X\"\nace = \"ready.ace\"\nlevel = 2\n");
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
  const run_result b =
      build(std::string(manifest_head) + "[[archive]]\nname = \"Base\"\ndir = \"big\"\nsolid = true\nlevel = 1\n");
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

// list, check and extract find every marker in one pass over the file; the
// places must be those of the stub's own search: the first occurrence, one
// that ends at the file's last byte not counted, a marker followed by "12"
// counting for archive 1 as well, and texts across the pass's 1 MiB pieces.
TEST_F(Mkinstaller, MarkersAreFoundWhereTheStubFindsThem) {
  const std::string header = decoded(installer_header_marker_encoded);
  const std::string archive = decoded(installer_archive_marker_encoded);
  std::mt19937 rng(5);
  auto filler = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const size_t piece = 1u << 20;
  const std::vector<Case> cases{
      {"in order", filler(100) + header + "A-1-T-C:\\A-------------2-X-Y~" + archive + "0" + "0-0~" + filler(50) +
                       archive + "1" + "0-0~" + filler(10)},
      {"earlier text and a longer number", filler(10) + archive + "12" + filler(300) + header + "A~" + archive + "0" +
                                               "0-0~" + archive + "1" + "0-0~" + filler(7)},
      {"across the pieces", filler(piece - 3) + header + "A~" + filler(piece - 20) + archive + "0" + "0-0~" +
                                filler(piece + 1) + archive + "1"},  // ends at the last byte: not found
      {"one byte short of the end",
       filler(piece * 2 - 5) + header + "A~" + archive + "0" + "0-0~" + archive + "1" + "x"},
  };
  for (const Case& c : cases) {
    write_file(dir_ / "m.exe", c.bytes);
    std::FILE* f = std::fopen((dir_ / "m.exe").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string expected;
    for (int n = 0; n < 3; ++n) {
      const std::string text = archive + std::to_string(n);
      const int32_t at = installer_search_stream(f, text.data(), static_cast<int>(text.size()));
      if (at < 0) break;
      // The offset list prints: behind the marker text and its prelude.
      std::vector<char> prelude(static_cast<size_t>(installer_prelude_window));
      std::fseek(f, at + static_cast<long>(text.size()), SEEK_SET);
      const size_t got = std::fread(prelude.data(), 1, prelude.size(), f);
      int32_t files = 0, length = 0;
      const long offset = at + static_cast<long>(text.size()) +
                          installer_parse_prelude(prelude.data(), static_cast<int>(got), files, length);
      expected += "archive " + std::to_string(n) + " at " + std::to_string(offset) + "\n";
    }
    std::fclose(f);
    const run_result r = mk("list m.exe");
    std::string got;
    for (size_t at = r.out.find("archive "); at != std::string::npos; at = r.out.find("archive ", at + 1)) {
      int n = 0;
      long offset = 0;
      const size_t line_end = r.out.find('\n', at);
      const size_t place = r.out.find(", at offset ", at);
      if (std::sscanf(r.out.c_str() + at, "archive %d:", &n) != 1 || place > line_end ||
          std::sscanf(r.out.c_str() + place, ", at offset %ld", &offset) != 1)
        continue;
      got += "archive " + std::to_string(n) + " at " + std::to_string(offset) + "\n";
    }
    EXPECT_EQ(got, expected) << c.what << "\n" << r.out << r.err;
  }
}

// A package folder holds files and folders only: a FIFO, socket or device
// in it is an error naming it, and so is a symbolic link unless
// --follow-links packs what it points to. No output file is left.
TEST_F(Mkinstaller, PackageFolderHoldsOnlyFilesAndFolders) {
  const std::string manifest = std::string(manifest_head) + "[[archive]]\nname = \"Base\"\ndir = \"files/base\"\n";
  const fs::path odd = dir_ / "files" / "base" / "odd";
  struct odd_case {
    const char* kind;
    bool (*make)(const fs::path&);
    const char* said;
  };
  const odd_case cases[] = {
      {"FIFO", [](const fs::path& p) { return testsupport::make_fifo(p); }, "is a FIFO"},
      {"socket", [](const fs::path& p) { return testsupport::make_socket(p); }, "is a socket"},
      {"device", [](const fs::path& p) { return testsupport::make_zero_device(p); }, "is a device"},
      {"link", [](const fs::path& p) { return ::symlink("readme.txt", p.c_str()) == 0; },
       "is a symbolic link (give --follow-links"},
  };
  for (const odd_case& c : cases) {
    SCOPED_TRACE(c.kind);
    if (!c.make(odd)) {
      std::printf("skipped the %s: this process cannot make one\n", c.kind);
      continue;
    }
    const run_result r = build(manifest);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("archive[1].dir"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("files/base/odd ") + c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
    if (std::string(c.kind) != "link") fs::remove(odd);
  }

  // Followed: the link packs the file it points to, under its own name.
  const run_result r = mk("build app.toml -o out.exe --follow-links --stub '" + std::string(INSTALL_BINARY) + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const run_result list = mk("list out.exe");
  EXPECT_NE(list.out.find("odd"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("5000"), std::string::npos) << list.out;
  fs::remove(odd);
  ASSERT_EQ(::symlink("nowhere", odd.c_str()), 0);
  EXPECT_EQ(mk("build app.toml -o out2.exe --follow-links --stub '" + std::string(INSTALL_BINARY) + "'").exit_code, 2);
  EXPECT_FALSE(fs::exists(dir_ / "out2.exe"));
}

// A manifest without archives builds a header alone, with a warning that
// the installer cannot start; /VERIFY of it says that it found no archive.
TEST_F(Mkinstaller, HeaderOnlyBuildWarnsAndVerifySaysWhatItFound) {
  const run_result r = build("application = \"App\"\nversion = \"1.0\"\ntitle = \"Title\"\npath = 'C:\\APP'\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("no archives: the installer cannot start"), std::string::npos) << r.err;
  const run_result v = run((dir_ / "out.exe").string(), "/VERIFY", "OS2_MACHINE='" + (dir_ / "machine").string() + "'");
  EXPECT_EQ(v.exit_code, 5);
  EXPECT_EQ(v.out, "damaged: no archives, so no page to start with\n");
  EXPECT_NE(v.err.find("the header names no archive (archive count 0)"), std::string::npos) << v.err;
}
