// Fuzz target: arbitrary bytes as an archive, read by the host tools'
// decoder (ace_decode_memory) and header walk (ace_walk_memory), then extracted as the installer does: into
// memory behind a small text (every entry, or the one member a script load
// names), or onto a scratch directory of a temporary emulated machine.
// Any file or directory that appears outside the scratch directory and the
// USERDIR folder is a finding, as is a memory text without its terminator.
//
// The target is its own extractor host: it links the extractor and the
// Control Program, nothing of the installer or the window system.

#include "ace/ace.h"
#include "ace/ace_host.h"

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

// The shadow memory, libFuzzer and a small quarantine keep the target's peak
// well under 64 MB; freed blocks are still poisoned for a while.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:malloc_context_size=4"; }

namespace {

namespace fs = std::filesystem;

std::string machine_root;
std::string scratch_host;      // C:\APP\WORK
std::string userdir_host;      // C:\USER
std::set<std::string> before;  // every path of the machine outside both, at start

// Output decoded per input, and the window it is decoded in: a window as
// large as the most output an input may decode reaches every distance the
// output can, wraps around sooner, and stays among the allocator's small
// blocks, so that a run costs no mapping of fresh pages. Larger dictionaries
// are refused as the extractor refuses them (error 1).
constexpr ULONG output_budget = 1 << 14;
constexpr int window_bits = 14;

// Mutated headers mostly fail their CRC, which ends the run at once. For
// half the inputs (those whose last byte is odd) the harness gives every
// block header from the first signature on its right CRC, so that mutations
// of header fields reach the code behind the check; file headers also get a
// dictionary that fits the window (the other half meets the refusal).
void fix_header_crcs(std::vector<UCHAR>& a) {
  static const UCHAR signature[7] = {'*', '*', 'A', 'C', 'E', '*', '*'};
  auto at = std::search(a.begin(), a.end(), signature, signature + 7);
  if (at == a.end() || at - a.begin() < 7) return;
  size_t h = static_cast<size_t>(at - a.begin()) - 7;
  while (h + 4 <= a.size()) {
    const size_t size = a[h + 2] | (a[h + 3] << 8);
    if (h + 4 + size > a.size()) return;
    if (size >= ace_file_fixed && a[h + 4] == ace_type_file && (a[h + 29] & 0x0F) + 10 > window_bits) {
      a[h + 29] = static_cast<UCHAR>((a[h + 29] & 0xF0) | (window_bits - 10));
    }
    const ULONG crc = ace_crc32(ace_crc_start, a.data() + h + 4, static_cast<ULONG>(size));
    a[h] = static_cast<UCHAR>(crc);
    a[h + 1] = static_cast<UCHAR>(crc >> 8);
    size_t data = 0;
    if (size >= 7 && (a[h + 5] & 1)) {
      data = a[h + 7] | (a[h + 8] << 8) | (a[h + 9] << 16) | (static_cast<size_t>(a[h + 10]) << 24);
    }
    h += 4 + size + data;
  }
}

// --- The host -----------------------------------------------------------------

int32_t status = 0;
unsigned ask_turn = 0;
char* memory_text = nullptr;
int32_t memory_length = 0;
bool to_memory = false;

void no_region() {}
LONG no_length() { return 0; }
void no_seek(LONG) {}
ULONG no_read(void*, ULONG, bool* failed) {
  *failed = false;
  return 0;
}
void report(const char* text) {
  if (std::strlen(text) >= ace_host_text_capacity) std::abort();
  status = ace_status_failed;
}
int answer(const char* question) {
  if (std::strlen(question) >= ace_host_text_capacity) std::abort();
  static const int answers[] = {0, 2, 1, 0, 3};  // Yes, No, All, Yes, Cancel
  return answers[ask_turn++ % 5];
}
void progress() {}
bool installed(const char*, ULONG, ULONG) { return true; }
int32_t install_status() { return status; }
void started() {}
const char* install_path() { return "C:\\APP\\WORK"; }
const char* user_path() { return "C:\\USER"; }

// Every occurrence of token replaced by value.
char* substitute(const char* text, const char* token, const char* value) {
  std::string out(text);
  const size_t n = std::strlen(token);
  for (size_t at = out.find(token); n > 0 && at != std::string::npos; at = out.find(token, at + std::strlen(value))) {
    out.replace(at, n, value);
  }
  char* copy = static_cast<char*>(std::malloc(out.size() + 1));
  if (copy != nullptr) std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}

ace_memory_target memory_target() {
  if (!to_memory) return {nullptr, nullptr};
  return {&memory_text, &memory_length};
}

// The archive itself comes from ace_set_memory_region; the region functions
// are never reached while it is set.
constexpr ace_host fuzz_host = {no_region,    no_region, no_length,  no_length,    no_seek,        no_read,
                                report,       answer,    progress,   installed,    install_status, started,
                                install_path, user_path, substitute, memory_target};

// --- The tree check -------------------------------------------------------------

bool inside(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

void snapshot(std::set<std::string>& out) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(machine_root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string p = it->path().string();
    if (!inside(p, scratch_host) && !inside(p, userdir_host)) out.insert(p);
  }
}

void empty_folder(const std::string& host) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(host, ec)) fs::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os2test::machine_options options;
  options.drives = "CD";
  options.config_sys = false;
  machine_root = os2test::make_machine(options);
  std::atexit([] { os2test::remove_machine(); });
  crt::mkdir("C:\\APP");
  crt::mkdir("C:\\APP\\WORK");
  crt::mkdir("C:\\USER");
  scratch_host = os2test::host_path("C:\\APP\\WORK");
  userdir_host = os2test::host_path("C:\\USER");
  if (machine_root.empty() || scratch_host.empty() || userdir_host.empty()) std::abort();
  snapshot(before);
  crt::chdir("C:\\APP\\WORK");
  ace_set_host(&fuzz_host);
  ace_set_window_bits_limit(window_bits);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x7FFFFFFF) return 0;
  std::vector<UCHAR> archive(data, data + size);
  if (data[size - 1] & 1) fix_header_crcs(archive);
  const ULONG length = static_cast<ULONG>(size);

  // One reading per input, chosen by its size: odd sizes load the one
  // member a script load names into memory (the others are passed over
  // undecoded); the others first go through the host tools' decoder, and
  // unless it found no entry or more output than the budget (a few input
  // bytes can stand for megabytes), size 2 mod 4 extracts every entry into
  // memory and size 0 mod 4 onto the drive.
  if (size % 2 == 0) {
    ULONG decoded = 0;
    int files = 0;
    ace_memory_sink sink;
    sink.begin = [&files](const ace_entry_info&) { ++files; };
    sink.data = [&decoded](const UCHAR*, ULONG n) {
      decoded += n;
      if (decoded > output_budget) ace_error = ace_error_break;
    };
    const int rc = ace_decode_memory(archive.data(), length, sink);
    // The header walk that mkinstaller lists and checks with reads the same
    // headers: where it finds the archive sound and the decoder ran clean,
    // both saw every file entry.
    ace_walk walk;
    walk.listing = (size & 2) != 0;
    if (ace_walk_memory(archive.data(), length, walk) && rc == 0 && decoded <= output_budget &&
        walk.files != static_cast<ULONG>(files))
      __builtin_trap();
    if (decoded > output_budget || files == 0) return 0;
  }

  status = ace_status_running;
  newer_all = false;
  ask_turn = static_cast<unsigned>(size);
  // A quarter of the whole-archive runs decode ahead on a second thread (a
  // thread per run costs as much as a small input's run itself).
  ace_set_decode_ahead((data[size - 1] & 6) == 6);
  ace_set_memory_region(archive.data(), length);
  ace_reset();
  if (size % 4 != 0) {
    to_memory = true;
    memory_text = static_cast<char*>(std::malloc(4));
    std::memcpy(memory_text, "pre", 4);
    memory_length = 3;
    ace_extract(size % 2 != 0 ? "A.TXT" : nullptr);
    if (memory_text == nullptr || memory_text[memory_length] != '\0') std::abort();
    std::free(memory_text);
    memory_text = nullptr;
    to_memory = false;
  } else {
    ace_extract();
    std::set<std::string> after;
    snapshot(after);
    if (after != before) {
      for (const std::string& p : after) {
        if (before.count(p) == 0) std::fprintf(stderr, "created outside the tree: %s\n", p.c_str());
      }
      std::abort();
    }
    empty_folder(scratch_host);
    empty_folder(userdir_host);
  }
  ace_clear_memory_region();
  return 0;
}
