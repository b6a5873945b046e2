// The resource compiler: every image kind it reads, and errors that name
// the script's line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the resource compiler as a separate process on small scripts and images, and checks its
// exit code and the text it produces. A test first writes its input files into a folder of its
// own, with mono building the image bytes; compile then adds the script, runs the command there
// and returns a run_result. The output is the generated source after exit code 0 and the error
// text otherwise, so the code tells how to read it.
struct run_result {
  int code;
  std::string output;  // standard error, or the generated source
};

class RcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart. Clearing the folder
    // first removes what an earlier process with the same id may have left.
    dir = fs::temp_directory_path() / ("rc_test_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
  void write(const std::string& name, const std::vector<unsigned char>& data) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }

  run_result compile(const std::string& script) {
    write("test.rc", script);
    // Without this, the output of an earlier compile in the same test could pass for the result of
    // this one.
    fs::remove(dir / "out.cpp");
    std::string command = std::string(OS2RC) + " " + (dir / "test.rc").string() + " " + (dir / "out.cpp").string() +
                          " 2>" + (dir / "err.txt").string();
    int status = std::system(command.c_str());
    // The exit status has a meaning only after a normal exit; otherwise -1 stands in, which equals
    // neither the 0 nor the 2 that the tests expect.
    run_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ""};
    std::ifstream in(dir / (r.code == 0 ? "out.cpp" : "err.txt"));
    r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
  }

  fs::path dir;
};

void put16(std::vector<unsigned char>& v, unsigned x) {
  // The low byte goes first, so 14 becomes 0E 00; put32 likewise writes the low half first.
  v.push_back(x & 255);
  v.push_back(x >> 8 & 255);
}
void put32(std::vector<unsigned char>& v, unsigned x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A file header of the given type with a 1.x info header (12 bytes) and a
// 1-bit colour table of black and white, its bits right behind it.
std::vector<unsigned char> mono(const char* type, unsigned width, unsigned height,
                                const std::vector<unsigned char>& rows) {
  std::vector<unsigned char> v{static_cast<unsigned char>(type[0]), static_cast<unsigned char>(type[1])};
  put32(v, 26);
  put16(v, 0);
  put16(v, 0);
  put32(v, 14 + 12 + 6);  // offBits
  put32(v, 12);           // cbFix
  put16(v, width);
  put16(v, height);
  put16(v, 1);
  put16(v, 1);
  // Three bytes per colour, black as entry 0 and white as entry 1, so a set bit in a row means
  // white.
  for (unsigned char c : {0, 0, 0, 255, 255, 255}) v.push_back(c);
  for (unsigned char r : rows) {
    // A row is one byte, enough for eight pixels, and three zeros pad it to the four-byte multiple
    // that bitmap rows need.
    v.push_back(r);
    for (int pad = 0; pad < 3; ++pad) v.push_back(0);
  }
  return v;
}

TEST_F(RcTest, ReadsOldBitmapsAndMonochromePointersWithIdsFromAnInclude) {
  // 2 x 2 bitmap: bottom row white black, top row black white.
  write("a.bmp", mono("BM", 2, 2, {0x80, 0x40}));
  // 2 x 2 pointer: XOR rows then AND rows, bottom first. Bottom row: white,
  // transparent; top row: black, black.
  write("p.ptr", mono("PT", 2, 4, {0x80, 0x00, 0x40, 0x00}));
  write("ids.h", "#define IDB_A 7 /* a bitmap */\n#define IDP_P (8)\n");
  // The script covers both spellings of a file name, bare and quoted, an optional load word, and
  // ids taken from defines with a comment or parentheses. The images are numbered in statement
  // order, hence image0 and image1 below.
  run_result r = compile("// resources\n#include \"ids.h\"\nBITMAP IDB_A PRELOAD a.bmp\nPOINTER IDP_P \"p.ptr\"\n");
  ASSERT_EQ(r.code, 0) << r.output;
  // Rows top first: black, white / white, black, each pixel RGBA.
  EXPECT_NE(r.output.find("0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255,"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("os2_register_resource(RT_BITMAP, 7, 2, 2, image0);"), std::string::npos);
  // In the bottom row the XOR byte 0x80 gives the bits 1 0 and the AND byte 0x40 gives 0 1, so the
  // left pixel is opaque white and the right one has alpha 0. The stored height of 4 counts both
  // masks, so the pointer is registered with height 2.
  EXPECT_NE(r.output.find("0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0,"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("os2_register_resource(RT_POINTER, 8, 2, 2, image1);"), std::string::npos);
}

TEST_F(RcTest, RefusesWhatItCannotCompileNamingTheLine) {
  write("a.bmp", mono("BM", 2, 2, {0x80, 0x40}));
  std::vector<unsigned char> truncated = mono("BM", 2, 2, {0x80, 0x40});
  // The pixel data is two rows of 4 bytes, so taking 5 away leaves 3 of the 8.
  truncated.resize(truncated.size() - 5);  // into the last row
  write("short.bmp", truncated);
  // A pointer stores two masks of equal height one above the other, so a height of 3 cannot be
  // halved.
  write("odd.ptr", mono("PT", 2, 3, {0, 0, 0}));
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"\nICON 1 a.bmp\n", "test.rc:2: unknown statement \"ICON\""},
      {"BITMAP 1 missing.bmp\n", "test.rc:1: cannot open"},
      {"BITMAP NAME a.bmp\n", "test.rc:1: \"NAME\" is not a resource id"},
      {"BITMAP 0 a.bmp\n", "is not a resource id"},
      {"BITMAP 1 a.bmp\nBITMAP 1 a.bmp\n", "test.rc:2: BITMAP 1 is defined twice"},
      {"BITMAP 1 SOMETIMES a.bmp\n", "unknown load option \"SOMETIMES\""},
      {"BITMAP 1\n", "test.rc:1: BITMAP needs an id and a file name"},
      {"BITMAP 1 short.bmp\n", "short.bmp: truncated"},
      {"POINTER 1 odd.ptr\n", "odd.ptr: a pointer's mask is 1 bit deep and of even height"},
      {"/* open\nBITMAP 1 a.bmp\n", "unterminated comment"},
      {"#if 1\n", "test.rc:1: unknown directive \"#if\""},
  };
  for (const auto& c : cases) {
    run_result r = compile(c.script);
    EXPECT_EQ(r.code, 2) << c.script;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.script << " gave: " << r.output;
    // A refused script must leave no output, even when an earlier statement was valid, as in the
    // case that defines BITMAP 1 twice.
    EXPECT_FALSE(fs::exists(dir / "out.cpp")) << c.script;
  }
}

}  // namespace
