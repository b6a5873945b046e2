// Decoding ahead against the serial run: each archive of the table (sound
// ones, and one for every way a run can end early) is extracted once
// serially and once decoding ahead, through a host that records every call
// the extractor makes with its arguments and, at every report, question
// and log line, the files on the machine with their sizes. The two recordings,
// the files left with their bytes and times, and ace_error must be equal.

#include "ace/ace_host.h"
#include "ace/ace_internal.h"
#include "tests/ace/ace_builder.h"
#include "tools/acepack/acepack.h"

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace acetest;

namespace {

// ---------------------------------------------------------------------------
// The archives
// ---------------------------------------------------------------------------

constexpr ULONG entry_time = (ULONG{0x5A8E} << 16) | 0x6000;  // 2025-04-14 12:00:00
constexpr ULONG later_time = entry_time + (ULONG{1} << 16);   // a day later
// The day sits in the lowest bits of the date half, so subtracting one there turns the 14th into
// the 13th without a borrow.
constexpr ULONG earlier_time = entry_time - (ULONG{1} << 16);
// The named entry numbers lean on this count and on the order in tree(): the small files take
// entries 4 to 103, so the last three files are 104, 105 and 106.
constexpr int small_files = 100;

struct tree_file {
  std::string name;
  bytes content;
  bool directory = false;
};

// Large entries that span several queue chunks, a run of small ones that
// fills a chunk's items before its bytes, a directory, an empty entry and
// one that goes to the USERDIR folder.
std::vector<tree_file> tree() {
  // The seed is fixed, so every call of tree() gives the same bytes and archives packed in
  // different cases hold the same files.
  std::mt19937 rng(7);
  auto random = [&](size_t n) {
    bytes b(n);
    for (UCHAR& x : b) x = static_cast<UCHAR>(rng());
    return b;
  };
  std::string prose;
  while (prose.size() < 60000) prose += "Line " + std::to_string(prose.size() % 613) + ": a lazy dog sleeps.\r\n";
  bytes big = random(50000);
  while (big.size() < 200000) {
    const size_t from = rng() % (big.size() - 3000);
    big.insert(big.end(), big.begin() + static_cast<long>(from), big.begin() + static_cast<long>(from) + 2500);
  }
  std::vector<tree_file> t = {
      {"DOCS", {}, true}, {"DOCS\\readme.txt", text(prose)}, {"BIN\\random.dat", random(100000)}, {"big.dat", big}};
  // File i starts 37 * i bytes into the prose and is 100 + 5 * i bytes long, so sizes run from 100
  // to 595 and all hundred together are only 34750 bytes.
  for (int i = 0; i < small_files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SMALL\\F%03d.TXT", i);
    t.push_back({name, text(prose.substr(static_cast<size_t>(i) * 37, 100 + static_cast<size_t>(i) * 5))});
  }
  t.push_back({"USERDIR\\app.ini", text("[app]\r\nkey=1\r\n")});
  t.push_back({"empty.txt", {}});
  t.push_back({"tail.txt", text(prose.substr(0, 5000))});
  return t;
}

// Entry numbers of the tree above.
constexpr int readme_entry = 1;
constexpr int random_entry = 2;
constexpr int big_entry = 3;
// small_entry + i is the file F<i>: small_entry + 60, for example, is entry 64, SMALL\F060.TXT.
constexpr int small_entry = 4;  // the first of the small files

bytes pack(bool solid, bool store) {
  std::vector<acepack::pack_input> inputs;
  std::vector<std::vector<uint8_t>> contents;
  for (const tree_file& f : tree()) {
    acepack::pack_input in;
    in.name = f.name;
    in.directory = f.directory;
    in.attributes = f.directory ? acepack::attr_directory : acepack::attr_archived;
    in.dos_time = entry_time;
    inputs.push_back(in);
    contents.push_back(f.content);
  }
  acepack::pack_options options;
  options.solid = solid;
  options.store = store;
  options.level = acepack::min_level;
  std::vector<uint8_t> out;
  uint32_t count = 0;
  std::string error;
  if (!acepack::pack_memory(inputs, contents, options, out, count, error)) ADD_FAILURE() << error;
  return out;
}

// Entry k's block.
entry_at find_entry(const bytes& a, int k) {
  // Counts file blocks only, directories included and the main header left out, so DOCS is entry
  // 0. For a number past the end the test is marked failed and a block of all zero offsets comes
  // back, since ADD_FAILURE does not leave the function.
  const std::vector<entry_at> entries = file_entries(a);
  if (static_cast<size_t>(k) < entries.size()) return entries[static_cast<size_t>(k)];
  ADD_FAILURE() << "no entry " << k;
  return {};
}

// Changes entry k's header and seals it again with a matching CRC.
bytes with_header(bytes a, int k, void (*change)(UCHAR* body)) {
  // The change gets a pointer to header_type, so its indexes are the field offsets of file_body:
  // flags at 1, crc32 at 19, method at 23, dict_param at 25, the name from 31. It may alter bytes
  // but not the header's length, because reseal computes the CRC over the size found before the
  // change.
  const entry_at e = find_entry(a, k);
  change(a.data() + e.body);
  reseal(a, e);
  return a;
}

// ---------------------------------------------------------------------------
// The recording host
// ---------------------------------------------------------------------------

struct run_case {
  const char* what{};
  std::function<bytes()> archive{};  // packed when the case runs
  const char* expect{};              // the serial recording holds this text: the case does what it says
  std::vector<std::pair<std::string, ULONG>> newer{};  // files there before, with their time
  std::string blocked{};                               // a non-empty directory where this file goes
  // As the cases use them, 1 answers All, 2 No and 3 Cancel.
  std::deque<int> answers{};                           // to the newer-file questions (then No)
  std::string refuse_record{};                         // file_installed fails (with a report) for this path
  std::function<long long(const bytes&)> fail_read{};  // a region read over this offset fails
  // Zero means no break: the counter is raised before it is compared, so it is never zero there.
  int break_at = 0;                                    // the user breaks in this entry's file_started (1-based)
  long long size_limit = 0;                            // writes past this size fail
  bool to_memory = false;
};

struct recorder {
  const run_case* c;
  bytes archive;
  long long fail_read_at = -1;
  long long fail_from = 0;  // the main header's search never fails
  std::thread::id caller;
  std::string machine_root;
  std::vector<std::string> calls;
  std::atomic<bool> read_off_caller{false};
  LONG position = 0;
  int32_t status = ace_status_running;
  std::deque<int> answers;
  int started = 0;
  char* text = nullptr;
  int32_t length = 0;
  bool files_at_calls = true;  // the machine's files beside each report, question and log line
};
// Must be set before the extractor or files_left() runs, and is cleared at the end of run().
recorder* rec = nullptr;

// The files of the machine: path, and size for a file.
std::string files_now() {
  std::string out;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(rec->machine_root)) paths.push_back(e.path());
  // Directory iteration has no defined order, so the paths are sorted to make two recordings
  // comparable.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    // Paths are relative to the machine's root, which keeps the root's own name out of the
    // comparison between two machines.
    out += " " + std::filesystem::relative(p, rec->machine_root).string();
    if (std::filesystem::is_regular_file(p)) out += ":" + std::to_string(std::filesystem::file_size(p));
  }
  return out;
}

void record(const std::string& call, bool with_files = false) {
  std::string line = call;
  if (std::this_thread::get_id() != rec->caller) line += " [not on the calling thread]";
  if (with_files && rec->files_at_calls) line += " |" + files_now();
  rec->calls.push_back(line);
}

// Fills the first two slots of the host table. None of the region functions records its call:
// reading from a second thread is what decoding ahead does, so the pattern of reads is not part of
// what must match.
void open_region() { rec->position = 0; }
LONG region_length() { return static_cast<LONG>(rec->archive.size()); }
LONG region_tell() { return rec->position; }
void region_seek(LONG offset) { rec->position = offset; }
ULONG region_read(void* destination, ULONG count, bool* failed) {
  if (std::this_thread::get_id() != rec->caller) rec->read_off_caller = true;
  const bytes& a = rec->archive;
  // A read near the end is cut to the bytes that remain, and at the end it gives 0 without
  // failing. The position must not lie past the archive's end, as the subtraction is unsigned.
  const ULONG n = std::min<ULONG>(count, static_cast<ULONG>(a.size()) - static_cast<ULONG>(rec->position));
  // The whole read fails if the offset lies in its range: from position 1000 with n = 500, offset
  // 1200 fails and 1500 does not. The position then stays where it was, so the same read fails
  // again.
  const long long at = rec->fail_read_at;
  *failed = rec->position >= rec->fail_from && at >= rec->position && at < rec->position + static_cast<long long>(n);
  if (*failed) return 0;
  std::memcpy(destination, a.data() + rec->position, n);
  rec->position += static_cast<LONG>(n);
  return n;
}

void error(const char* text) {
  record(std::string("error ") + text, true);
  rec->status = ace_status_failed;
}
int ask(const char* question) {
  record(std::string("ask ") + question, true);
  if (rec->answers.empty()) return 2;
  const int a = rec->answers.front();
  rec->answers.pop_front();
  return a;
}
void progress() { record("progress"); }
bool installed(const char* path, ULONG, ULONG) {
  record(std::string("installed ") + path, true);
  if (rec->c->refuse_record != path) return true;
  error("the install log cannot be written");
  return false;
}
int32_t status() {
  record("status " + std::to_string(rec->status));
  return rec->status;
}
void started() {
  record("started");
  if (++rec->started != rec->c->break_at) return;
  ::kill(::getpid(), SIGINT);
  for (int i = 0; i < 5000 && ace_error != ace_error_break; ++i) DosSleep(2);
  if (ace_error != ace_error_break) ADD_FAILURE() << "the user break did not arrive";
}
const char* install_path() {
  record("install_path");
  return "C:\\APP";
}
const char* user_path() {
  record("user_path");
  return "C:\\HOME";
}
char* substitute(const char* text, const char* token, const char* value) {
  record(std::string("substitute ") + text + " " + token + " " + value);
  std::string s = text;
  for (size_t at = s.find(token); at != std::string::npos; at = s.find(token, at + std::strlen(value))) {
    s.replace(at, std::strlen(token), value);
  }
  char* copy = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}
ace_memory_target memory_target() {
  record("memory_target");
  if (!rec->c->to_memory) return {nullptr, nullptr};
  return {&rec->text, &rec->length};
}

// The functions are matched to the host's members by position alone, so their order here must
// follow ace_host.
constexpr ace_host host = {open_region,  open_region, region_length, region_tell,  region_seek, region_read,
                           error,        ask,         progress,      installed,    status,      started,
                           install_path, user_path,   substitute,    memory_target};

// ---------------------------------------------------------------------------
// One run and what it leaves
// ---------------------------------------------------------------------------

void set_times(const char* path, ULONG time) {
  // The current information is read first, so that the attributes are written back unchanged along
  // with the new times. A failed ASSERT leaves only this helper; the run goes on with the test
  // marked failed.
  FILESTATUS3 info;
  ASSERT_EQ(DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info), NO_ERROR) << path;
  // The date is the upper half and the clock the lower. FDATE and FTIME are 16-bit bit fields,
  // hence the copies by memcpy.
  const USHORT date = static_cast<USHORT>(time >> 16), clock = static_cast<USHORT>(time);
  for (FDATE* d : {&info.fdateCreation, &info.fdateLastAccess, &info.fdateLastWrite}) std::memcpy(d, &date, 2);
  for (FTIME* t : {&info.ftimeCreation, &info.ftimeLastAccess, &info.ftimeLastWrite}) std::memcpy(t, &clock, 2);
  ASSERT_EQ(DosSetPathInfo(path, FIL_STANDARD, &info, sizeof info, 0), NO_ERROR) << path;
}

void make_file(const std::string& path, ULONG time) {
  std::FILE* f = crt::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs("there before", f);
  std::fclose(f);
  set_times(path.c_str(), time);
}

void make_parents(const std::string& path) {
  // The search starts behind "C:\" and makes each directory that has a backslash after it: for
  // C:\APP\SMALL\F010.TXT these are C:\APP and C:\APP\SMALL, but not the last part. Directories
  // already there are no problem, as the result of mkdir is ignored.
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    crt::mkdir(path.substr(0, at).c_str());
  }
}

// Every file and directory of the machine: times, attributes and bytes.
std::vector<std::string> lines_of_text(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every file and directory of the machine: times, attributes and bytes.
std::string files_left() {
  std::string out;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(rec->machine_root)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::string rel = std::filesystem::relative(p, rec->machine_root).string();
    // The machine keeps each drive in a folder named by its letter, so "C/APP/big.dat" becomes
    // "C:\APP\big.dat" and a bare "C" becomes "C:\".
    std::string os2 = rel.substr(0, 1) + ":\\" + (rel.size() > 2 ? rel.substr(2) : "");
    for (char& ch : os2) ch = ch == '/' ? '\\' : ch;
    out += "\n" + os2;
    FILESTATUS3 info;
    if (DosQueryPathInfo(os2.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
      ULONG stamps[6];
      std::memcpy(&stamps[0], &info.fdateCreation, 2);
      std::memcpy(&stamps[1], &info.ftimeCreation, 2);
      std::memcpy(&stamps[2], &info.fdateLastAccess, 2);
      std::memcpy(&stamps[3], &info.ftimeLastAccess, 2);
      std::memcpy(&stamps[4], &info.fdateLastWrite, 2);
      std::memcpy(&stamps[5], &info.ftimeLastWrite, 2);
      out += " attributes " + std::to_string(info.attrFile);
      // A directory's times move as its files are written: only files' are compared.
      if (!(info.attrFile & FILE_DIRECTORY)) {
        // Only two bytes of each stamp were filled, the low ones on a little-endian machine; the
        // mask drops the rest, which were never set.
        for (ULONG& s : stamps) s &= 0xFFFF;
        for (ULONG s : stamps) out += " " + std::to_string(s);
      }
    }
    if (std::filesystem::is_regular_file(p)) {
      std::ifstream in(p, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The hash stands for the bytes to keep the text short. It is compared only within one
      // process, which is all std::hash promises.
      out += " bytes " + std::to_string(std::hash<std::string>{}(content)) + " size " + std::to_string(content.size());
    }
  }
  return out;
}

struct outcome {
  std::vector<std::string> calls;
  std::string files;
  int error = 0;
  std::string memory;
  bool read_off_caller = false;
};

// ahead: decoding ahead; behind: with the file writing pool, whose files
// are made after the calls that precede them, so that the files are not
// recorded at each call.
outcome run(const run_case& c, const bytes& archive, bool ahead, bool behind = false) {
  os2test::machine_options options;
  options.config_sys = false;
  os2test::machine machine(options);
  crt::mkdir("C:\\APP");
  crt::chdir("C:\\APP");
  for (const auto& [path, time] : c.newer) {
    make_parents(path);
    make_file(path, time);
  }
  if (!c.blocked.empty()) {
    make_parents(c.blocked + "\\x");
    make_file(c.blocked + "\\inside", earlier_time);
    set_times(c.blocked.c_str(), earlier_time);
  }

  recorder r;
  r.c = &c;
  r.archive = archive;
  if (c.fail_read) r.fail_read_at = c.fail_read(archive);
  r.fail_from = static_cast<long long>(find_entry(archive, 0).header);
  r.caller = std::this_thread::get_id();
  r.machine_root = machine.root();
  r.answers = c.answers;
  r.files_at_calls = !behind;
  rec = &r;
  rlimit saved{};
  if (c.size_limit != 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(c.size_limit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }

  ace_set_decode_ahead(ahead);
  ace_set_write_behind(behind);
  ace_set_host(&host);
  newer_all = false;
  ace_reset();
  EXPECT_EQ(ace_extract(), 0);
  ace_set_host(nullptr);
  ace_set_decode_ahead(true);
  ace_set_write_behind(true);
  if (c.size_limit != 0) ::setrlimit(RLIMIT_FSIZE, &saved);

  outcome o;
  o.calls = r.calls;
  o.error = ace_error;
  o.files = files_left();
  if (r.text != nullptr) o.memory = std::string(r.text, static_cast<size_t>(r.length));
  o.read_off_caller = r.read_off_caller;
  std::free(r.text);
  rec = nullptr;
  newer_all = false;
  return o;
}

// GoogleTest finds this by argument lookup and prints the case's text instead of the raw bytes of
// the struct.
void PrintTo(const run_case& c, std::ostream* os) { *os << c.what; }

class AceDecodeAhead : public ::testing::TestWithParam<run_case> {};

TEST_P(AceDecodeAhead, RecordsTheSameRunAsTheSerialOne) {
  const run_case& c = GetParam();
  // Packed once and given to both runs, so any difference comes from the way of decoding.
  const bytes archive = c.archive();
  const outcome serial = run(c, archive, false);
  const outcome ahead = run(c, archive, true);

  // The case does what it says, and the ahead run read on a second thread.
  std::string all;
  for (const std::string& call : serial.calls) all += call + "\n";
  EXPECT_NE(all.find(c.expect), std::string::npos) << "serial run of '" << c.what << "' without: " << c.expect;
  EXPECT_FALSE(serial.read_off_caller);
  // Where decoding ahead is not in force both runs are serial, and there is no second thread to
  // expect.
  if (ace_decode_ahead_in_force()) {
    EXPECT_TRUE(ahead.read_off_caller);
  }

  // The sizes are asserted first, so the loop can index both recordings; it stops at the first
  // differing call, as later ones would mostly repeat the same difference.
  ASSERT_EQ(serial.calls.size(), ahead.calls.size());
  for (size_t i = 0; i < serial.calls.size(); ++i) ASSERT_EQ(serial.calls[i], ahead.calls[i]) << "call " << i;
  EXPECT_EQ(serial.files, ahead.files);
  EXPECT_EQ(serial.error, ahead.error);
  // Compared through EXPECT_TRUE so that a mismatch does not print both buffers.
  EXPECT_TRUE(serial.memory == ahead.memory);
}

// The same run with the file writing pool: the same reports, questions and
// error, in the same order, and the same files left with their bytes and
// times. A sound run makes the same calls; a run that fails may have made a
// few files more before the failure was taken back (each listed in the log
// before it was made), and nothing else.
TEST_P(AceDecodeAhead, WritingBehindEndsAsTheSerialRun) {
  const run_case& c = GetParam();
  const bytes archive = c.archive();
  const outcome serial = run(c, archive, false);
  const unsigned long written = ace_behind_written.load();
  const outcome behind = run(c, archive, true, true);
  if (ace_decode_ahead_in_force() && std::string(c.what) == "solid") {
    EXPECT_GT(ace_behind_written.load() - written, 50u) << "the pool wrote the small files";
  }
  auto said = [](const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      if (call.rfind("error ", 0) == 0 || call.rfind("ask ", 0) == 0) out.push_back(call.substr(0, call.find(" |")));
    }
    return out;
  };
  EXPECT_EQ(said(serial.calls), said(behind.calls));
  EXPECT_EQ(serial.error, behind.error);
  EXPECT_TRUE(serial.memory == behind.memory);
  if (serial.error == ace_error_none) {
    std::vector<std::string> plain;
    for (const std::string& call : serial.calls) plain.push_back(call.substr(0, call.find(" |")));
    EXPECT_EQ(plain, behind.calls);
    EXPECT_EQ(serial.files, behind.files);
    return;
  }
  // Every file the serial run left is there the same; any other file was
  // logged (a folder of such a file may be there too).
  const std::vector<std::string> left = lines_of_text(behind.files);
  for (const std::string& line : lines_of_text(serial.files)) {
    EXPECT_TRUE(std::find(left.begin(), left.end(), line) != left.end()) << line;
  }
  for (const std::string& line : left) {
    const std::vector<std::string> serial_left = lines_of_text(serial.files);
    if (std::find(serial_left.begin(), serial_left.end(), line) != serial_left.end()) continue;
    const std::string path = line.substr(0, line.find(' '));
    const size_t attributes = line.find(" attributes ");
    if (attributes != std::string::npos && (std::stoul(line.substr(attributes + 12)) & FILE_DIRECTORY) != 0) continue;
    bool logged = false;
    for (const std::string& call : behind.calls) {
      if (call.rfind("installed ", 0) == 0 && ("C:\\APP\\" + call.substr(10)) == path) logged = true;
    }
    EXPECT_TRUE(logged) << path << " was made by the pool without its log line";
  }
}

bytes plain() { return pack(false, false); }
bytes solid() { return pack(true, false); }
bytes stored_only() { return pack(false, true); }

const std::string small_path(int i) {
  char path[40];
  std::snprintf(path, sizeof path, "C:\\APP\\SMALL\\F%03d.TXT", i);
  return path;
}

std::vector<run_case> cases() {
  std::vector<run_case> t;
  auto add = [&](run_case c) { t.push_back(std::move(c)); };
  auto middle_of = [](int k) {
    return [k](const bytes& a) {
      const entry_at e = find_entry(a, k);
      return static_cast<long long>(e.data + e.data_size / 2);
    };
  };
  auto changed = [](bytes (*archive)(), int k, void (*change)(UCHAR * body)) {
    return [=] { return with_header(archive(), k, change); };
  };

  // Sound archives.
  add({"solid", solid, "installed tail.txt"});
  add({"not solid", plain, "installed tail.txt"});
  add({"stored", stored_only, "installed tail.txt"});
  {
    run_case c{"into memory", solid, "memory_target"};
    c.to_memory = true;
    add(c);
  }
  {
    // No to one question, All to the next: no question for the last file.
    run_case c{"questions", plain, "ask File \"C:\\APP\\SMALL\\F020.TXT\""};
    c.newer = {{small_path(10), later_time}, {small_path(20), later_time}, {"C:\\APP\\tail.txt", later_time}};
    c.answers = {2, 1};
    add(c);
  }

  // Errors of the data, held on the ahead thread and replayed.
  auto flip_crc = [](UCHAR* body) { body[19] ^= 1; };
  add({"CRC error of a large entry", changed(solid, big_entry, flip_crc), "error CRC error"});
  add({"CRC error of a small entry", changed(plain, small_entry + 60, flip_crc), "error CRC error"});
  add({"unknown method", changed(plain, random_entry, [](UCHAR* body) { body[23] = 7; }), "unknown method"});
  add({"encrypted entry", changed(solid, small_entry + 50, [](UCHAR* body) { body[2] |= 0x40; }), "passworded file"});
  add({"dictionary too large", changed(plain, big_entry, [](UCHAR* body) { body[25] = 11; }),
       "dictionary of archive too large"});
  add({"broken header",
       [] {
         bytes a = plain();
         a[find_entry(a, small_entry + 70).body + 40] ^= 0x55;  // the header's CRC no longer matches
         return a;
       },
       "installed SMALL\\F069.TXT"});
  {
    run_case c{"read error within a block", plain, "error \nRead error\n"};
    c.fail_read = middle_of(big_entry);
    add(c);
  }
  {
    run_case c{"read error at an entry's start", solid, "error \nRead error\n"};
    c.fail_read = [](const bytes& a) { return static_cast<long long>(find_entry(a, readme_entry).data); };
    add(c);
  }
  {
    run_case c{"read error of a stored entry", stored_only, "error \nRead error\n"};
    c.fail_read = middle_of(random_entry);
    add(c);
  }

  // Runs the calling thread ends.
  {
    run_case c{"write error", solid, "error \nWrite error\n"};
    c.size_limit = 80000;  // readme.txt is smaller, random.dat larger
    add(c);
  }
  {
    // readme.txt, the first file, is past the limit: its write fails in the pool.
    run_case c{"write error of a small file", plain, "error \nWrite error\n"};
    c.size_limit = 30000;
    add(c);
  }
  {
    run_case c{"Cancel", plain, "error \nUser break\n"};
    c.newer = {{small_path(10), later_time}};
    c.answers = {3};
    add(c);
  }
  {
    run_case c{"status failed through a report", solid, "Could not delete file or directory"};
    c.blocked = small_path(40);
    add(c);
  }
  {
    run_case c{"the install log refuses a file", plain, "the install log cannot be written"};
    c.refuse_record = "SMALL\\F030.TXT";
    add(c);
  }
  {
    run_case c{"user break", solid, "error \nUser break\n"};
    c.break_at = small_entry + 30;
    add(c);
  }
  {
    // The ahead thread met the read error before the break; the serial
    // reader, after it, reads nothing and reports nothing.
    run_case c{"user break before a read error", plain, "error \nUser break\n"};
    c.break_at = readme_entry + 1;
    c.fail_read = [](const bytes& a) { return static_cast<long long>(find_entry(a, readme_entry).data); };
    add(c);
  }
  return t;
}

std::string case_name(const ::testing::TestParamInfo<run_case>& info) {
  std::string name;
  // GoogleTest allows only letters, digits and underscores in a name, so "not solid" becomes
  // "not_solid". Names must also be unique, so two texts may not differ in punctuation alone.
  for (const char* p = info.param.what; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// The table is built when the tests are registered; it holds only functions for the archives, so
// nothing is packed until a case runs.
INSTANTIATE_TEST_SUITE_P(Runs, AceDecodeAhead, ::testing::ValuesIn(cases()), case_name);

}  // namespace
