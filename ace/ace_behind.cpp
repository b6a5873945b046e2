// Writing behind: in a run that decodes ahead, a new small file is made,
// written, closed and given its times by a small pool of threads while the
// calling thread goes on with the entries after it.
//
// The calling thread keeps every step whose order is seen: the progress,
// the question, the reports and the install log line, which it writes
// before it hands the file over, so the log lists each file before the file
// exists. It takes the results back in member order and replays a failure
// where it reaches it. A file is handed over only where its name was free
// and no file still with the pool has its name or a name its path passes
// through; any other entry first waits until the pool has finished. What a
// pool thread cannot settle (a name taken since the check) comes back to the
// calling thread and goes the whole way there, in its turn.
//
//   slots: | collected ... | head: oldest not collected | ... | free |
//          state: waiting (handed over), taken (a thread writes it), done

#include "ace/ace_host.h"
#include "ace/ace_internal.h"

#include <os2.h>
#include <os2crt.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/ascii.h"

namespace {

constexpr int slot_count = 32;
// Creates in one directory take its lock in turn; the rest of a file's
// calls (its bytes, close, times, attribute) run side by side. Three
// threads beside the decoding one came out best on 2 and on 15 cores.
constexpr int pool_threads = 3;
constexpr unsigned behind_stack = 64 * 1024;
constexpr int wake_batch = 4;
// Files up to most_bytes are gathered whole and handed over, as long as
// the bytes with the pool stay within in_flight_bytes; a slot keeps a
// buffer of up to kept_bytes for the next file.
constexpr ULONG most_bytes = 1024 * 1024;
constexpr size_t in_flight_bytes = 4 * 1024 * 1024;
constexpr size_t kept_bytes = 64 * 1024;

enum result_type { written, create_failed, write_failed };

struct slot {
  enum state_type { free, waiting, taken, done } state = free;
  std::string path;
  std::vector<UCHAR> data;
  ULONG file_time = 0;
  ULONG size = 0;
  ULONG crc = 0;
  result_type result = written;
};

// Process-wide, like the extractor's other state. The lock and conditions
// outlive every pool thread, which signals its end under the lock as its
// last touch of anything here.
struct pool_state {
  std::mutex lock;
  std::condition_variable work_changed;  // the threads wait: a slot waiting, or stop
  std::condition_variable done_changed;  // the caller waits: a slot done, a thread ended
  slot slots[slot_count];
  int head = 0;      // oldest slot handed over and not collected
  int count = 0;     // slots handed over and not collected
  int next = 0;      // next slot for a thread to take
  int waiting = 0;   // slots handed over and not taken
  int finished = 0;  // slots done and not collected
  size_t bytes = 0;  // of the slots handed over and not collected
  int threads = 0;   // pool threads running
  bool stop = false;
  // The caller waits for the head slot; with a full ring, for half of the
  // slots besides, so that it wakes once for many files.
  bool caller_waits = false;
  int wake_at = 1;
};

pool_state pool;
std::atomic<bool> behind_wanted{true};
// The calling thread's: the pool runs for this run; the bytes of the entry
// being gathered.
bool running = false;
std::vector<UCHAR> gathered;

result_type write_slot(slot& s) {
  std::FILE* stream = crt::fopen(s.path.c_str(), "wbx");
  if (stream == nullptr) return create_failed;
  bool ok = s.data.empty() || std::fwrite(s.data.data(), 1, s.data.size(), stream) == s.data.size();
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) {
    crt::remove(s.path.c_str());
    return write_failed;
  }
  ace_new_file_time(s.path.c_str(), s.file_time);
  ace_behind_written.fetch_add(1, std::memory_order_relaxed);
  return written;
}

// With the lock held: what the waiting caller waits for.
bool head_ready() { return pool.slots[pool.head].state == slot::done && pool.finished >= pool.wake_at; }

// Waits, the lock held, until the head slot is done and at least `at`
// slots are.
void wait_for_head(std::unique_lock<std::mutex>& guard, int at) {
  if (pool.waiting > 0) pool.work_changed.notify_all();
  pool.wake_at = at;
  pool.caller_waits = true;
  pool.done_changed.wait(guard, head_ready);
  pool.caller_waits = false;
}

void behind_main(void*) {
  std::unique_lock<std::mutex> guard(pool.lock);
  for (;;) {
    pool.work_changed.wait(guard, [] { return pool.waiting > 0 || pool.stop; });
    if (pool.waiting == 0) break;
    slot& s = pool.slots[pool.next];
    pool.next = (pool.next + 1) % slot_count;
    --pool.waiting;
    s.state = slot::taken;
    guard.unlock();
    const result_type result = write_slot(s);
    guard.lock();
    s.result = result;
    s.state = slot::done;
    ++pool.finished;
    if (pool.caller_waits && head_ready()) pool.done_changed.notify_all();
  }
  --pool.threads;
  pool.done_changed.notify_all();
}

// The end of a slot the pool could not create: the whole way on this
// thread, its log line already written.
void finish_here(slot& s) {
  ace_header_record entry{};
  entry.file_time = s.file_time;
  entry.original_size = s.size;
  entry.crc32 = s.crc;
  const ace_output out = ace_open_in_place(s.path.c_str(), entry, true);
  if (out.kind != ace_output::file) return;
  bool ok = s.data.empty() || std::fwrite(s.data.data(), 1, s.data.size(), out.stream) == s.data.size();
  ok = std::fclose(out.stream) == 0 && ok;
  if (!ok) {
    ace_report("\nWrite error\n");
    ace_error = ace_error_write;
    crt::remove(s.path.c_str());
    return;
  }
  ace_query_file_time(s.path.c_str(), s.file_time);
}

// Collects the head slot, done; called with the lock held, which it drops
// while a failure is replayed.
void collect_head(std::unique_lock<std::mutex>& guard) {
  slot& s = pool.slots[pool.head];
  const result_type result = s.result;
  guard.unlock();
  // Once an error stands the serial run would have stopped: nothing more is said.
  if (ace_error == ace_error_none) {
    if (result == create_failed) finish_here(s);
    if (result == write_failed) {
      ace_report("\nWrite error\n");
      ace_error = ace_error_write;
    }
  }
  if (s.data.capacity() > kept_bytes) s.data = std::vector<UCHAR>();
  guard.lock();
  pool.bytes -= s.size;
  s.state = slot::free;
  pool.head = (pool.head + 1) % slot_count;
  --pool.count;
  --pool.finished;
}

// Collects the finished slots at the head; with all, waits for every one.
void collect(bool all) {
  std::unique_lock<std::mutex> guard(pool.lock);
  for (;;) {
    if (pool.count == 0) return;
    if (pool.slots[pool.head].state != slot::done) {
      if (!all) return;
      wait_for_head(guard, 1);
    }
    collect_head(guard);
  }
}

// Whether path, or a name its path passes through, is with the pool.
bool conflicts(const char* path) {
  const size_t n = std::strlen(path);
  std::lock_guard<std::mutex> guard(pool.lock);
  for (int i = 0, at = pool.head; i < pool.count; ++i, at = (at + 1) % slot_count) {
    const std::string& other = pool.slots[at].path;
    if (other.size() > n) continue;
    const char after = path[other.size()];
    if ((after == '\0' || after == '\\' || after == '/') &&
        ascii_equal_nocase(other, std::string_view(path, other.size())))
      return true;
  }
  return false;
}

// A path relative to the current directory, ASCII only: one the name
// comparison above can tell apart from every other.
bool plain_relative(const char* path) {
  if (path[0] == '\0' || path[0] == '\\' || path[0] == '/' || path[1] == ':') return false;
  for (const char* p = path; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::atomic<unsigned long> ace_behind_written{0};

void ace_set_write_behind(bool on) { behind_wanted = on; }

void ace_behind_begin() {
  running = false;
  if (!behind_wanted) return;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.head = pool.count = pool.next = pool.waiting = pool.finished = 0;
    pool.bytes = 0;
    pool.stop = false;
    for (slot& s : pool.slots) s.state = slot::free;
  }
  for (int i = 0; i < pool_threads; ++i) {
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      ++pool.threads;
    }
    if (crt::beginthread(behind_main, behind_stack, nullptr) < 0) {
      std::lock_guard<std::mutex> guard(pool.lock);
      --pool.threads;
      break;
    }
    running = true;
  }
}

void ace_behind_end() {
  if (!running) return;
  collect(true);
  std::unique_lock<std::mutex> guard(pool.lock);
  pool.stop = true;
  pool.work_changed.notify_all();
  pool.done_changed.wait(guard, [] { return pool.threads == 0; });
  running = false;
  for (slot& s : pool.slots) {
    s.data = std::vector<UCHAR>();
    s.path = std::string();
  }
  gathered = std::vector<UCHAR>();
}

void ace_behind_collect() {
  if (running) collect(false);
}

void ace_behind_drain() {
  if (running) collect(true);
}

bool ace_behind_takes(const char* path, const ace_header_record& entry) {
  if (!running || (entry.attributes & ace_attr_directory) != 0 || entry.original_size > most_bytes ||
      !plain_relative(path))
    return false;
  if (conflicts(path)) return false;
  gathered.clear();
  return true;
}

void ace_behind_gather(const UCHAR* block, ULONG n) { gathered.insert(gathered.end(), block, block + n); }

void ace_behind_hand_over(const char* path, const ace_header_record& entry) {
  std::unique_lock<std::mutex> guard(pool.lock);
  const size_t size = gathered.size();
  while (pool.count == slot_count || (pool.count > 0 && pool.bytes + size > in_flight_bytes)) {
    if (pool.slots[pool.head].state != slot::done) wait_for_head(guard, pool.count == slot_count ? slot_count / 2 : 1);
    while (pool.count > 0 && pool.slots[pool.head].state == slot::done) collect_head(guard);
  }
  slot& s = pool.slots[(pool.head + pool.count) % slot_count];
  s.path = path;
  s.data.swap(gathered);
  s.file_time = entry.file_time;
  s.size = entry.original_size;
  pool.bytes += s.size;
  s.crc = entry.crc32;
  s.result = written;
  s.state = slot::waiting;
  ++pool.count;
  ++pool.waiting;
  // A thread woken takes every slot waiting: one is woken for a few files,
  // and all of them whenever the caller waits.
  if (pool.waiting % wake_batch == 0) pool.work_changed.notify_one();
}
