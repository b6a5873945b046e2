// The packaging tool, run as a program: build, list, refusals; the result is
// read back with the stub's payload reader and started with the real stub.

#include "tests/mkinstaller/harness.h"

#include <regex>

#include "tools/acepack/acepack.h"

namespace {

using namespace mktest;

// Drives mkinstaller through its command line in a fresh temporary folder and judges it by exit
// code, messages and the files it leaves. A test writes its inputs, calls build() or mk(), then
// looks at out.exe by listing it, parsing its bytes in this process, or running it headless and
// reading the transcript. Refusals are expected to give exit code 2, and several tests also check
// that no output appeared. three_archives names a ready extras.ace, so a test must make that file
// with the ace command first; top-level fields must go in front of it, since TOML would count
// later keys to the last [[archive]] table.
const char* three_archives = R"(
[[archive]]
name = "scripts"
dir  = "pages"
[[archive]]
name  = "Base"
dir   = "files/base"
solid = true
[[archive]]
name = "Extras"
ace  = "extras.ace"
)";

// Gives the whole header verbatim and checks that list splits it into numbered fields, then that
// the stub agrees on the file counts and can run the result.
TEST_F(Mkinstaller, BuildAndListTheExampleHeader) {
  ASSERT_EQ(mk("ace -o extras.ace files/extras").exit_code, 0);
  // Fields are parted by "-" and the header ends at "~". The eight dashes after C:\APP enclose
  // seven empty fields, 4 to 10, so the three "no" values land on 11 to 13 and the count 3 on 14.
  // One dash more or less would shift all the fields that follow.
  run_result b = build(std::string("header = 'App-1.0-My Title-C:\\APP--------no-no-no-3-scripts-Base-Extras~'\n") +
                       three_archives);
  ASSERT_EQ(b.exit_code, 0) << b.err;

  run_result l = mk("list out.exe");
  ASSERT_EQ(l.exit_code, 0) << l.err;
  const std::string& o = l.out;
  // The pattern has to cover a whole line of the output, from its start or a newline to the next
  // newline or the end. Text left over on either side makes the match fail, and "." does not cross
  // a newline.
  auto has_line = [&](const std::string& pattern) {
    return std::regex_search(o, std::regex("(^|\n)" + pattern + "(\n|$)"));
  };
  EXPECT_TRUE(has_line(R"( +0 application +App)")) << o;
  EXPECT_TRUE(has_line(R"( +1 version +1\.0)")) << o;
  EXPECT_TRUE(has_line(R"( +2 title +My Title)")) << o;
  EXPECT_TRUE(has_line(R"( +3 path +C:\\APP)")) << o;
  // After the field's name only spaces may follow up to the end of the line, so a value in one of
  // these fields would fail the match.
  for (const char* empty :
       {"4 folders", "5 programs", "6 shadows", "7 objects", "8 config_variables", "9 config_paths", "10 config_lines"})
    EXPECT_TRUE(has_line(std::string(" +") + empty + " *")) << empty << "\n" << o;
  EXPECT_TRUE(has_line(R"( +11 icons_preset +no)")) << o;
  EXPECT_TRUE(has_line(R"( +12 config_preset +no)")) << o;
  EXPECT_TRUE(has_line(R"( +13 overwrite_preset +no)")) << o;
  EXPECT_TRUE(has_line(R"( +14 archive_count +3)")) << o;
  EXPECT_TRUE(has_line(R"( +15 package 0 +scripts)")) << o;
  EXPECT_TRUE(has_line(R"( +16 package 1 +Base)")) << o;
  EXPECT_TRUE(has_line(R"( +17 package 2 +Extras)")) << o;
  // Folders are no files: counted as the stub's /LIST counts them.
  EXPECT_TRUE(has_line(R"(archive 0: files 2, folders 0, length \d+, at offset \d+)")) << o;
  EXPECT_TRUE(has_line(R"(archive 1: files 2, folders 1, length \d+, at offset \d+)"))
      << o;  // bin\tool.exe, readme.txt
  EXPECT_TRUE(has_line(R"(archive 2: files 1, folders 0, length \d+, at offset \d+)")) << o;
  // 30 is the size of page1.cmd as SetUp writes it: 12 characters of comment and 14 of call, each
  // with a two-byte line end. The packed size and method are left open, as this archive sets
  // neither.
  EXPECT_TRUE(has_line(R"(  page1\.cmd +original +30 +packed +\d+ +\w+ +crc [0-9A-F]{8})")) << o;
  EXPECT_TRUE(has_line(R"(  bin\\tool\.exe +original +7 .*)")) << o;
  EXPECT_TRUE(has_line(R"(  readme\.txt +original +5000 .*)")) << o;

  // The stub's /LIST counts the same files.
  const run_result stub_list =
      run((dir_ / "out.exe").string(), "/LIST", "OS2_MACHINE='" + (dir_ / "machine").string() + "'");
  EXPECT_NE(stub_list.out.find("archive 0: pages, 2 files,"), std::string::npos) << stub_list.out;
  EXPECT_NE(stub_list.out.find("package 1: Base, 2 files,"), std::string::npos) << stub_list.out;
  EXPECT_NE(stub_list.out.find("package 2: Extras, 1 files,"), std::string::npos) << stub_list.out;

  // The real stub starts up from the result and runs page1.cmd, which ends it.
  run_result s = start_installer(dir_ / "out.exe");
  // Exit code 0 comes from the page's inst_exit; a run that sat idle would be ended with 125
  // instead.
  EXPECT_EQ(s.exit_code, 0) << transcript();
  EXPECT_NE(transcript().find("exit 0"), std::string::npos) << transcript();
}

// Reads the payload back as the stub does: the header by its marker, every
// archive by marker and number, and compares the bytes.
TEST_F(Mkinstaller, PayloadReadsBackWithTheStubsReader) {
  ASSERT_EQ(mk("ace -o extras.ace files/extras").exit_code, 0);
  // Here the header is put together from single fields instead of given verbatim. The path is in
  // single quotes, where TOML takes backslashes as they are. Fields left out, such as programs,
  // must read back as empty.
  run_result b = build(R"(
application = "Tool"
version = "2.5"
title = "Tool Setup"
path = 'C:\TOOLS\TOOL'
folders = '1,Tool,<WP_DESKTOP>,'
config_lines = '1,SET TOOL=%INSTALLPATH%'
overwrite_preset = "NO"
)" + std::string(three_archives));
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const std::string image = read_file(dir_ / "out.exe");
  const std::string stub = read_file(INSTALL_BINARY);
  // The stub goes in unchanged as the first part of the image, so offsets behind it can be
  // reckoned from stub.size().
  ASSERT_EQ(image.compare(0, stub.size(), stub), 0);

  std::FILE* f = std::fopen((dir_ / "out.exe").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const std::string hm = decoded(installer_header_marker_encoded);
  // The header marker must start on the first byte behind the stub. Both markers are kept encoded
  // and are decoded here just for the search.
  EXPECT_EQ(installer_search_stream(f, hm.data(), static_cast<int>(hm.size())), static_cast<int32_t>(stub.size()));
  installer_header_record h;
  // The header text begins right behind the marker. The window may reach past the header into the
  // archives, and substr cuts it short if the image ends first.
  const std::string body = image.substr(stub.size() + hm.size(), installer_header_window);
  // This must hold before the fields are looked at: package_names[2] below relies on a header that
  // parsed and carries three names.
  ASSERT_EQ(installer_parse_header(body.data(), static_cast<int>(body.size()), h), 1);
  EXPECT_EQ(h.application, "Tool");
  EXPECT_EQ(h.default_path, "C:\\TOOLS\\TOOL");
  EXPECT_EQ(h.folders, "1,Tool,<WP_DESKTOP>,");
  EXPECT_EQ(h.config_lines, "1,SET TOOL=%INSTALLPATH%");
  EXPECT_EQ(h.programs, "");
  EXPECT_EQ(h.overwrite_preset, "NO");
  EXPECT_EQ(h.archive_count, 3);
  EXPECT_EQ(h.package_names[2], "Extras");

  const std::string am = decoded(installer_archive_marker_encoded);
  int32_t previous = 0;
  for (int n = 0; n < 3; ++n) {
    const std::string text = am + std::to_string(n);
    const int32_t at = installer_search_stream(f, text.data(), static_cast<int>(text.size()));
    // Archives must lie in the order of their numbers, each marker behind the one before it.
    ASSERT_GT(at, previous) << n;
    previous = at;
    const std::string prelude = image.substr(at + text.size(), installer_prelude_window);
    int32_t files = 0, length = 0;
    // The return value is the length of the prelude. An archive is thus laid out as marker and
    // number, prelude, then `length` bytes of ACE data, which is how `region` is cut out below.
    const int data = installer_parse_prelude(prelude.data(), static_cast<int>(prelude.size()), files, length);
    ASSERT_GT(data, 0);
    const std::string region = image.substr(at + text.size() + data, length);
    // substr stops at the end of the image, so a length that reaches beyond it would show up here
    // as a shorter region.
    EXPECT_EQ(region.size(), static_cast<size_t>(length));
    EXPECT_EQ(region.compare(7, 7, "**ACE**"), 0) << n;  // a main header starts the region
    if (n == 2) {
      EXPECT_EQ(region, read_file(dir_ / "extras.ace"));  // a ready archive goes in unchanged
      // The last archive must end exactly where the image ends; nothing may trail it.
      EXPECT_EQ(at + text.size() + data + length, image.size());
    }
  }
  std::fclose(f);
}

// Checks an intact installer with a solid archive first, then builds anew with the base files
// stored, so that a byte of their text can be found and changed in the image.
TEST_F(Mkinstaller, CheckDecodesEveryEntry) {
  ASSERT_EQ(mk("ace -o extras.ace files/extras").exit_code, 0);
  ASSERT_EQ(build(std::string("title = \"T\"\n") + three_archives).exit_code, 0);
  run_result good = mk("check out.exe");
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_NE(good.out.find("all archives sound"), std::string::npos) << good.out;

  // Stored data holds the text as is: one changed byte of readme.txt is a CRC error.
  ASSERT_EQ(build(R"(
[[archive]]
name = "scripts"
dir  = "pages"
[[archive]]
name   = "Base"
dir    = "files/base"
method = "store"
)")
                .exit_code,
            0);
  std::string image = read_file(dir_ / "out.exe");
  // The search starts behind the stub so that nothing in the stub itself can match. The run of 100
  // lies within the 5000 bytes of readme.txt, so text + 50 is data and no header byte.
  const size_t text = image.find(std::string(100, 'r'), read_file(INSTALL_BINARY).size());
  ASSERT_NE(text, std::string::npos);
  // The changed byte keeps the length, so offsets and sizes still fit and just the entry's CRC can
  // tell the difference.
  image[text + 50] = 'R';
  write_file(dir_ / "bad.exe", image);
  run_result bad = mk("check bad.exe");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("archive 1: readme.txt: CRC error"), std::string::npos) << bad.err;
}

TEST_F(Mkinstaller, PathsAreRelativeToTheManifest) {
  write_file(dir_ / "sub" / "pages" / "page1.cmd", "say 1");
  write_file(dir_ / "sub" / "app.toml", "title = \"T\"\n[[archive]]\nname = \"scripts\"\ndir = \"pages\"\n");
  // mk() runs in dir_, and out.exe is listed from there below: the -o path goes by the working
  // folder, not by the manifest's folder.
  run_result b = mk("build sub/app.toml -o out.exe --stub '" + std::string(INSTALL_BINARY) + "'");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  run_result l = mk("list out.exe");
  EXPECT_NE(l.out.find("page1.cmd"), std::string::npos) << l.out;
}

// Both members are bare pointers. Where a manifest comes from a std::string through c_str(), that
// string must outlive the table and stay unchanged.
struct refusal {
  const char* manifest;
  const char* names;  // text the message must hold
};

// Each manifest has one reason to be refused. The message must name it, and an output from before
// must survive.
TEST_F(Mkinstaller, RefusesWhatTheHeaderCannotCarry) {
  std::string many;
  // i runs from 0 to 20 and gives 21 archives, one more than the 20 the message must name as the
  // limit.
  for (int i = 0; i < 21; ++i) many += "[[archive]]\nname = \"P" + std::to_string(i) + "\"\ndir = \"pages\"\n";
  // 33000 characters in one field exceed the 32384 that the message must name, whatever else the
  // header holds.
  const std::string huge = "folders = '" + std::string(33000, 'f') + "'\n[[archive]]\nname = \"s\"\ndir = \"pages\"\n";
  // The groups are separators inside a field, too many archives or too long a header, misspelt or
  // unknown names, wrong types, archive tables with too little or too much, bad sources, a
  // verbatim header mixed with fields, and broken TOML. The 'colour' text ends in a newline to
  // show that no suggestion follows when no known name is near.
  const refusal cases[] = {
      {"version = \"1-0\"\n", "'version'"},
      {"title = \"Setup ~ Tool\"\n", "'title'"},
      {"programs = '1,A-B'\n", "'programs'"},
      {"[[archive]]\nname = \"scripts\"\ndir = \"pages\"\n[[archive]]\nname = \"Base-Pack\"\ndir = \"pages\"\n",
       "'archive[1].name'"},
      {many.c_str(), "20"},
      {huge.c_str(), "32384"},
      {"titel = \"T\"\n", "unknown field 'titel' (did you mean 'title'?)"},
      {"verison = \"1.0\"\n", "unknown field 'verison' (did you mean 'version'?)"},
      {"[[archive]]\nname = \"s\"\ndri = \"pages\"\n",
       "unknown field 'archive[0].dri' (did you mean 'archive[0].dir'?)"},
      {"colour = \"red\"\n", "unknown field 'colour'\n"},
      {"archive_count = \"3\"\n", "'archive_count'"},
      {"title = 5\n", "'title'"},
      {"[[archive]]\nname = \"s\"\n", "archive[0]"},
      {"[[archive]]\nname = \"s\"\ndir = \"pages\"\nace = \"x.ace\"\n", "archive[0]"},
      {"[[archive]]\nname = \"s\"\ndir = \"pages\"\n[[archive]]\ndir = \"pages\"\n", "'archive[1].name'"},
      {"[[archive]]\nname = \"s\"\ndir = \"nowhere\"\n", "'archive[0].dir'"},
      {"[[archive]]\nname = \"s\"\nace = \"pages/page1.cmd\"\n", "'archive[0].ace'"},
      {"[[archive]]\nname = \"s\"\ndir = \"pages\"\nmethod = \"zip\"\n", "'archive[0].method'"},
      {"header = 'a-b~'\ntitle = \"T\"\n", "'header'"},
      {"title = \"unterminated\n", "app.toml:1"},
  };
  for (const refusal& c : cases) {
    // Written anew for each case, so a refusal that truncated or replaced the output would be seen
    // at once.
    write_file(dir_ / "out.exe", "previous");
    run_result b = build(c.manifest);
    EXPECT_EQ(b.exit_code, 2) << c.manifest;
    EXPECT_NE(b.err.find(c.names), std::string::npos) << c.manifest << "\n" << b.err;
    EXPECT_EQ(read_file(dir_ / "out.exe"), "previous") << c.manifest;  // an old output stays as it was
  }
  // Nothing half-written remains beside the output.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".out.exe"), std::string::npos) << entry.path();
}

TEST_F(Mkinstaller, RefusesAStubThatHoldsTheMarker) {
  // With the plain marker inside the stub, a search from the front would stop there, ahead of the
  // real header.
  write_file(dir_ / "bad-stub", "MZ" + decoded(installer_header_marker_encoded) + "junk");
  write_file(dir_ / "app.toml", "title = \"T\"\n[[archive]]\nname = \"s\"\ndir = \"pages\"\n");
  run_result b = mk("build app.toml -o out.exe --stub bad-stub");
  EXPECT_EQ(b.exit_code, 2);
  EXPECT_NE(b.err.find("stub"), std::string::npos) << b.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

TEST_F(Mkinstaller, RefusesAHeaderThatHidesAnArchiveMarker) {
  const std::string am = decoded(installer_archive_marker_encoded);
  // The objects field holds the text that announces archive 0. As the header lies before the
  // archives, a search for archive 0 would meet this text first.
  run_result b = build("objects = '" + am + "0'\n[[archive]]\nname = \"s\"\ndir = \"pages\"\n");
  EXPECT_EQ(b.exit_code, 2);
  EXPECT_NE(b.err.find("archive 0"), std::string::npos) << b.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

TEST_F(Mkinstaller, VerbatimHeaderWithoutTerminatorIsKeptForTests) {
  // An odd header goes in as given, and list says why the stub would stop.
  run_result b = build("header = 'App-1.0-" + std::string(33000, 'x') + "'\n");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  run_result l = mk("list out.exe");
  // build takes the header, but list refuses it: without "~" it has no end. Code 3 is also the
  // exit code the stub gives for the same header in the next test.
  EXPECT_EQ(l.exit_code, 2);
  EXPECT_NE(l.err.find("code 3"), std::string::npos) << l.err;
}

// The stub's start-up failures: its message box (pressed at once by the
// simulated user, as it offers only OK), then its exit code.
TEST_F(Mkinstaller, StubStartupFailuresShowTheirMessageAndEnd) {
  struct failure {
    const char* what;
    std::string header;  // verbatim header of the installer; none: the bare stub
    const char* message;
    int exit_code;
  };
  // The cases fail at different stages: a header is found but does not end, a header is complete
  // but no archive follows, and no header is found at all.
  const failure cases[] = {
      {"header without \"~\"", "App-1.0-" + std::string(33000, 'x'), "Could not load all required variables!", 3},
      {"no archive 0", "App-1.0-T~", "Could not find ACE header in executable.", 2},
      {"bare stub", "", "Could not find Selfinstaller header in executable.", 2},
  };
  for (const failure& c : cases) {
    fs::path program = INSTALL_BINARY;
    // An empty header means that nothing is built and the stub runs as it is, without a payload.
    if (!c.header.empty()) {
      ASSERT_EQ(build("header = '" + c.header + "'\n").exit_code, 0) << c.what;
      program = dir_ / "out.exe";
    }
    run_result s = start_installer(program);
    const std::string t = transcript();
    EXPECT_EQ(s.exit_code, c.exit_code) << c.what << "\n" << t;
    // Each search starts where the one before it matched, so the box, the press and the exit must
    // come in this order. If one is not found, npos is passed on and the later searches fail too.
    const size_t shown = t.find(std::string("\"") + c.message + "\" buttons OK");
    const size_t pressed = t.find("pressed \"OK\"", shown);
    const size_t ended = t.find("exit " + std::to_string(c.exit_code), pressed);
    EXPECT_NE(shown, std::string::npos) << c.what << "\n" << t;
    EXPECT_NE(pressed, std::string::npos) << c.what << "\n" << t;
    EXPECT_NE(ended, std::string::npos) << c.what << "\n" << t;
  }
}

TEST_F(Mkinstaller, AceCommand) {
  // Files by their own name, folders by their contents: both go into one archive.
  ASSERT_EQ(mk("ace -o both.ace --store pages/page1.cmd files/extras").exit_code, 0);
  ASSERT_EQ(build("[[archive]]\nname = \"s\"\nace = \"both.ace\"\n").exit_code, 0);
  run_result l = mk("list out.exe");
  EXPECT_NE(l.out.find("archive 0: files 2,"), std::string::npos) << l.out;
  // A stored entry takes as many bytes as its original, hence 30 for both sizes.
  EXPECT_TRUE(std::regex_search(l.out, std::regex(R"(  page1\.cmd +original +30 +packed +30 +stored)"))) << l.out;
  EXPECT_NE(l.out.find("  extra.dat "), std::string::npos) << l.out;

  // Two entries of one name (without regard to case), or a missing input: refused, nothing written.
  write_file(dir_ / "other" / "PAGE1.CMD", "x");
  // Folder contents are named without the folder, so pages/page1.cmd and other/PAGE1.CMD meet as
  // the same name once case is ignored.
  run_result twice = mk("ace -o dup.ace pages other");
  EXPECT_EQ(twice.exit_code, 2);
  EXPECT_NE(twice.err.find("PAGE1.CMD' occurs twice"), std::string::npos) << twice.err;
  EXPECT_EQ(mk("ace -o gone.ace nowhere").exit_code, 2);
  EXPECT_FALSE(fs::exists(dir_ / "dup.ace"));
  EXPECT_FALSE(fs::exists(dir_ / "gone.ace"));
}

// A page that hands the desktop and other windows of no thread to the
// window operations: each fails quietly and the installer goes on.
TEST_F(Mkinstaller, PageScriptsCannotCrashTheStubWithSystemWindows) {
  // Replaces the page from SetUp. inst_exit stands last, so the installer has to get past the
  // window calls to end with 0; a hang would end with 125.
  write_file(dir_ / "pages" / "page1.cmd",
             "/* system windows */\r\n"
             "do h = 0 to 2\r\n  call zt_window_enable h\r\n  call zt_window_disable h\r\n"
             "  call zt_window_hide h\r\n  call zt_window_set_text h, 'x'\r\n  call zt_window_destroy h\r\nend\r\n"
             "call zt_window_enable HWND_DESKTOP\r\ncall zt_window_disable 2147483649\r\n"
             "call zt_window_enable 2147483650\r\ncall zt_window_disable 1576828941\r\n"
             "call inst_exit\r\n");
  ASSERT_EQ(build("[[archive]]\nname = \"s\"\ndir = \"pages\"\n").exit_code, 0);
  run_result s = start_installer(dir_ / "out.exe");
  EXPECT_EQ(s.exit_code, 0) << transcript() << s.err;
}

// A machine whose CONFIG.SYS an interrupted edit left missing: the stub puts
// it back from CONFIG.NST at start-up and says so, then runs its pages.
TEST_F(Mkinstaller, StubPutsBackAMissingConfigSys) {
  ASSERT_EQ(build("[[archive]]\nname = \"s\"\ndir = \"pages\"\n").exit_code, 0);
  // SetUp makes no CONFIG.SYS, so it is missing from the start. The two files differ in text so
  // that the last check can tell which one was used: CONFIG.NST, not CONFIG.$$$.
  write_file(dir_ / "machine" / "C" / "CONFIG.NST", "REM previous\r\n");
  write_file(dir_ / "machine" / "C" / "CONFIG.$$$", "REM new\r\n");
  run_result s = start_installer(dir_ / "out.exe");
  const std::string t = transcript();
  EXPECT_EQ(s.exit_code, 0) << t;
  EXPECT_NE(t.find("\"C:\\CONFIG.SYS was missing and has been restored from C:\\CONFIG.NST.\" buttons OK"),
            std::string::npos)
      << t;
  EXPECT_EQ(read_file(dir_ / "machine" / "C" / "CONFIG.SYS"), "REM previous\r\n");
}

// A ready archive of one LZ77 entry whose header claims `original` bytes
// (the header CRC made good again).
std::string lz77_archive_claiming(uint32_t original) {
  std::vector<acepack::pack_input> inputs(1);
  inputs[0].name = "huge.dat";
  std::vector<uint8_t> data;
  uint32_t files = 0;
  std::string error;
  // 4000 equal bytes compress well, so the packer is expected to choose LZ77; the method byte is
  // checked below. An empty result stands for failure, and the caller must test for it.
  if (!acepack::pack_memory(inputs, {std::vector<uint8_t>(4000, 'a')}, acepack::pack_options{}, data, files, error))
    return {};
  const std::string name = inputs[0].name;
  constexpr long name_at = 35, original_at = 11, method_at = 27;  // in the file header
  auto at = std::search(data.begin(), data.end(), name.begin(), name.end());
  // The header's start is reckoned back from the name, so at least 35 bytes must lie before it.
  if (at == data.end() || at - data.begin() < name_at) return {};
  uint8_t* header = &*at - name_at;
  if (header[method_at] != 1) return {};  // LZ77
  // The size is stored low byte first: 0x80000000 becomes 00 00 00 80 at offsets 11 to 14. The
  // packed data stays as it was and still holds 4000 bytes.
  for (int i = 0; i < 4; ++i) header[original_at + i] = static_cast<uint8_t>(original >> (8 * i));
  const size_t size = header[2] | static_cast<size_t>(header[3]) << 8;
  // Must come after the size is changed. The CRC covers the `size` bytes from offset 4 on, not
  // itself or the size field, and the header keeps its low 16 bits.
  const uint32_t crc = acepack::crc32(0xFFFFFFFFu, header + 4, size);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
  return std::string(data.begin(), data.end());
}

TEST_F(Mkinstaller, RefusesCompressedEntriesOfTwoGibibytesOrMore) {
  // A sparse file in a folder is refused before anything is packed.
  fs::create_directories(dir_ / "big");
  { std::ofstream(dir_ / "big" / "HUGE.DAT"); }
  // 2147483648 bytes, the smallest size that is refused. The shift is done in 64 bits because it
  // would overflow an int.
  fs::resize_file(dir_ / "big" / "HUGE.DAT", uint64_t(1) << 31);
  run_result b = build("[[archive]]\nname = \"s\"\ndir = \"pages\"\n[[archive]]\nname = \"B\"\ndir = \"big\"\n");
  EXPECT_EQ(b.exit_code, 2);
  EXPECT_NE(b.err.find("field 'archive[1].dir': entry 'HUGE.DAT' is 2147483648 bytes"), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("less than 2 GiB (2147483648 bytes)"), std::string::npos) << b.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));

  // A ready archive: one byte below the limit passes, the limit is refused.
  const std::pair<uint32_t, int> cases[] = {{0x7FFFFFFFu, 0}, {0x80000000u, 2}, {0xFFFFFFFFu, 2}};
  // The entry really unpacks to 4000 bytes, yet the claim of 0x7FFFFFFF is accepted: build judges
  // a ready archive by the size in its header.
  for (const auto& [original, code] : cases) {
    const std::string ace = lz77_archive_claiming(original);
    ASSERT_FALSE(ace.empty());
    write_file(dir_ / "huge.ace", ace);
    // The first case leaves an out.exe behind. Without this the check that a refused build writes
    // none would see the old file.
    fs::remove(dir_ / "out.exe");
    run_result r = build("[[archive]]\nname = \"s\"\ndir = \"pages\"\n[[archive]]\nname = \"B\"\nace = \"huge.ace\"\n");
    EXPECT_EQ(r.exit_code, code) << original << "\n" << r.err;
    EXPECT_EQ(fs::exists(dir_ / "out.exe"), code == 0) << original;
    if (code != 0) {
      EXPECT_NE(r.err.find("field 'archive[1].ace': entry 'huge.dat' is " + std::to_string(original) + " bytes"),
                std::string::npos)
          << r.err;
    }
  }
}

// The bare stub carries no payload, so list must refuse it. A missing file, an unknown command and
// a missing option also end with 2.
TEST_F(Mkinstaller, ListRefusesWhatIsNoInstaller) {
  run_result l = mk("list '" + std::string(INSTALL_BINARY) + "'");
  EXPECT_EQ(l.exit_code, 2);
  EXPECT_NE(l.err.find("no installer header"), std::string::npos) << l.err;
  EXPECT_EQ(mk("list missing.exe").exit_code, 2);
  EXPECT_EQ(mk("frobnicate").exit_code, 2);
  EXPECT_EQ(mk("build app.toml").exit_code, 2);  // no -o
}

}  // namespace
