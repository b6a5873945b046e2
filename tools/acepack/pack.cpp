// Packing: the entry contents stream through bounded buffers into jobs that
// worker threads encode, and the archive is written in entry order as the
// jobs come back.
//
//   stream:  | entry 0 | entry 1 ......................| entry 2 | ...
//   jobs:    |<- job 0: chunk_size ->|<- job 1 ->|<- job 2 ->| ...
//   job 1's buffer:      |<- history ->|<- coded range ->|
//
// A job codes its range; the history before it (the last window of the
// stream, or one job's length when jobs are shorter, as far as its first
// entry may reach back) only primes the match finder. An entry cut over several jobs is one bit stream: the pieces join
// bit by bit, each a run of whole blocks, and a piece that does not start the
// entry uses no repeat distance it has not set itself (the decoder's four
// distances carry over from the piece before). Each file header is written as
// a placeholder and written again once the entry's packed size is known.
#include "tools/acepack/acepack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ace/ace_format.h"
#include "tools/acepack/codes.h"
#include "tools/acepack/lz77.h"

namespace acepack {

namespace {

// ---------------------------------------------------------------- headers

constexpr uint8_t version = 20;  // version needed to extract, and ours
constexpr uint8_t host_os2 = 1;
constexpr uint16_t dict_code = ace_dict_code_max;     // 2^20: the extractor's full window
constexpr uint32_t dos_epoch = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00

void put16(uint8_t* at, uint32_t x) {
  at[0] = static_cast<uint8_t>(x);
  at[1] = static_cast<uint8_t>(x >> 8);
}
void put32(uint8_t* at, uint32_t x) {
  put16(at, x & 0xFFFF);
  put16(at + 2, x >> 16);
}

// The block's front (header_crc, header_size), then the body.
std::vector<uint8_t> block_header(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(ace_block_front);
  put16(out.data(), ace_header_crc(body.data(), body.size()));
  put16(out.data() + 2, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Bodies are written field by field at the offsets the extractor reads them
// at (ace_at_*); fields not set (reserved ones) stay zero.
std::vector<uint8_t> main_header(bool solid, uint32_t created) {
  std::vector<uint8_t> body(ace_main_fixed);
  uint8_t* b = body.data();
  b[ace_at_type] = ace_type_main;
  put16(b + ace_at_flags, solid ? ace_flag_solid : 0);
  std::memcpy(b + ace_at_signature, ace_signature, sizeof ace_signature);
  b[ace_at_extract_version] = version;
  b[ace_at_creator_version] = version;
  b[ace_at_host_os] = host_os2;
  b[ace_at_volume] = 0;
  put32(b + ace_at_created, created);
  b[ace_at_av_size] = 0;  // no authenticity text
  return block_header(body);
}

struct file_record {
  uint32_t packed, original, dos_time, attributes, crc;
  uint8_t method, quality;
};

std::vector<uint8_t> file_header(const file_record& r, const std::string& name) {
  std::vector<uint8_t> body(ace_file_fixed);
  uint8_t* b = body.data();
  b[ace_at_type] = ace_type_file;
  put16(b + ace_at_flags, ace_flag_data);
  put32(b + ace_at_data_size, r.packed);
  put32(b + ace_at_original, r.original);
  put32(b + ace_at_time, r.dos_time);
  put32(b + ace_at_attributes, r.attributes);
  put32(b + ace_at_crc, r.crc);
  b[ace_at_method] = r.method;
  b[ace_at_quality] = r.quality;
  put16(b + ace_at_dict, dict_code);
  put16(b + ace_at_name_size, static_cast<uint32_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  return block_header(body);
}

// A stored name must stay below the extraction directory: relative, no
// drive, no "." or ".." component, no empty component.
bool check_name(const pack_input& in, std::string& error) {
  const std::string& n = in.name;
  if (n.empty()) {
    error = "empty entry name";
    return false;
  }
  if (n.size() > max_name_length) {
    error = "entry name longer than " + std::to_string(max_name_length) + " characters: " + n;
    return false;
  }
  if (n.find('/') != std::string::npos || n.find('\0') != std::string::npos) {
    error = "entry name must use backslashes only: " + n;
    return false;
  }
  if (n.find(':') != std::string::npos) {
    error = "entry name must not carry a drive: " + n;
    return false;
  }
  size_t start = 0;
  for (;;) {
    size_t end = n.find('\\', start);
    std::string part = n.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") {
      error = "entry name must be a plain relative path: " + n;
      return false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// ---------------------------------------------------------------- ends

// Where the archive goes.
class output_sink {
 public:
  virtual ~output_sink() = default;
  virtual bool write(const uint8_t* p, size_t n) = 0;
  virtual uint64_t size() const = 0;
  // Writes over bytes already written; the end stays where it is.
  virtual bool write_at(uint64_t at, const std::vector<uint8_t>& bytes) = 0;
  virtual bool truncate(uint64_t size) = 0;
};

class vector_sink : public output_sink {
 public:
  explicit vector_sink(std::vector<uint8_t>& out) : out_(out) {}
  bool write(const uint8_t* p, size_t n) override {
    out_.insert(out_.end(), p, p + n);
    return true;
  }
  uint64_t size() const override { return out_.size(); }
  bool write_at(uint64_t at, const std::vector<uint8_t>& bytes) override {
    std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<long>(at));
    return true;
  }
  bool truncate(uint64_t size) override {
    out_.resize(static_cast<size_t>(size));
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
};

// A file positioned at the archive's start, which may follow other bytes.
class file_sink : public output_sink {
 public:
  explicit file_sink(std::FILE* f) : f_(f), base_(ftello(f)) {}
  bool write(const uint8_t* p, size_t n) override {
    if (n != 0 && std::fwrite(p, 1, n, f_) != n) return false;
    size_ += n;
    return true;
  }
  uint64_t size() const override { return size_; }
  bool write_at(uint64_t at, const std::vector<uint8_t>& bytes) override {
    return fseeko(f_, base_ + static_cast<off_t>(at), SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size() &&
           fseeko(f_, base_ + static_cast<off_t>(size_), SEEK_SET) == 0;
  }
  bool truncate(uint64_t size) override {
    size_ = size;
    return std::fflush(f_) == 0 && ftruncate(fileno(f_), base_ + static_cast<off_t>(size)) == 0 &&
           fseeko(f_, base_ + static_cast<off_t>(size), SEEK_SET) == 0;
  }

 private:
  std::FILE* f_;
  off_t base_;
  uint64_t size_ = 0;
};

// Where the entry contents come from, one entry after the other.
class input_source {
 public:
  virtual ~input_source() = default;
  // Starts entry i (a file); its size.
  virtual bool open(size_t i, uint64_t& size, std::string& error) = 0;
  // Up to n bytes of the open entry; false on a read error.
  virtual bool read(uint8_t* p, size_t n, size_t& got, std::string& error) = 0;
};

class memory_source : public input_source {
 public:
  explicit memory_source(const std::vector<std::vector<uint8_t>>& contents) : contents_(contents) {}
  bool open(size_t i, uint64_t& size, std::string&) override {
    at_ = &contents_[i];
    pos_ = 0;
    size = at_->size();
    return true;
  }
  bool read(uint8_t* p, size_t n, size_t& got, std::string&) override {
    got = std::min(n, at_->size() - pos_);
    if (got != 0) std::memcpy(p, at_->data() + pos_, got);
    pos_ += got;
    return true;
  }

 private:
  const std::vector<std::vector<uint8_t>>& contents_;
  const std::vector<uint8_t>* at_ = nullptr;
  size_t pos_ = 0;
};

class file_source : public input_source {
 public:
  explicit file_source(const std::vector<pack_input>& inputs) : inputs_(inputs) {}
  ~file_source() override { close(); }
  bool open(size_t i, uint64_t& size, std::string& error) override {
    close();
    path_ = inputs_[i].host_path;
    f_ = std::fopen(path_.c_str(), "rb");
    struct stat st {};
    if (f_ == nullptr || fstat(fileno(f_), &st) != 0) {
      error = "cannot open " + path_;
      return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  bool read(uint8_t* p, size_t n, size_t& got, std::string& error) override {
    got = std::fread(p, 1, n, f_);
    if (std::ferror(f_)) {
      error = "cannot read " + path_;
      return false;
    }
    return true;
  }

 private:
  void close() {
    if (f_ != nullptr) std::fclose(f_);
    f_ = nullptr;
  }
  const std::vector<pack_input>& inputs_;
  std::string path_;
  std::FILE* f_ = nullptr;
};

// ---------------------------------------------------------------- jobs

// Bytes of the stream a job codes, and the history before them.
constexpr uint64_t default_job_size = 4u << 20;
constexpr uint64_t history_size = 1u << ace_window_bits_max;
// Limits of the memory in use: workers, and jobs read ahead of the writer.
constexpr unsigned max_workers = 6;

struct entry_span {
  uint64_t begin = 0, end = 0;  // stream offsets
  uint32_t crc = ace_crc_initial;
  bool read = false;  // all its bytes are in the stream
};

struct stream_piece {
  size_t entry;
  uint64_t begin, end;  // stream offsets
  bool entry_start, entry_end;
  detail::bit_piece bits;
};

struct coding_job {
  uint64_t history = 0;  // stream offset of data[0]
  uint64_t begin = 0;    // coded range [begin, end)
  std::vector<uint8_t> data;
  std::vector<stream_piece> pieces;
  bool done = false;
};

// Codes one job: every piece in order with one encoder, primed with the
// history its first piece may reach.
void encode_job(coding_job& job, const std::vector<entry_span>& entries, const pack_options& options,
                const std::function<void(uint64_t)>& coded) {
  if (options.store || job.pieces.empty()) return;
  detail::lz77_encoder encoder(options.level, job.data.size());
  auto floor_of = [&](const stream_piece& p) {
    const uint64_t floor = options.solid ? job.history : std::max(entries[p.entry].begin, job.history);
    return static_cast<size_t>(floor - job.history);
  };
  const stream_piece& first = job.pieces.front();
  const size_t first_floor = floor_of(first);
  const size_t range_at = static_cast<size_t>(job.begin - job.history);
  if (first_floor < range_at) encoder.warm_up(job.data.data(), first_floor, first_floor, range_at);
  for (stream_piece& p : job.pieces) {
    uint64_t last = 0;
    auto step = [&](uint64_t done) {
      coded(done - last);
      last = done;
    };
    encoder.encode(job.data.data(), floor_of(p), static_cast<size_t>(p.begin - job.history),
                   static_cast<size_t>(p.end - job.history), p.entry_start, p.bits, step);
  }
}

class worker_pool {
 public:
  // coded(n): n more bytes are coded; called on the worker's thread.
  worker_pool(unsigned count, const std::vector<entry_span>& entries, const pack_options& options,
              std::function<void(uint64_t)> coded)
      : entries_(entries), options_(options), coded_(std::move(coded)) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  }
  ~worker_pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  bool threaded() const { return !threads_.empty(); }
  void submit(coding_job* job) {
    if (!threaded()) {
      encode_job(*job, entries_, options_, coded_);
      job->done = true;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_one();
  }
  // Waits for the job, calling tick now and then meanwhile.
  void wait(coding_job* job, const std::function<void()>& tick = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finished_.wait_for(lock, std::chrono::milliseconds(100), [&] { return job->done; })) {
      if (!tick) continue;
      lock.unlock();
      tick();
      lock.lock();
    }
  }

 private:
  void run() {
    for (;;) {
      coding_job* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      encode_job(*job, entries_, options_, coded_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      finished_.notify_all();
    }
  }

  const std::vector<entry_span>& entries_;
  const pack_options& options_;
  std::function<void(uint64_t)> coded_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<coding_job*> queue_;
  bool stopping_ = false;
};

// ---------------------------------------------------------------- writer

// Joins an entry's pieces into its bit stream and sends it on in pieces.
class entry_writer {
 public:
  explicit entry_writer(output_sink& sink) : sink_(sink), bits_(buffer_) {}
  void append(const detail::bit_piece& p) {
    if (bits_.tail_bits() == 0 && buffer_.empty()) {
      ok_ = ok_ && sink_.write(p.words.data(), p.words.size());
    } else {
      for (size_t i = 0; i + 4 <= p.words.size(); i += 4) bits_.put(ace_get32(p.words.data() + i), 32);
    }
    bits_.put(p.tail, p.tail_bits);
    drain(false);
  }
  // The last word, padded; false when a write failed.
  bool finish() {
    bits_.flush();
    drain(true);
    const bool ok = ok_;
    ok_ = true;
    return ok;
  }

 private:
  void drain(bool all) {
    if (!all && buffer_.size() < (1u << 18)) return;
    ok_ = ok_ && sink_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  output_sink& sink_;
  std::vector<uint8_t> buffer_;
  detail::bit_writer bits_;
  bool ok_ = true;
};

struct archive_packer {
  const std::vector<pack_input>& inputs;
  const pack_options& options;
  input_source& source;
  input_source& again;  // for entries read once more
  output_sink& sink;
  std::string& error;
  uint64_t total;  // bytes of all entries, for the progress

  std::vector<entry_span> entries{};
  size_t next_read = 0;  // entry the reader is in or comes to next
  uint64_t left_in_entry = 0;
  bool in_entry = false;
  uint64_t stream = 0;          // bytes read so far
  std::vector<uint8_t> tail{};  // the last history_size bytes of the stream

  size_t next_written = 0;  // first entry whose header is not yet final
  uint64_t header_at = 0, data_at = 0;
  entry_writer writer{sink};
  std::atomic<uint64_t> coded{0};
  uint64_t reported = 0;

  void report() {
    const uint64_t now = coded.load();
    if (!options.progress || now <= reported) return;
    reported = now;
    options.progress(now, total);
  }

  bool entry_has_data(size_t i) const { return !inputs[i].directory && entries[i].end > entries[i].begin; }

  file_record record(size_t i) const {
    const pack_input& in = inputs[i];
    file_record r{};
    r.original = static_cast<uint32_t>(entries[i].end - entries[i].begin);
    r.dos_time = in.dos_time;
    r.attributes = in.directory ? (in.attributes | attr_directory) : (in.attributes & ~attr_directory);
    r.crc = entries[i].crc;
    r.method = ace_method_stored;
    return r;
  }

  uint64_t job_size() const { return options.job_size > 0 ? options.job_size : default_job_size; }

  // Reads the next job's bytes: up to job_size() of the stream, with the
  // history before them. False on a read error; an empty job at the end.
  bool read_job(coding_job& job) {
    job.history = stream - tail.size();
    job.begin = stream;
    job.data = tail;
    const uint64_t chunk_size = job_size();
    while (stream - job.begin < chunk_size && next_read < inputs.size()) {
      if (!in_entry) {
        entry_span& e = entries[next_read];
        e.begin = e.end = stream;
        if (inputs[next_read].directory) {
          e.read = true;
          ++next_read;
          continue;
        }
        uint64_t size = 0;
        if (!source.open(next_read, size, error)) return false;
        if (size > 0xFFFFFFFFull) {
          error = "file larger than 4 GB: " + inputs[next_read].name;
          return false;
        }
        left_in_entry = size;
        in_entry = true;
      }
      entry_span& e = entries[next_read];
      const uint64_t want = std::min(left_in_entry, chunk_size - (stream - job.begin));
      const size_t at = job.data.size();
      job.data.resize(at + static_cast<size_t>(want));
      size_t got = 0;
      if (want > 0 && !source.read(job.data.data() + at, static_cast<size_t>(want), got, error)) return false;
      if (got < want) {
        error = "file changed while packing (shorter than it was): " + inputs[next_read].name;
        return false;
      }
      e.crc = ace_crc32_update(e.crc, job.data.data() + at, got);
      const uint64_t begin = stream;
      stream += got;
      left_in_entry -= got;
      e.end = stream;
      if (got > 0) job.pieces.push_back({next_read, begin, stream, begin == e.begin, left_in_entry == 0, {}});
      if (left_in_entry == 0) {
        uint8_t probe;
        size_t more = 0;
        if (!source.read(&probe, 1, more, error)) return false;
        if (more != 0) {
          error = "file changed while packing (longer than it was): " + inputs[next_read].name;
          return false;
        }
        e.read = true;
        in_entry = false;
        ++next_read;
      }
    }
    // As far back as the window reaches, but no further than a job is long.
    const size_t keep = static_cast<size_t>(std::min({history_size, chunk_size, uint64_t{job.data.size()}}));
    tail.assign(job.data.end() - static_cast<long>(keep), job.data.end());
    return true;
  }

  bool write(const uint8_t* p, size_t n) {
    if (sink.write(p, n)) return true;
    error = "cannot write the archive";
    return false;
  }

  // Headers of the entries before `upto` that hold no data: directories and empty files.
  bool write_empty_entries(size_t upto) {
    for (; next_written < upto; ++next_written) {
      const std::vector<uint8_t> h = file_header(record(next_written), inputs[next_written].name);
      if (!write(h.data(), h.size())) return false;
    }
    return true;
  }

  bool write_job(const coding_job& job) {
    for (const stream_piece& p : job.pieces) {
      if (!write_empty_entries(p.entry)) return false;
      const pack_input& in = inputs[p.entry];
      if (p.entry_start) {
        header_at = sink.size();
        const std::vector<uint8_t> placeholder = file_header(record(p.entry), in.name);
        if (!write(placeholder.data(), placeholder.size())) return false;
        data_at = sink.size();
      }
      const uint8_t* raw = job.data.data() + (p.begin - job.history);
      if (options.store) {
        if (!write(raw, static_cast<size_t>(p.end - p.begin))) return false;
        coded += p.end - p.begin;
      } else {
        writer.append(p.bits);
      }
      if (p.entry_end && !finish_entry(p, job)) return false;
    }
    report();
    return true;
  }

  bool finish_entry(const stream_piece& p, const coding_job& job) {
    if (!options.store && !writer.finish()) {
      error = "cannot write the archive";
      return false;
    }
    file_record r = record(p.entry);
    const uint64_t packed = sink.size() - data_at;
    if (!options.store && packed < r.original) {
      r.method = ace_method_lz77;
      r.quality = static_cast<uint8_t>(options.level);
      r.packed = static_cast<uint32_t>(packed);
    } else if (!options.store) {
      // Coding did not pay: the bytes go as they are.
      if (!sink.truncate(data_at) || !write_stored(p, job)) {
        if (error.empty()) error = "cannot write the archive";
        return false;
      }
      r.packed = r.original;
    } else {
      r.packed = r.original;
    }
    if (!sink.write_at(header_at, file_header(r, inputs[p.entry].name))) {
      error = "cannot write the archive";
      return false;
    }
    next_written = p.entry + 1;
    return true;
  }

  // The entry's bytes again: from the job when it lies within it, else
  // read once more from its source, which must give the same bytes.
  bool write_stored(const stream_piece& p, const coding_job& job) {
    const entry_span& e = entries[p.entry];
    if (e.begin >= job.begin)
      return write(job.data.data() + (e.begin - job.history), static_cast<size_t>(e.end - e.begin));
    uint64_t size = 0;
    if (!again.open(p.entry, size, error)) return false;
    std::vector<uint8_t> buffer(1u << 16);
    uint32_t crc = ace_crc_initial;
    uint64_t left = e.end - e.begin;
    while (left > 0) {
      size_t got = 0;
      if (!again.read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), got, error))
        return false;
      if (got == 0) break;
      crc = ace_crc32_update(crc, buffer.data(), got);
      if (!write(buffer.data(), got)) return false;
      left -= got;
    }
    if (left != 0 || crc != e.crc) {
      error = "file changed while packing: " + inputs[p.entry].name;
      return false;
    }
    return true;
  }

  bool run() {
    if (options.level < min_level || options.level > max_level) {
      error = "compression level must be " + std::to_string(min_level) + " to " + std::to_string(max_level);
      return false;
    }
    for (const pack_input& in : inputs) {
      if (!check_name(in, error)) return false;
    }
    entries.assign(inputs.size(), entry_span{});
    uint32_t created = 0;
    for (const pack_input& in : inputs) created = std::max(created, in.dos_time);
    const std::vector<uint8_t> mh = main_header(options.solid, created ? created : dos_epoch);
    if (!write(mh.data(), mh.size())) return false;

    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    unsigned count = options.threads > 0 ? static_cast<unsigned>(options.threads) : std::min(hardware, max_workers);
    if (options.store || total <= job_size()) count = 0;
    // One job ahead per worker, and the one being written.
    const size_t ahead = count + 1;

    std::deque<std::unique_ptr<coding_job>> jobs;
    bool ok = true;
    {
      const bool threaded = count > 1;
      worker_pool workers(threaded ? count : 0, entries, options, [&](uint64_t n) {
        coded += n;
        if (!threaded) report();
      });
      auto tick = [&] { report(); };
      bool more = true;
      while (ok && (more || !jobs.empty())) {
        while (ok && more && jobs.size() < ahead) {
          auto job = std::make_unique<coding_job>();
          ok = read_job(*job);
          more = next_read < inputs.size();
          if (!ok) break;
          if (job->pieces.empty()) continue;
          workers.submit(job.get());
          jobs.push_back(std::move(job));
        }
        if (jobs.empty()) break;
        workers.wait(jobs.front().get(), tick);
        if (ok) ok = write_job(*jobs.front());
        jobs.pop_front();
      }
      // worker_pool finish what they hold before the jobs go.
      for (auto& job : jobs) workers.wait(job.get());
    }
    if (!ok || !write_empty_entries(inputs.size())) return false;
    if (options.progress && reported < total) options.progress(total, total);
    return true;
  }
};

bool pack_into(const std::vector<pack_input>& inputs, input_source& source, input_source& again, uint64_t total,
               const pack_options& options, output_sink& sink, uint32_t& file_count, std::string& error) {
  file_count = 0;
  archive_packer packer{inputs, options, source, again, sink, error, total};
  if (!packer.run()) return false;
  file_count = static_cast<uint32_t>(inputs.size());
  return true;
}

uint64_t total_size(const std::vector<pack_input>& inputs) {
  uint64_t total = 0;
  for (const pack_input& in : inputs) {
    struct stat st {};
    if (!in.directory && ::stat(in.host_path.c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

}  // namespace

bool pack_memory(const std::vector<pack_input>& inputs, const std::vector<std::vector<uint8_t>>& contents,
                 const pack_options& options, std::vector<uint8_t>& out, uint32_t& file_count, std::string& error) {
  out.clear();
  file_count = 0;
  if (contents.size() != inputs.size()) {
    error = "one content per input is needed";
    return false;
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].directory && !contents[i].empty()) {
      error = "directory entry with content: " + inputs[i].name;
      return false;
    }
    if (contents[i].size() > 0xFFFFFFFFull) {
      error = "entry larger than 4 GB: " + inputs[i].name;
      return false;
    }
  }
  memory_source source(contents), again(contents);
  uint64_t total = 0;
  for (const auto& c : contents) total += c.size();
  vector_sink sink(out);
  if (pack_into(inputs, source, again, total, options, sink, file_count, error)) return true;
  out.clear();
  return false;
}

bool pack(const std::vector<pack_input>& inputs, const pack_options& options, std::vector<uint8_t>& out,
          uint32_t& file_count, std::string& error) {
  out.clear();
  file_source source(inputs), again(inputs);
  vector_sink sink(out);
  if (pack_into(inputs, source, again, total_size(inputs), options, sink, file_count, error)) return true;
  out.clear();
  return false;
}

bool pack_file(const std::vector<pack_input>& inputs, const pack_options& options, std::FILE* out, uint64_t& size,
               uint32_t& file_count, std::string& error) {
  file_source source(inputs), again(inputs);
  file_sink sink(out);
  const bool ok =
      pack_into(inputs, source, again, total_size(inputs), options, sink, file_count, error) && std::fflush(out) == 0;
  size = sink.size();
  if (!ok && error.empty()) error = "cannot write the archive";
  return ok;
}

}  // namespace acepack
