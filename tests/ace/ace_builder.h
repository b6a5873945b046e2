// Hand-built ACE archives for the extractor's tests: block headers with their
// CRC, a bit writer for LZ77 streams, and a small table coder that assigns
// codes through the extractor's own ace_make_code.
#pragma once

#include "ace/ace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace acetest {

using bytes = std::vector<UCHAR>;

inline void put16(bytes& b, unsigned v) {
  b.push_back(static_cast<UCHAR>(v));
  b.push_back(static_cast<UCHAR>(v >> 8));
}
inline void put32(bytes& b, ULONG v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UCHAR>(v >> (8 * i)));
}
inline void append(bytes& to, const bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

inline ULONG crc_of(const bytes& b) { return ace_crc32(ace_crc_start, b.data(), static_cast<ULONG>(b.size())); }

// A block: header_crc, header_size, then body (type onwards), then data.
inline bytes block(const bytes& body, const bytes& data = {}) {
  bytes b;
  put16(b, crc_of(body) & 0xFFFF);
  put16(b, static_cast<unsigned>(body.size()));
  append(b, body);
  append(b, data);
  return b;
}

inline bytes main_body(USHORT flags = 0, UCHAR volume = 0, const bytes& tail = {}) {
  bytes b;
  b.push_back(ace_type_main);  // header_type
  put16(b, flags);             // header_flags
  for (char c : std::string("**ACE**")) b.push_back(static_cast<UCHAR>(c));
  b.push_back(20);       // extract_version
  b.push_back(20);       // creator_version
  b.push_back(1);        // host_os
  b.push_back(volume);   // volume_number
  put32(b, 0x5A8E6000);  // created
  put16(b, 0);           // reserved
  put16(b, 0);
  put32(b, 0);
  b.push_back(0);  // av_size
  append(b, tail);
  return b;
}

inline bytes main_header(USHORT flags = 0, UCHAR volume = 0) { return block(main_body(flags, volume)); }

struct entry {
  std::string name;
  bytes data;  // the data area as stored
  ULONG original_size = 0;
  ULONG crc32 = ace_crc_start;
  UCHAR method = ace_method_stored;
  USHORT dict_param = 10;  // 2^20
  USHORT flags = ace_flag_data;
  ULONG attributes = 0x20;
  ULONG file_time = (ULONG{0x5A8E} << 16) | 0x6000;  // 2025-04-14 12:00:00
  bytes comment_tail;                                // extra header bytes after the name
};

inline bytes file_body(const entry& e) {
  bytes b;
  b.push_back(ace_type_file);                      // header_type
  put16(b, e.flags);                               // header_flags
  put32(b, static_cast<ULONG>(e.data.size()));     // data_size
  put32(b, e.original_size);                       // original_size
  put32(b, e.file_time);                           // file_time
  put32(b, e.attributes);                          // attributes
  put32(b, e.crc32);                               // crc32
  b.push_back(e.method);                           // method
  b.push_back(0);                                  // quality
  put16(b, e.dict_param);                          // dict_param
  put16(b, 0);                                     // reserved
  put16(b, static_cast<unsigned>(e.name.size()));  // name_size
  for (char c : e.name) b.push_back(static_cast<UCHAR>(c));
  append(b, e.comment_tail);
  return b;
}

inline bytes file_block(const entry& e) { return block(file_body(e), e.data); }

inline bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// A stored entry holding content, with its CRC.
inline entry stored(const std::string& name, const bytes& content) {
  entry e;
  e.name = name;
  e.data = content;
  e.original_size = static_cast<ULONG>(content.size());
  e.crc32 = crc_of(content);
  return e;
}

// ---------------------------------------------------------------------------
// Bit writer: fields most significant bit first into little-endian 32-bit words.
// ---------------------------------------------------------------------------

class bit_writer {
 public:
  void put(ULONG value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      acc_ = (acc_ << 1) | ((value >> i) & 1);
      if (++count_ == 32) flush_word();
    }
  }
  // Whole words; the last one padded with zeros, plus one spare word so that
  // the reader's look-ahead lies inside the data area.
  bytes finish() {
    while (count_ != 0) put(0, 1);
    bytes out = words_;
    put32(out, 0);
    return out;
  }

 private:
  void flush_word() {
    put32(words_, acc_);
    acc_ = 0;
    count_ = 0;
  }
  bytes words_;
  ULONG acc_ = 0;
  int count_ = 0;
};

// ---------------------------------------------------------------------------
// Table coder: writes a width table the way the decoder reads it and keeps
// the codes that the decoder's table gives each symbol.
// ---------------------------------------------------------------------------

struct code {
  ULONG bits = 0;
  int width = 0;
};

// Codes of symbols 0..n from widths, read back from ace_make_code's table.
inline std::vector<code> codes_from(int max_width, std::vector<UCHAR>& widths) {
  std::vector<USHORT> table(ace_table_size, 0xFFFF);
  const int n = static_cast<int>(widths.size()) - 1;
  std::vector<code> out(widths.size());
  if (!ace_make_code(max_width, n, widths.data(), table.data())) return {};
  for (int e = 0; e < (1 << max_width);) {
    USHORT s = table[e];
    if (s == 0xFFFF) break;
    int w = widths[s];
    out[s] = {static_cast<ULONG>(e >> (max_width - w)), w};
    e += 1 << (max_width - w);
  }
  return out;
}

// Writes widths[0..n] (n = widths.size() - 1) and returns the symbol codes.
inline std::vector<code> write_widths(bit_writer& w, std::vector<UCHAR> widths) {
  const int n = static_cast<int>(widths.size()) - 1;
  int low = 99, high = 0;
  for (UCHAR x : widths) {
    if (x != 0 && x < low) low = x;
    if (x > high) high = x;
  }
  if (high == 0) low = 1, high = 1;
  low -= 1;                        // stored values v = width - low are 1..high-low
  const int top = high - low + 1;  // v < top; symbol `top` is the zero run
  w.put(static_cast<ULONG>(n), 9);
  w.put(static_cast<ULONG>(low), 4);
  w.put(static_cast<ULONG>(top), 4);
  int cw = 1;
  while ((1 << cw) < top + 1) ++cw;
  std::vector<UCHAR> ww(static_cast<size_t>(top) + 1, static_cast<UCHAR>(cw));
  for (int i = 0; i <= top; ++i) w.put(ww[static_cast<size_t>(i)], 3);
  std::vector<code> wc = codes_from(ace_width_table_bits, ww);
  int prev = 0;
  for (int i = 0; i <= n; ++i) {
    const int v = widths[static_cast<size_t>(i)] == 0 ? 0 : widths[static_cast<size_t>(i)] - low;
    const int c = ((v - prev) % top + top) % top;
    w.put(wc[static_cast<size_t>(c)].bits, wc[static_cast<size_t>(c)].width);
    prev = v;
  }
  return codes_from(ace_table_bits, widths);
}

// An LZ77 stream with one block of tables: main and length widths as given.
class lz_writer {
 public:
  lz_writer(const std::vector<UCHAR>& main_widths, const std::vector<UCHAR>& length_widths, int block_count) {
    tables(main_widths, length_widths, block_count);
  }
  // Widths 9 for every literal and every other symbol; lengths 8 each.
  static lz_writer flat(int block_count = 0x7FFF) {
    return lz_writer(std::vector<UCHAR>(ace_main_symbols, 9), std::vector<UCHAR>(ace_length_symbols, 8), block_count);
  }
  void tables(const std::vector<UCHAR>& main_widths, const std::vector<UCHAR>& length_widths, int block_count) {
    main_ = write_widths(bits_, main_widths);
    length_ = write_widths(bits_, length_widths);
    bits_.put(static_cast<ULONG>(block_count), 15);
  }
  void symbol(int s) { bits_.put(main_[static_cast<size_t>(s)].bits, main_[static_cast<size_t>(s)].width); }
  void length(int t) { bits_.put(length_[static_cast<size_t>(t)].bits, length_[static_cast<size_t>(t)].width); }
  void literal(UCHAR b) { symbol(b); }
  void literals(const std::string& s) {
    for (char c : s) literal(static_cast<UCHAR>(c));
  }
  // A new distance d (copy from d + 1 back) with length symbol t.
  void distance(ULONG d, int t) {
    int k = 0;
    if (d <= 1) {
      k = static_cast<int>(d);
      symbol(260 + k);
    } else {
      int top = 31;
      while (!((d >> top) & 1)) --top;
      k = top + 1;
      symbol(260 + k);
      bits_.put(d - (1u << top), top);
    }
    length(t);
  }
  void repeat(int k, int t) {
    symbol(256 + k);
    length(t);
  }
  void raw(ULONG v, int width) { bits_.put(v, width); }
  bytes finish() { return bits_.finish(); }

 private:
  bit_writer bits_;
  std::vector<code> main_, length_;
};

// An LZ77 entry of the given stream and expected content.
inline entry lz(const std::string& name, const bytes& stream, const bytes& content) {
  entry e = stored(name, content);
  e.method = ace_method_lz77;
  e.data = stream;
  return e;
}

inline bytes archive(const std::vector<entry>& entries, USHORT main_flags = 0) {
  bytes a = main_header(main_flags);
  for (const entry& e : entries) append(a, file_block(e));
  return a;
}

// ---------------------------------------------------------------------------
// Walking a ready archive: where each file entry's block lies, and a header
// sealed again after a change.
// ---------------------------------------------------------------------------

struct entry_at {
  size_t header;  // offset of the block
  size_t body;    // offset of header_type
  size_t size;    // header_size
  size_t data;    // offset of the data area
  size_t data_size;
};

inline std::vector<entry_at> file_entries(const bytes& a) {
  std::vector<entry_at> out;
  size_t at = 0;
  while (at + 4 <= a.size()) {
    const size_t hs = a[at + 2] | size_t(a[at + 3]) << 8;
    const size_t body = at + 4;
    const unsigned flags = a[body + 1] | unsigned(a[body + 2]) << 8;
    size_t ds = 0;
    if (flags & ace_flag_data)
      ds = a[body + 3] | size_t(a[body + 4]) << 8 | size_t(a[body + 5]) << 16 | size_t(a[body + 6]) << 24;
    if (a[body] == ace_type_file) out.push_back({at, body, hs, body + hs, ds});
    at = body + hs + ds;
  }
  return out;
}

inline void reseal(bytes& a, const entry_at& e) {
  const ULONG crc = ace_crc32(ace_crc_start, a.data() + e.body, static_cast<ULONG>(e.size));
  a[e.header] = static_cast<UCHAR>(crc);
  a[e.header + 1] = static_cast<UCHAR>(crc >> 8);
}

}  // namespace acetest
