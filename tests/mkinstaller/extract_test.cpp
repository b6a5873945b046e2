// mkinstaller extract: an archive of a built installer written to a host
// folder and compared with what went in; names that would leave the folder,
// links planted in it, a CRC error and bad archive numbers. Also the refusal
// of a solid archive 0, whose members the stub reads one at a time.

#include "tests/mkinstaller/harness.h"
#include "tools/acepack/acepack.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace {

using namespace mktest;

// Local calendar time, as the archive's DOS time stamps are.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

void set_mtime(const fs::path& path, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::time_t mtime(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

class MkinstallerExtract : public Mkinstaller {
 protected:
  // Archive 0 the pages, archive 1 the base files packed as given.
  run_result build_base(const std::string& options) {
    return build(
        "title = \"T\"\n[[archive]]\nname = \"scripts\"\ndir = \"pages\"\n"
        "[[archive]]\nname = \"Base\"\ndir = \"files/base\"\n" +
        options);
  }
  run_result extract(const std::string& archive, const std::string& folder = "x") {
    return mk("extract out.exe " + archive + " '" + folder + "'");
  }
};

TEST_F(MkinstallerExtract, WritesFilesFoldersAndTimeStamps) {
  const fs::path base = dir_ / "files" / "base";
  const std::time_t readme_time = local_time(2001, 2, 3, 4, 5, 6);
  const std::time_t tool_time = local_time(1999, 12, 31, 23, 59, 58);
  const std::time_t bin_time = local_time(2010, 7, 8, 9, 10, 12);
  set_mtime(base / "readme.txt", readme_time);
  set_mtime(base / "bin" / "tool.exe", tool_time);
  set_mtime(base / "bin", bin_time);

  for (const char* options : {"solid = true\n", "method = \"store\"\n", ""}) {
    fs::remove_all(dir_ / "x");
    ASSERT_EQ(build_base(options).exit_code, 0) << options;
    run_result e = extract("1", "x/inner");  // the folder is made, with its parents
    ASSERT_EQ(e.exit_code, 0) << options << e.err;
    EXPECT_NE(e.out.find("archive 1: 3 of 3 entries written"), std::string::npos) << e.out;
    const fs::path x = dir_ / "x" / "inner";
    EXPECT_EQ(read_file(x / "readme.txt"), read_file(base / "readme.txt")) << options;
    EXPECT_EQ(read_file(x / "bin" / "tool.exe"), "MZ tool") << options;
    EXPECT_TRUE(fs::is_directory(x / "bin"));
    EXPECT_EQ(mtime(x / "readme.txt"), readme_time) << options;
    EXPECT_EQ(mtime(x / "bin" / "tool.exe"), tool_time) << options;
    EXPECT_EQ(mtime(x / "bin"), bin_time) << options;  // kept although tool.exe was written into it later
  }

  // Archive 0 as well; an existing folder with other files is written into.
  write_file(dir_ / "x" / "inner" / "other.txt", "other");
  ASSERT_EQ(extract("0", "x/inner").exit_code, 0);
  EXPECT_EQ(read_file(dir_ / "x" / "inner" / "page1.cmd"), read_file(dir_ / "pages" / "page1.cmd"));
  EXPECT_EQ(read_file(dir_ / "x" / "inner" / "other.txt"), "other");
}

// An archive whose last entry carries a name acepack would never write:
// packed under a stand-in name of the same length, then renamed in place
// and its header CRC made good again. Four entries: the prelude "4-..."
// behind archive n's marker must not read as the marker of archive n·10 + k.
std::vector<uint8_t> archive_with_name(const std::string& name) {
  const std::string stand_in(name.size(), 'Q');
  std::vector<acepack::pack_input> inputs(4);
  inputs[0].name = "fine1.txt";
  inputs[1].name = "fine2.txt";
  inputs[2].name = "fine3.txt";
  inputs[3].name = stand_in;
  std::vector<uint8_t> data;
  uint32_t files = 0;
  std::string error;
  acepack::pack_options options;
  options.store = true;
  if (!acepack::pack_memory(inputs, {{'1'}, {'2'}, {'3'}, {'b', 'a', 'd'}}, options, data, files, error)) return {};
  constexpr long name_at = 35;  // in the file header
  auto at = std::search(data.begin(), data.end(), stand_in.begin(), stand_in.end());
  if (at == data.end() || at - data.begin() < name_at) return {};
  std::copy(name.begin(), name.end(), at);
  uint8_t* header = &*at - name_at;
  const size_t size = header[2] | static_cast<size_t>(header[3]) << 8;
  const uint32_t crc = acepack::crc32(0xFFFFFFFFu, header + 4, size);
  header[0] = static_cast<uint8_t>(crc);
  header[1] = static_cast<uint8_t>(crc >> 8);
  return data;
}

TEST_F(MkinstallerExtract, RefusesNamesThatLeaveTheFolder) {
  struct hostile {
    std::string name;
    const char* why;
  };
  const hostile cases[] = {
      {"\\etc\\passwd", "is absolute"},
      {"/tmp/x.txt", "is absolute"},
      {"C:\\CONFIG.SYS", "has a drive"},
      {"C:x.txt", "has a drive"},
      {"a\\b:c", "holds a \":\""},
      {"..\\x.txt", "has a \"..\" component"},
      {"a\\..\\..\\x.txt", "has a \"..\" component"},
      {"a/../../x.txt", "has a \"..\" component"},  // "/" separates as well
      {"..", "has a \"..\" component"},
      {".\\x.txt", "has a \".\" component"},
      {"a\\.", "has a \".\" component"},
      {"a\\\\b.txt", "has an empty component"},
      {"a\\", "has an empty component"},
  };
  // One installer, one archive for each name.
  std::string manifest = "[[archive]]\nname = \"s\"\ndir = \"pages\"\n";
  for (size_t n = 0; n < std::size(cases); ++n) {
    const std::vector<uint8_t> archive = archive_with_name(cases[n].name);
    ASSERT_FALSE(archive.empty()) << cases[n].name;
    const std::string file = "hostile" + std::to_string(n) + ".ace";
    write_file(dir_ / file, std::string(archive.begin(), archive.end()));
    manifest += "[[archive]]\nname = \"H" + std::to_string(n) + "\"\nace = \"" + file + "\"\n";
  }
  // A small stand-in stub keeps the fourteen marker searches of each run short.
  write_file(dir_ / "stub", "MZ stub");
  write_file(dir_ / "app.toml", manifest);
  run_result b = mk("build app.toml -o out.exe --stub stub");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  for (size_t n = 0; n < std::size(cases); ++n) {
    const hostile& c = cases[n];
    run_result e = extract(std::to_string(n + 1));
    EXPECT_EQ(e.exit_code, 2) << c.name;
    EXPECT_NE(e.err.find("archive " + std::to_string(n + 1) + ": entry '" + c.name + "' " + c.why + ": refused"),
              std::string::npos)
        << c.name << "\n"
        << e.err;
    EXPECT_FALSE(fs::exists(dir_ / "x")) << c.name;  // nothing is written, not even the good entry
  }
}

TEST_F(MkinstallerExtract, NeverWritesThroughALinkInTheFolder) {
  ASSERT_EQ(build_base("").exit_code, 0);
  const fs::path outside = dir_ / "outside";
  write_file(outside / "secret.txt", "keep me");
  fs::create_directories(dir_ / "x");
  fs::create_directory_symlink(outside, dir_ / "x" / "bin");              // bin\tool.exe would land outside
  fs::create_symlink(outside / "secret.txt", dir_ / "x" / "readme.txt");  // readme.txt would overwrite it
  run_result e = extract("1");
  EXPECT_EQ(e.exit_code, 2);
  EXPECT_NE(e.err.find("entry 'bin\\tool.exe': 'bin' is in the way"), std::string::npos) << e.err;
  EXPECT_EQ(read_file(outside / "secret.txt"), "keep me");
  EXPECT_FALSE(fs::exists(outside / "tool.exe"));
  // The linked file is replaced by the entry, not written through.
  EXPECT_FALSE(fs::is_symlink(dir_ / "x" / "readme.txt"));
  EXPECT_EQ(read_file(dir_ / "x" / "readme.txt"), std::string(5000, 'r'));
}

// Stores a header field byte of the file header whose name starts at
// name_at, and makes the header's CRC good again.
void patch_header(std::string& image, size_t name_at, size_t offset, char value) {
  const size_t header = name_at - 35;
  image[header + offset] = value;
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.data()) + header;
  const size_t size = bytes[2] | static_cast<size_t>(bytes[3]) << 8;
  const uint32_t crc = acepack::crc32(0xFFFFFFFFu, bytes + 4, size);
  image[header] = static_cast<char>(crc);
  image[header + 1] = static_cast<char>(crc >> 8);
}

TEST_F(MkinstallerExtract, DamagedEntryNamesItselfAndKeepsWhatWasWritten) {
  // Stored data holds readme.txt as is; it is the last entry, after bin\tool.exe.
  ASSERT_EQ(build_base("method = \"store\"\n").exit_code, 0);
  const std::string good = read_file(dir_ / "out.exe");
  const size_t stub = read_file(INSTALL_BINARY).size();
  const size_t text = good.find(std::string(100, 'r'), stub);
  const size_t name = good.find("readme.txt", stub);
  ASSERT_NE(text, std::string::npos);
  ASSERT_NE(name, std::string::npos);

  // One changed data byte: a CRC error; the decoded file stays, as the message says.
  std::string image = good;
  image[text + 50] = 'R';
  write_file(dir_ / "out.exe", image);
  run_result e = extract("1");
  EXPECT_EQ(e.exit_code, 2);
  EXPECT_NE(e.err.find("archive 1: entry 'readme.txt': CRC error"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("the entries written stay in 'x'"), std::string::npos) << e.err;
  EXPECT_EQ(read_file(dir_ / "x" / "bin" / "tool.exe"), "MZ tool");
  EXPECT_EQ(read_file(dir_ / "x" / "readme.txt").size(), 5000u);

  // An unknown method stops the extractor inside the entry: no half file is left.
  fs::remove_all(dir_ / "x");
  image = good;
  patch_header(image, name, 27, 9);  // method
  write_file(dir_ / "out.exe", image);
  e = extract("1");
  EXPECT_EQ(e.exit_code, 2);
  EXPECT_NE(e.err.find("extraction stopped (error 10)"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("the entries written stay in 'x'"), std::string::npos) << e.err;
  EXPECT_EQ(read_file(dir_ / "x" / "bin" / "tool.exe"), "MZ tool");
  EXPECT_FALSE(fs::exists(dir_ / "x" / "readme.txt"));
}

TEST_F(MkinstallerExtract, RefusesABadArchiveNumber) {
  ASSERT_EQ(build_base("").exit_code, 0);
  struct bad {
    std::string args;
    const char* names;
  };
  const bad cases[] = {
      {"out.exe 2 x", "archive number 2: 'out.exe' holds archives 0 to 1"},
      {"out.exe 19 x", "archive number 19"},
      {"out.exe 123 x", "archive number '123' is not a number from 0 to 19"},
      {"out.exe -1 x", "archive number '-1'"},
      {"out.exe one x", "archive number 'one'"},
      {"out.exe '' x", "archive number ''"},
      {"missing.exe 0 x", "'missing.exe' cannot be read"},
      {"'" + std::string(INSTALL_BINARY) + "' 0 x", "holds no installer header"},
  };
  for (const bad& c : cases) {
    run_result e = mk("extract " + c.args);
    EXPECT_EQ(e.exit_code, 2) << c.args;
    EXPECT_NE(e.err.find(c.names), std::string::npos) << c.args << "\n" << e.err;
    EXPECT_FALSE(fs::exists(dir_ / "x")) << c.args;
  }
  EXPECT_EQ(mk("extract out.exe 1").exit_code, 2);  // no folder: usage
  write_file(dir_ / "file", "");
  run_result onto_file = extract("1", "file");
  EXPECT_EQ(onto_file.exit_code, 2);
  EXPECT_NE(onto_file.err.find("folder 'file'"), std::string::npos) << onto_file.err;
}

TEST_F(MkinstallerExtract, BuildRefusesASolidArchiveZero) {
  // As a manifest field, and as a ready archive whose main header says so.
  ASSERT_EQ(mk("ace -o solid.ace --solid pages").exit_code, 0);
  ASSERT_EQ(mk("ace -o plain.ace pages").exit_code, 0);
  struct refusal {
    const char* archive0;
    const char* names;
  };
  const refusal cases[] = {
      {"dir = \"pages\"\nsolid = true\n", "field 'archive[0].solid'"},
      {"ace = \"solid.ace\"\n", "field 'archive[0].ace': 'solid.ace' is solid (archive 0's solid flag)"},
  };
  for (const refusal& c : cases) {
    run_result b = build(std::string("[[archive]]\nname = \"s\"\n") + c.archive0);
    EXPECT_EQ(b.exit_code, 2) << c.archive0;
    EXPECT_NE(b.err.find(c.names), std::string::npos) << c.archive0 << "\n" << b.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << c.archive0;
  }
  // The same archives are fine when not solid, or as a package.
  EXPECT_EQ(build("[[archive]]\nname = \"s\"\nace = \"plain.ace\"\n").exit_code, 0);
  EXPECT_EQ(build("[[archive]]\nname = \"s\"\nace = \"plain.ace\"\n[[archive]]\nname = \"B\"\nace = \"solid.ace\"\n")
                .exit_code,
            0);
}

}  // namespace
