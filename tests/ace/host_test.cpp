// The extractor against a host of its own (no installer): everything it
// reads and reports goes through the host interface, and without a host it
// reads nothing and reports nowhere.

#include "ace/ace_host.h"
#include "tests/ace/ace_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace acetest;

namespace {

// A region in memory read through the host's region calls, a memory target,
// and a record of every call the extractor makes.
struct recording_host {
  bytes region;
  LONG position = 0;
  int32_t status = ace_status_running;
  std::vector<std::string> errors;
  int started = 0;
  int progress = 0;
  char* text = nullptr;
  int32_t length = 0;
};
recording_host* current = nullptr;

void open_region() { current->position = 0; }
LONG region_length() { return static_cast<LONG>(current->region.size()); }
LONG region_tell() { return current->position; }
void region_seek(LONG offset) { current->position = offset; }
ULONG region_read(void* destination, ULONG count, bool* failed) {
  *failed = false;
  const ULONG n = std::min<ULONG>(count, static_cast<ULONG>(current->region.size()) - current->position);
  std::memcpy(destination, current->region.data() + current->position, n);
  current->position += static_cast<LONG>(n);
  return n;
}
void error(const char* text) {
  current->errors.emplace_back(text);
  current->status = ace_status_failed;
}
int ask(const char*) { return 2; }
void progress() { ++current->progress; }
bool installed(const char*, ULONG, ULONG) { return true; }
int32_t status() { return current->status; }
void started() { ++current->started; }
const char* path() { return "C:\\APP"; }
char* substitute(const char* text, const char*, const char*) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}
ace_memory_target target() { return {&current->text, &current->length}; }

constexpr ace_host host = {open_region, open_region, region_length, region_tell, region_seek, region_read,
                           error,       ask,         progress,      installed,   status,      started,
                           path,        path,        substitute,    target};

}  // namespace

TEST(AceHost, EverythingGoesThroughTheHost) {
  recording_host h;
  current = &h;
  entry bad = stored("b.txt", text("two"));
  bad.crc32 ^= 1;
  h.region = bytes(100, 'S');  // the archive need not start at the region start
  append(h.region, archive({stored("a.txt", text("one")), bad, stored("c.txt", text("three"))}));
  ace_set_host(&host);
  ace_reset();
  EXPECT_EQ(ace_extract(), 0);
  ace_set_host(nullptr);

  // Both decoded entries reach the memory text; the CRC error stops the run
  // at the third entry.
  ASSERT_NE(h.text, nullptr);
  EXPECT_EQ(std::string(h.text, static_cast<size_t>(h.length)), "onetwo");
  EXPECT_EQ(h.errors, std::vector<std::string>{"CRC error reading archive!"});
  EXPECT_EQ(h.started, 2);
  EXPECT_EQ(h.progress, 2);
  std::free(h.text);
}

// The empty host: an empty region, so the search finds nothing; its report
// goes nowhere (the observer still sees it) and the run ends cleanly.
namespace {
std::vector<std::string> observed;
void observe(const char* text) { observed.emplace_back(text); }
}  // namespace

TEST(AceHost, WithoutAHostNothingIsRead) {
  ace_set_host(nullptr);
  observed.clear();
  ace_report_observer = observe;
  ace_reset();
  EXPECT_EQ(ace_extract(), 0);
  ace_report_observer = nullptr;
  EXPECT_EQ(observed, std::vector<std::string>{"Invalid embedded archive file."});
  EXPECT_EQ(ace_error, 0);
}
