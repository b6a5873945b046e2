// Decoding ahead: while the calling thread does the output of one entry,
// a second thread reads the following headers and decodes the following
// entries into a bounded queue of chunks.
//
// Only the reading and decoding move: every host call but the region's,
// every file operation and every change of ace_error the caller sees stay
// on the calling thread, in the serial run's order. The ahead thread works
// on an error state of its own; an error it meets is held with its text in
// the step that met it (an entry's set-up, or one block) and replayed by the
// caller when it reaches that step, exactly where the serial run would meet
// it. The ahead thread is the only one that touches the region, the header
// record, the reader and the decoder while it runs; the caller takes a copy
// of each entry's header from the queue.
//
//   chunk: | items: entry, block, block, ..., block(0), entry, ..., end |
//          | data:  name bytes, decoded bytes, held texts, ...          |
//
// The ahead thread fills one chunk at a time and hands it over whole; the
// caller hands it back once it has taken its last item, so there is one
// lock round per chunk, not per block.

#include "ace/ace_internal.h"

#include <os2crt.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr ULONG chunk_bytes = 64 * 1024;
constexpr int chunk_items = 128;
constexpr int chunk_count = 4;
// The most a step adds to a chunk's data: a block (or an entry's name
// bytes, which are fewer) and a held text.
constexpr ULONG step_bytes = ace_block_buffer_size + ace_host_text_capacity;
static_assert(ace_header_keep <= ace_block_buffer_size, "an entry's kept header fits a step");
static_assert(step_bytes <= chunk_bytes, "a chunk holds at least one step");
constexpr unsigned ahead_stack = 64 * 1024;

struct item {
  enum kind_type : UCHAR { entry, block, end } kind;
  // A held error met in this step: its code (0 for none) and its text.
  int error;
  bool has_text;
  ULONG text_offset;
  // entry: the kept header's variable part; block: the decoded bytes.
  ULONG offset;
  ULONG size;
  // entry: the CRC register after the set-up; block: after the block.
  ULONG crc;
  ace_header_record header;  // entry only; `rest` is set by the caller
};

struct chunk {
  UCHAR* data;
  ULONG used;
  int count;
  item items[chunk_items];
};

// Process-wide, like the extractor's other state; the lock and the
// conditions outlive every ahead thread, which signals its end under the
// lock as its last touch of anything here.
struct queue_state {
  std::mutex lock;
  std::condition_variable filled_changed;  // the caller waits: a chunk, or the end
  std::condition_variable free_changed;    // the ahead thread waits: room, or stop
  chunk chunks[chunk_count];
  chunk* free_list[chunk_count];
  int free_count;
  chunk* filled[chunk_count];  // handed over, oldest first
  int filled_first;
  int filled_count;
  bool stop;                          // the caller needs nothing more
  bool done;                          // the ahead thread has ended
  std::atomic<bool> stopping{false};  // stop, read between steps without the lock
  UCHAR* memory;
};

queue_state queue;
std::atomic<bool> decode_ahead{true};

// ---------------------------------------------------------------------------
// The ahead thread
// ---------------------------------------------------------------------------

// A chunk to fill, or nullptr once the caller has stopped.
chunk* take_free() {
  std::unique_lock<std::mutex> guard(queue.lock);
  queue.free_changed.wait(guard, [] { return queue.free_count > 0 || queue.stop; });
  if (queue.stop) return nullptr;
  chunk* c = queue.free_list[--queue.free_count];
  c->used = 0;
  c->count = 0;
  return c;
}

void hand_over(chunk* c) {
  std::lock_guard<std::mutex> guard(queue.lock);
  queue.filled[(queue.filled_first + queue.filled_count) % chunk_count] = c;
  ++queue.filled_count;
  queue.filled_changed.notify_all();
}

class filler {
 public:
  filler(std::atomic<int>& error, ace_held_report& held) : error_(error), held_(held) {}

  // Room for one more step in the current chunk; false once the caller stopped.
  bool room() {
    if (current_ != nullptr && current_->count < chunk_items && current_->used + step_bytes <= chunk_bytes) return true;
    if (current_ != nullptr) hand_over(current_);
    current_ = take_free();
    return current_ != nullptr;
  }
  item& add(item::kind_type kind) {
    item& it = current_->items[current_->count];
    it.kind = kind;
    it.error = 0;
    it.has_text = false;
    it.offset = current_->used;
    it.size = 0;
    it.crc = 0;
    return it;
  }
  UCHAR* data() { return current_->data + current_->used; }
  // The step ends: its bytes and what it held join the chunk.
  void commit(item& it) {
    current_->used += it.size;
    it.error = error_.load();
    if (held_.held) {
      it.has_text = true;
      it.text_offset = current_->used;
      const size_t n = std::strlen(held_.text) + 1;
      std::memcpy(current_->data + current_->used, held_.text, n);
      current_->used += static_cast<ULONG>(n);
      held_.held = false;
    }
    ++current_->count;
  }
  // The last item, and the chunk handed over.
  void finish() {
    if (!room()) return;
    commit(add(item::end));
    hand_over(current_);
    current_ = nullptr;
  }

 private:
  std::atomic<int>& error_;
  ace_held_report& held_;
  chunk* current_ = nullptr;
};

// The serial entry loop's reading and decoding, step by step. A held error
// ends it where the serial run would end; so does the caller's stop or an
// ace_error of the caller's (its own error, a user break).
void read_ahead(filler& out, const std::atomic<int>& error) {
  auto stopped = [] { return queue.stopping.load(std::memory_order_relaxed) || ace_error != ace_error_none; };
  while (!stopped()) {
    if (!out.room() || !ace_read_header(true)) return;
    if (ace_header.header_type != ace_type_file) continue;

    // The entry's header and its set-up.
    item& e = out.add(item::entry);
    e.header = ace_header;
    e.header.rest = nullptr;
    e.size = ace_header.rest_size > 0 ? static_cast<ULONG>(ace_header.rest_size) : 0;
    if (e.size != 0) std::memcpy(out.data(), ace_header.rest, e.size);
    ace_init_entry();
    e.crc = ace_decoder.crc;
    out.commit(e);
    if (error != ace_error_none) return;

    // Its blocks, up to the empty one that ends it.
    for (;;) {
      if (stopped() || !out.room()) return;
      item& b = out.add(item::block);
      b.size = ace_decode_block(out.data(), ace_block_buffer_size);
      b.crc = ace_decoder.crc;
      const ULONG produced = b.size;
      out.commit(b);
      if (error != ace_error_none) return;
      if (produced == 0) break;
    }
  }
}

void ahead_main(void*) {
  std::atomic<int> error{ace_error_none};
  ace_held_report held{};
  ace_error_slot = &error;
  ace_hold_reports = &held;
  {
    filler out(error, held);
    read_ahead(out, error);
    out.finish();
  }
  ace_error_slot = &ace_error;
  ace_hold_reports = nullptr;
  std::lock_guard<std::mutex> guard(queue.lock);
  queue.done = true;
  queue.filled_changed.notify_all();
}

// ---------------------------------------------------------------------------
// The calling thread
// ---------------------------------------------------------------------------

bool start() {
  queue.memory = static_cast<UCHAR*>(std::malloc(size_t{chunk_bytes} * chunk_count));
  if (queue.memory == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    for (int i = 0; i < chunk_count; ++i) {
      queue.chunks[i].data = queue.memory + size_t{chunk_bytes} * i;
      queue.free_list[i] = &queue.chunks[i];
    }
    queue.free_count = chunk_count;
    queue.filled_first = 0;
    queue.filled_count = 0;
    queue.stop = false;
    queue.done = false;
    queue.stopping = false;
  }
  if (crt::beginthread(ahead_main, ahead_stack, nullptr) < 0) {
    std::free(queue.memory);
    queue.memory = nullptr;
    return false;
  }
  return true;
}

// Stops the ahead thread and waits for its end.
void stop() {
  queue.stopping = true;
  std::unique_lock<std::mutex> guard(queue.lock);
  queue.stop = true;
  queue.free_changed.notify_all();
  queue.filled_changed.wait(guard, [] { return queue.done; });
  guard.unlock();
  std::free(queue.memory);
  queue.memory = nullptr;
}

// The entries and blocks of the queue, in order, as the entry loop takes them.
class ahead_feed final : public ace_entry_feed {
 public:
  ~ahead_feed() { give_back(); }

  // The next file entry; false at the end of the entries.
  bool next_entry() {
    for (;;) {
      const item* it = take();
      if (it->kind == item::end) return false;
      if (it->kind != item::entry) continue;  // blocks of an entry left early
      entry_ = it;
      header_ = it->header;
      std::memcpy(rest_, chunk_data(it), it->size);
      header_.rest = rest_;
      crc_ = it->crc;
      return true;
    }
  }

  const ace_header_record& header() override { return header_; }

  void init_entry() override { replay(*entry_); }

  ULONG next_block(const UCHAR*& bytes) override {
    const item* it = take();
    if (it->kind != item::block) {
      // The ahead thread stopped before the end of the entry (a user
      // break): the entry ends; next_entry takes the end item again.
      if (it != &ended_) --next_;
      return 0;
    }
    replay(*it);
    crc_ = it->crc;
    bytes = chunk_data(it);
    return it->size;
  }

  ULONG crc() override { return crc_; }

 private:
  const item* take() {
    if (current_ == nullptr || next_ == current_->count) {
      std::unique_lock<std::mutex> guard(queue.lock);
      if (current_ != nullptr) {
        queue.free_list[queue.free_count++] = current_;
        queue.free_changed.notify_all();
        current_ = nullptr;
      }
      queue.filled_changed.wait(guard, [] { return queue.filled_count > 0 || queue.done; });
      if (queue.filled_count == 0) return &ended_;
      current_ = queue.filled[queue.filled_first];
      queue.filled_first = (queue.filled_first + 1) % chunk_count;
      --queue.filled_count;
      next_ = 0;
    }
    return &current_->items[next_++];
  }

  void give_back() {
    if (current_ == nullptr) return;
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.free_list[queue.free_count++] = current_;
    queue.free_changed.notify_all();
    current_ = nullptr;
  }

  const UCHAR* chunk_data(const item* it) const { return current_->data + it->offset; }

  // What the serial run would have done at this step: the report, then the
  // error state. A read error only while no error stands: the serial
  // reader reads nothing then.
  void replay(const item& it) {
    if (it.error == ace_error_read && ace_error != ace_error_none) return;
    if (it.has_text) ace_report_text(reinterpret_cast<const char*>(current_->data + it.text_offset));
    if (it.error != ace_error_none) ace_error = it.error;
  }

  chunk* current_ = nullptr;
  int next_ = 0;
  const item* entry_ = nullptr;
  ace_header_record header_{};
  UCHAR rest_[ace_header_keep];
  ULONG crc_ = ace_crc_start;
  item ended_{item::end, 0, false, 0, 0, 0, 0, {}};
};

}  // namespace

void ace_set_decode_ahead(bool on) { decode_ahead = on; }

bool ace_decode_ahead_in_force() {
  static const unsigned cores = std::thread::hardware_concurrency();
  return decode_ahead && cores > 1;
}

bool ace_entry_loop_ahead() {
  if (!start()) return false;
  {
    ahead_feed feed;
    ace_behind_begin();
    while (ace_error == ace_error_none && feed.next_entry()) {
      if (!ace_process_entry(nullptr, feed)) break;
    }
    ace_behind_end();
  }
  stop();
  return true;
}
