// ACE decompression: stored entries and LZ77 with Huffman codes, produced one
// output block at a time through the sliding window.

#include "ace/ace_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

ace_decoder_state ace_decoder;

namespace {

int window_bits_limit = ace_window_bits_max;

constexpr int first_repeat = ace_first_repeat;
constexpr int width_field_bits = ace_width_field_bits;

// Words of the bit buffer are little-endian in the stream.
void words_from_stream(ULONG* words, ULONG bytes) {
  if constexpr (std::endian::native == std::endian::big) {
    for (ULONG i = 0; i < (bytes + 3) / 4; ++i) {
      ULONG w = words[i];
      words[i] = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
    }
  }
}

// The bit buffer's words into stream_bytes, most significant byte first.
void mirror_words() {
  ace_decoder_state& d = ace_decoder;
  for (int i = 0; i < ace_bit_buffer_words; ++i) {
    ULONG w = d.bit_buffer[i];
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
    std::memcpy(d.stream_bytes + 4 * i, &w, sizeof w);
  }
}

// ---------------------------------------------------------------------------
// Bit reader
//
// A cursor is a local copy of the reader's position so that the symbol loop
// keeps it in registers (writes to the window may alias the global state).
//
//   word[word_index]          word[word_index + 1]
//   |<- bit_index ->|.........|.................|
//                   ^ bits starts here, 32 bits wide
// ---------------------------------------------------------------------------

struct bit_cursor {
  ULONG* words;
  int word_index;
  int bit_index;
  ULONG bits;
};

bit_cursor load_cursor() {
  const ace_decoder_state& d = ace_decoder;
  return {d.bit_buffer, d.word_index, d.bit_index, d.bits};
}

void store_cursor(const bit_cursor& c) {
  ace_decoder.word_index = static_cast<SHORT>(c.word_index);
  ace_decoder.bit_index = static_cast<SHORT>(c.bit_index);
  ace_decoder.bits = c.bits;
}

// Keeps words 1022 and 1023 and reads the next 4088 bytes behind them; at the
// end of the data area the rest of the buffer keeps its old contents.
[[gnu::noinline]] void refill(bit_cursor& c) {
  c.word_index -= ace_refill_at;
  c.words[0] = c.words[ace_refill_at];
  c.words[1] = c.words[ace_refill_at + 1];
  ULONG got = ace_read_data(c.words + 2, ace_refill_bytes);
  words_from_stream(c.words + 2, got);
  mirror_words();
  ace_decoder.dry_fills = got == 0 ? ace_decoder.dry_fills + 1 : 0;
}

inline void consume(bit_cursor& c, int n) {
  c.bit_index += n;
  c.word_index += c.bit_index >> 5;
  c.bit_index &= 31;
  if (c.word_index >= ace_refill_at) refill(c);
  // (x >> 1) >> (31 - i) is x >> (32 - i) for i > 0, and 0 for i = 0.
  c.bits = (c.words[c.word_index] << c.bit_index) | ((c.words[c.word_index + 1] >> 1) >> (31 - c.bit_index));
}

inline ULONG peek(const bit_cursor& c, int n) { return c.bits >> (32 - n); }

inline ULONG read_bits(bit_cursor& c, int n) {
  ULONG v = peek(c, n);
  consume(c, n);
  return v;
}

bool stream_exhausted() { return ace_decoder.dry_fills >= 2; }

// A 64-bit register over the stream from the cursor on, for stretches that
// cannot reach word ace_refill_at: `avail` bits of acc are counted, and a
// refill tops them up to at least 56, whole bytes of stream_bytes at a time.
// The bytes after those are or-ed in as well; their bits come in again at
// the same places with the next refill.
struct bit_register {
  const UCHAR* stream;
  const UCHAR* next;
  uint64_t acc = 0;
  int avail = 0;  // below 64, as every refill needs

  explicit bit_register(const bit_cursor& c)
      : stream(ace_decoder.stream_bytes), next(stream + ((c.word_index * 32 + c.bit_index) >> 3)) {
    refill();
    consume(c.bit_index & 7);
  }
  void refill() {
    uint64_t v;
    std::memcpy(&v, next, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    acc |= v >> avail;
    next += (63 - avail) >> 3;
    avail |= 56;
  }
  ULONG peek(int n) const { return static_cast<ULONG>(acc >> (64 - n)); }
  // As peek, for n from 0 on: acc >> 1 has a clear top bit.
  ULONG peek_some(int n) const { return static_cast<ULONG>((acc >> 1) >> (63 - n)); }
  void consume(int n) {
    acc <<= n;
    avail -= n;
  }
  // The cursor at the register's position.
  void store(bit_cursor& c) const {
    const int at = static_cast<int>(next - stream) * 8 - avail;
    c.word_index = at >> 5;
    c.bit_index = at & 31;
    c.bits = (c.words[c.word_index] << c.bit_index) | ((c.words[c.word_index + 1] >> 1) >> (31 - c.bit_index));
  }
};

// ---------------------------------------------------------------------------
// Width tables
// ---------------------------------------------------------------------------

// Widths go as differences modulo `top` from the previous symbol's width,
// themselves coded with the small width alphabet; symbol `top` of that
// alphabet is a run of 4..19 zeros.
// A table entry of the final code: its symbol, the symbol's code width and,
// for a new distance, its count of extra bits; the low six bits hold width +
// extra, so that a 64-bit register shifts past the code and its extra bits
// by the entry itself (the shift count's six bits). Sent widths reach 14 + 15
// (a difference modulo top, plus low).
//
//   | symbol (9) | extra (5) | width (5) | width + extra (6) |
//   31       16 15       11 10        6 5                  0
constexpr int entry_width_at = 6;
constexpr int entry_extra_at = 11;
constexpr int entry_symbol_at = 16;
constexpr int widest_sent = ace_width_symbols - 2 + (1 << ace_width_low_bits) - 1;
constexpr int extra_bits_max = ace_distance_classes - 2;
static_assert(widest_sent <= 31 && widest_sent + extra_bits_max <= 63 && extra_bits_max <= 31 &&
                  ace_main_symbols - 1 < (1 << (32 - entry_symbol_at)),
              "a symbol, its width and its extra bits share one entry, and the register shifts by any of them");
// Extra bits of a main symbol: those of its distance class, none for the others.
constexpr int symbol_extra(int symbol) {
  const int k = symbol - ace_first_distance;
  return k <= 1 ? 0 : k - 1;
}
constexpr ULONG make_entry(int symbol, int width) {
  const int extra = symbol_extra(symbol);
  return static_cast<ULONG>(symbol) << entry_symbol_at | static_cast<ULONG>(extra) << entry_extra_at |
         static_cast<ULONG>(width) << entry_width_at | static_cast<ULONG>(width + extra);
}
constexpr int entry_symbol(ULONG entry) { return static_cast<int>(entry >> entry_symbol_at); }
constexpr int entry_width(ULONG entry) { return static_cast<int>(entry >> entry_width_at) & 31; }
constexpr int entry_extra(ULONG entry) { return static_cast<int>(entry >> entry_extra_at) & 31; }
constexpr int entry_shift(ULONG entry) { return static_cast<int>(entry) & 63; }

// The width code occupies the front of the scratch table; the rest counts
// as 0.
constexpr int width_code_entries = 1 << ace_width_table_bits;

// `count` entries of one value from p on, count a power of two that p is a
// multiple of.
inline void fill_entries(ULONG* p, ULONG value, int count) {
  if (count >= 2) {
    const uint64_t two = 0x0000000100000001ull * value;
    for (int e = 0; e < count; e += 2) std::memcpy(p + e, &two, sizeof two);
  } else {
    p[0] = value;
  }
}

// Builds the final table as ace_make_code does, each entry holding its
// symbol with that symbol's width. Entries no code reaches name what the
// table held before: a symbol of the width code in the front, else 0.
// Sets *fast_ok when no entry names a symbol wider than ace_table_bits.
bool make_code_and_fast(int max_width, int n, UCHAR* widths, const USHORT* scratch, ULONG* fast, bool* fast_ok) {
  int filled = 0;
  const bool ok = ace_assign_codes(max_width, n, widths, [&](uint16_t symbol, int width, int first) {
    const int count = 1 << (max_width - width);
    fill_entries(fast + first, make_entry(symbol, widths[symbol]), count);
    filled = first + count;
  });
  bool narrow = true;
  for (int e = filled; e < (1 << max_width); ++e) {
    const int symbol = e < width_code_entries ? scratch[e] : 0;
    const int w = widths[symbol];
    narrow = narrow && w <= ace_table_bits;
    fast[e] = make_entry(symbol, w);
  }
  // Placed symbols have their final widths (the fewer-than-two rule comes
  // before the placing), of at most max_width.
  *fast_ok = ok && narrow;
  return ok;
}

// The width code goes into scratch, the final code into fast.
bool read_widths(bit_cursor& c, int max_width, USHORT* scratch, UCHAR* widths, int max_symbol, ULONG* fast,
                 bool* fast_ok) {
  ace_decoder_state& d = ace_decoder;
  std::memset(widths, 0, static_cast<size_t>(max_symbol));
  std::memset(scratch, 0, sizeof(USHORT) * width_code_entries);

  int n = static_cast<int>(read_bits(c, 9));
  if (n > max_symbol) n = max_symbol;
  const int low = static_cast<int>(read_bits(c, 4));
  const int top = static_cast<int>(read_bits(c, 4));
  for (int i = 0; i <= top; ++i) d.width_widths[i] = static_cast<UCHAR>(read_bits(c, width_field_bits));
  if (!ace_make_code(ace_width_table_bits, top, d.width_widths, scratch)) return false;

  int j = 0;
  // A width symbol and a zero run take at most width_step_bits; while the
  // whole table cannot reach the refill word it is read through a register.
  constexpr int width_step_bits = ace_width_table_bits + ace_zero_run_bits;
  constexpr int width_table_words = (ace_main_symbols * width_step_bits + 31) / 32 + 2;
  static_assert(4 * width_step_bits <= 56, "a refill gives four width symbols their bits");
  if (c.word_index + width_table_words < ace_refill_at) {
    bit_register r(c);
    while (j <= n) {
      // A refill counts 56 bits: four width symbols with their zero runs.
      r.refill();
      for (int k = 0; k < 4 && j <= n; ++k) {
        const int code = scratch[r.peek(ace_width_table_bits)];
        r.consume(d.width_widths[code]);
        if (code < top) {
          widths[j++] = static_cast<UCHAR>(code);
        } else {
          int run = static_cast<int>(r.peek(ace_zero_run_bits)) + ace_zero_run_min;
          r.consume(ace_zero_run_bits);
          while (run-- > 0 && j <= n) widths[j++] = 0;
        }
      }
    }
    r.store(c);
  }
  while (j <= n) {
    const int code = scratch[peek(c, ace_width_table_bits)];
    consume(c, d.width_widths[code]);
    if (code < top) {
      widths[j++] = static_cast<UCHAR>(code);
    } else {
      int run = static_cast<int>(read_bits(c, 4)) + 4;
      while (run-- > 0 && j <= n) widths[j++] = 0;
    }
  }
  if (top != 0) {
    // Both terms are below top, so the sum modulo top is one subtraction.
    for (int i = 1; i <= n; ++i) {
      const int sum = widths[i] + widths[i - 1];
      widths[i] = static_cast<UCHAR>(sum >= top ? sum - top : sum);
    }
  }
  for (int i = 0; i <= n; ++i) {
    if (widths[i] != 0) widths[i] = static_cast<UCHAR>(widths[i] + low);
  }
  return make_code_and_fast(max_width, n, widths, scratch, fast, fast_ok);
}

bool read_tables(bit_cursor& c) {
  ace_decoder_state& d = ace_decoder;
  d.fast_tables = false;
  bool main_ok = false, length_ok = false;
  if (!read_widths(c, ace_table_bits, d.main_table, d.main_widths, ace_main_symbols - 1, d.main_fast, &main_ok))
    return false;
  if (!read_widths(c, ace_table_bits, d.length_table, d.length_widths, ace_length_symbols - 1, d.length_fast,
                   &length_ok))
    return false;
  d.block_count = static_cast<SHORT>(read_bits(c, ace_block_count_bits));
  d.fast_tables = main_ok && length_ok;
  return true;
}

// ---------------------------------------------------------------------------
// Symbol loop
//
// Two ways through one symbol, with the same result. The careful way goes
// through the cursor, one field at a time, refilling where a field crosses
// into word ace_refill_at. The fast way keeps the next bits in a 64-bit
// register and takes whole words into it; it is taken while no step can
// reach word ace_refill_at, and only for tables whose every entry names a
// code of at most ace_table_bits (a damaged table may send widths up to 29).
//
//   acc (64 bits, most significant first; `avail` of them counted):
//   | main code (<= 11) | extra bits (<= 21) | length code (<= 11) | ...
//
// A refill leaves at least 56 bits counted: enough for a main code with its
// extra bits, the length code and the next main code. One step of the fast
// way is one symbol, its entry looked up already: a literal takes its code,
// looks up the next entry and refills; a match takes its code and extra
// bits in one shift and its length code, looks up the next entry and
// refills.
// ---------------------------------------------------------------------------

constexpr int fast_step_bits = 2 * ace_table_bits + extra_bits_max;
static_assert(fast_step_bits + ace_table_bits <= 56, "a refill gives each step its bits");
// The fast way runs while the next byte to count is at most
// fast_next_byte_max: a step loads eight bytes from there, within the
// buffer, and ends before that byte, before word ace_refill_at. It is
// entered where the register, once filled, starts at most there, so that
// it takes at least one step.
constexpr int fast_next_byte_max = ace_refill_bytes;
static_assert(fast_next_byte_max + 8 <= ace_bit_buffer_bytes && fast_next_byte_max <= ace_refill_at * 4,
              "the fast way loads bytes of the buffer only, and ends before word ace_refill_at");
inline bool fast_way_open(const bit_cursor& c) {
  return (c.word_index * 32 + c.bit_index) / 8 + 8 <= fast_next_byte_max;
}

inline void sync_bits(bit_cursor& c) {
  c.bits = (c.words[c.word_index] << c.bit_index) | ((c.words[c.word_index + 1] >> 1) >> (31 - c.bit_index));
}

// Copies len bytes from distance d + 1. Where neither end can wrap, a plain
// forward copy; otherwise every position is masked. Both give the bytes of a
// forward byte-by-byte copy, which may overlap the bytes it produces.
//
// Outside the overshoot guard (below), wide copies never write past the
// match (the bytes behind it are the oldest of the window, which a later
// match may still read). With source and destination at least a piece
// apart, pieces of 16 or 8 bytes from the front and one last piece ending at
// the match's end read only bytes that are final already; short matches
// take two pieces that may overlap each other. A source ahead of the
// destination (a distance that wraps) is read before anything is written
// over it.
inline void copy16(UCHAR* out, const UCHAR* in) {
  uint8_t v[16];
  std::memcpy(v, in, 16);
  std::memcpy(out, v, 16);
}
inline void copy8(UCHAR* out, const UCHAR* in) {
  uint64_t v;
  std::memcpy(&v, in, 8);
  std::memcpy(out, &v, 8);
}
inline void copy4(UCHAR* out, const UCHAR* in) {
  uint32_t v;
  std::memcpy(&v, in, 4);
  std::memcpy(out, &v, 4);
}
inline void copy2(UCHAR* out, const UCHAR* in) {
  uint16_t v;
  std::memcpy(&v, in, 2);
  std::memcpy(out, &v, 2);
}

// While a block cannot reach the end of the window, wide copies may write
// up to overshoot_bytes - 1 bytes past a match: into the oldest bytes of the
// window, right ahead of the write position, which later output writes over.
// The span the block may touch is saved first; a match that reads from right
// ahead, and the end of the block, put the saved bytes back there.
constexpr int piece_bytes = 16;
constexpr int overshoot_bytes = 2 * piece_bytes;
struct overshoot_guard {
  bool on;
  ULONG start;  // window position of saved[0]
  UCHAR saved[ace_block_buffer_size + overshoot_bytes];
};
overshoot_guard overshoot;

void put_back_ahead(UCHAR* window, ULONG pos, const overshoot_guard& g) {
  std::memcpy(window + pos, g.saved + (pos - g.start), overshoot_bytes);
}

[[gnu::always_inline]] inline ULONG copy_match(UCHAR* window, ULONG pos, ULONG d, int len, ULONG mask,
                                               ULONG plain_below, const overshoot_guard& g) {
  ULONG src = (pos - d - 1) & mask;
  if (g.on) {
    // A source behind: each piece reads bytes that are final where it
    // uses them and, as pos stays within the saved span, bytes of the window.
    if (src < pos) {
      UCHAR* out = window + pos;
      const UCHAR* in = window + src;
      const ULONG apart = pos - src;
      if (apart >= static_cast<ULONG>(piece_bytes)) {
        // Two pieces whatever the length: most matches are shorter.
        copy16(out, in);
        copy16(out + piece_bytes, in + piece_bytes);
        for (int i = 2 * piece_bytes; i < len; i += piece_bytes) copy16(out + i, in + i);
      } else if (apart >= 8) {
        for (int i = 0; i < len; i += 8) copy8(out + i, in + i);
      } else if (apart == 1) {
        const uint64_t v = 0x0101010101010101ull * *in;
        for (int i = 0; i < len; i += 8) std::memcpy(out + i, &v, 8);
      } else {
        // Steps of the distance: of the eight bytes each piece reads, the
        // first `apart` are final, and the rest it writes the next piece
        // writes over.
        const int step = static_cast<int>(apart);
        for (int i = 0; i < len; i += step) copy8(out + i, in + i);
      }
      return pos + static_cast<ULONG>(len);
    }
    if (src >= pos && src - pos < static_cast<ULONG>(overshoot_bytes)) put_back_ahead(window, pos, g);
  }
  if (src < plain_below && pos < plain_below) {
    UCHAR* out = window + pos;
    const UCHAR* in = window + src;
    const ULONG apart = src < pos ? pos - src : src - pos;
    if (apart >= 16 && len > 16) {
      for (int i = 0; i + 16 < len; i += 16) copy16(out + i, in + i);
      copy16(out + len - 16, in + len - 16);
    } else if (apart >= 8) {
      if (len > 8) {
        for (int i = 0; i + 8 < len; i += 8) copy8(out + i, in + i);
        copy8(out + len - 8, in + len - 8);
      } else if (len >= 4) {
        copy4(out, in);
        copy4(out + len - 4, in + len - 4);
      } else {
        copy2(out, in);
        copy2(out + len - 2, in + len - 2);
      }
    } else if (src + 1 == pos && len >= 8) {
      // A run of the byte before: every piece holds the same bytes.
      const uint64_t v = 0x0101010101010101ull * *in;
      for (int i = 0; i + 8 < len; i += 8) std::memcpy(out + i, &v, 8);
      std::memcpy(out + len - 8, &v, 8);
    } else {
      for (int i = 0; i < len; ++i) out[i] = in[i];
    }
    return pos + static_cast<ULONG>(len);
  }
  for (int i = 0; i < len; ++i) {
    window[pos] = window[src];
    pos = (pos + 1) & mask;
    src = (src + 1) & mask;
  }
  return pos;
}

// What a match symbol asks for: the distance from history slot `slot` (a
// repeat) or base + `extra` bits (a new distance, which enters as slot 3
// would: the last four move back one and the oldest drops out), and the base
// length. Within a distance class the base length does not change, so it
// goes with the symbol.
struct match_kind {
  ULONG base;
  uint8_t slot;
  uint8_t extra;
  uint8_t base_length;
  bool repeat;
};
constexpr std::array<match_kind, ace_main_symbols - ace_first_repeat> make_match_kinds() {
  std::array<match_kind, ace_main_symbols - ace_first_repeat> kinds{};
  for (int k = 0; k < ace_repeat_count; ++k)
    kinds[k] = {0, static_cast<uint8_t>(k), 0, static_cast<uint8_t>(ace_repeat_base_length(k)), true};
  for (int k = 0; k < ace_distance_classes; ++k) {
    const ULONG base = k <= 1 ? static_cast<ULONG>(k) : 1u << (k - 1);
    kinds[ace_repeat_count + k] = {base, ace_repeat_count - 1, static_cast<uint8_t>(k <= 1 ? 0 : k - 1),
                                   static_cast<uint8_t>(ace_distance_base_length(base)), false};
  }
  return kinds;
}
constexpr auto match_kinds = make_match_kinds();
constexpr bool class_lengths_hold() {
  for (const match_kind& m : match_kinds) {
    if (m.extra > extra_bits_max) return false;
    if (!m.repeat && ace_distance_base_length(m.base + (1u << m.extra) - 1) != m.base_length) return false;
  }
  return true;
}
static_assert(class_lengths_hold(), "a distance class has one base length, and its extra bits fit a step");

// The last four distances, most recent first, held in registers.
struct distance_history {
  ULONG h0, h1, h2, h3;
  ULONG at(int slot) const {
    ULONG v = slot == 1 ? h1 : h0;
    v = slot == 2 ? h2 : v;
    return slot == 3 ? h3 : v;
  }
};

// The distance of match symbol s, whose extra bits read as `extra`, with the
// history updated, and its base length: the chosen distance moves to the
// front. No branch on the kind.
[[gnu::always_inline]] inline int match_start(int s, ULONG extra, distance_history& h, ULONG& distance) {
  const match_kind m = match_kinds[static_cast<size_t>(s - first_repeat)];
  distance = m.repeat ? h.at(m.slot) : m.base + extra;
  h.h3 = m.slot >= 3 ? h.h2 : h.h3;
  h.h2 = m.slot >= 2 ? h.h1 : h.h2;
  h.h1 = m.slot >= 1 ? h.h0 : h.h1;
  h.h0 = distance;
  return m.base_length;
}

// Variable shifts without the count register where the processor has them.
// Not under ThreadSanitizer, whose runtime is not up yet when the loader
// runs the resolver that picks the clone.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ACE_NO_CLONES 1
#endif
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(ACE_NO_CLONES)
[[gnu::target_clones("bmi2", "default")]]
#endif
void decode_lz() {
  ace_decoder_state& d = ace_decoder;
  bit_cursor c = load_cursor();
  UCHAR* const window = d.window;
  const ULONG mask = d.window_mask;
  const ULONG plain_below = d.window_size > ace_max_match ? d.window_size - ace_max_match : 0;
  const ULONG* const main_fast = d.main_fast;
  const ULONG* const length_fast = d.length_fast;
  ULONG pos = d.window_pos;
  int produced = d.produced;
  const int limit = d.limit;
  // Kept in registers: writes into the window may alias the global state.
  SHORT block_count = d.block_count;
  distance_history history{d.history[0], d.history[1], d.history[2], d.history[3]};
  bool dry = stream_exhausted();
  overshoot_guard& guard = overshoot;
  const ULONG span = static_cast<ULONG>(limit - produced) + ace_max_match + overshoot_bytes;
  guard.on = span <= sizeof guard.saved && pos + span <= d.window_size;
  if (guard.on) {
    guard.start = pos;
    std::memcpy(guard.saved, window + pos, span);
  }

  while (produced < limit && !dry) {
    // A count of 0 read with the tables means 65536 symbols: the count runs
    // through the negative numbers back to 0.
    bool tables_read = false;
    if (block_count == 0) {
      tables_read = true;
      sync_bits(c);
      const bool ok = read_tables(c);
      dry = stream_exhausted();
      if (!ok) {
        produced = limit;  // its bytes are whatever the window holds there
        break;
      }
      block_count = d.block_count;
    }
    // The fast way, symbol after symbol while no refill can come, through
    // a bit register.
    if (d.fast_tables && (!tables_read || block_count != 0) && fast_way_open(c)) {
      bit_register r(c);
      const UCHAR* const next_max = r.stream + fast_next_byte_max;
      // Symbols left, 1..65535 (the way is not taken at a count of 0 read
      // with the tables); the block count modulo 65536.
      int count = static_cast<USHORT>(block_count);
      int room = limit - produced;
      constexpr int top_shift = 64 - ace_table_bits;
      // The entry of the next code is looked up before the refill that
      // follows, from the bits counted already: the refill adds bits behind
      // them only, and stays off the chain of lookups.
      r.refill();
      ULONG e = main_fast[r.acc >> top_shift];
      while (count != 0 && room > 0 && r.next <= next_max) {
        if (entry_symbol(e) < first_repeat) {
          r.consume(entry_shift(e));
          --count;
          --room;
          window[pos] = static_cast<UCHAR>(entry_symbol(e));
          pos = (pos + 1) & mask;
          e = main_fast[r.acc >> top_shift];
          r.refill();
          continue;
        }
        // One shift takes the code and its extra bits, which follow the
        // code in what the register held before.
        const uint64_t before = r.acc;
        r.consume(entry_shift(e));
        --count;
        const ULONG extra = static_cast<ULONG>(((before << entry_width(e)) >> 1) >> (63 - entry_extra(e)));
        ULONG distance;
        int length = match_start(entry_symbol(e), extra, history, distance);
        const ULONG t = length_fast[r.acc >> top_shift];
        r.consume(entry_shift(t));
        e = main_fast[r.acc >> top_shift];
        r.refill();
        length += entry_symbol(t);
        pos = copy_match(window, pos, distance, length, mask, plain_below, guard);
        room -= length;
      }
      r.store(c);
      block_count = static_cast<SHORT>(count);
      produced = limit - room;
      if (produced >= limit || block_count == 0) continue;
      if (fast_way_open(c)) continue;
    }
    block_count = static_cast<SHORT>(block_count - 1);

    // The careful way, near a refill.
    sync_bits(c);
    const ULONG e = main_fast[peek(c, ace_table_bits)];
    const int s = entry_symbol(e);
    consume(c, entry_width(e));
    if (s < first_repeat) {
      window[pos] = static_cast<UCHAR>(s);
      pos = (pos + 1) & mask;
      ++produced;
      dry = stream_exhausted();
      continue;
    }
    ULONG distance;
    const int extra_bits = entry_extra(e);
    const ULONG extra = extra_bits == 0 ? 0 : read_bits(c, extra_bits);
    int length = match_start(s, extra, history, distance);
    const ULONG t = length_fast[peek(c, ace_table_bits)];
    consume(c, entry_width(t));
    length += entry_symbol(t);
    pos = copy_match(window, pos, distance, length, mask, plain_below, guard);
    produced += length;
    dry = stream_exhausted();
  }

  if (guard.on) put_back_ahead(window, pos, guard);
  sync_bits(c);
  store_cursor(c);
  d.block_count = block_count;
  d.window_pos = pos;
  d.produced = static_cast<SHORT>(produced);
  d.history[0] = history.h0;
  d.history[1] = history.h1;
  d.history[2] = history.h2;
  d.history[3] = history.h3;
}

ULONG decode_stored(UCHAR* buffer, ULONG capacity) {
  ace_decoder_state& d = ace_decoder;
  auto* piece = reinterpret_cast<UCHAR*>(d.bit_buffer);
  ULONG got = 0;
  for (;;) {
    // Bounded by what the entry still owes, so a data area longer than the
    // entry never adds bytes to it.
    ULONG ask = std::min({capacity - got, d.remaining - got, static_cast<ULONG>(ace_stored_piece)});
    ULONG n = ask == 0 ? 0 : ace_read_data(piece, ask);
    if (n == 0) break;
    std::memcpy(buffer + got, piece, n);
    got += n;
  }
  d.remaining -= got;
  for (ULONG i = 0; i < got; ++i) {
    d.window[d.window_pos] = buffer[i];
    d.window_pos = (d.window_pos + 1) & d.window_mask;
  }
  return got;
}

// The symbol loop for one block; the bytes stay in the window, in up to two
// pieces when they wrap past its end.
ULONG decode_lz_block(ULONG capacity, ace_block_view& view) {
  ace_decoder_state& d = ace_decoder;
  const ULONG start = d.window_pos;
  d.produced = 0;
  // A block stops at capacity - 259 and one match may add 259; in a window
  // smaller than a block the bytes would be overwritten before they are copied out.
  LONG limit = static_cast<LONG>(capacity) - ace_max_match;
  const LONG window_room = static_cast<LONG>(d.window_size) - ace_max_match;
  if (window_room < limit) limit = window_room;
  if (d.remaining < static_cast<ULONG>(limit < 0 ? 0 : limit)) limit = static_cast<LONG>(d.remaining);
  d.limit = static_cast<SHORT>(limit < 0 ? 0 : limit);

  view = {};
  if (static_cast<LONG>(d.remaining) > 0 && d.limit != 0) {
    decode_lz();
    const ULONG n = static_cast<ULONG>(d.produced);
    const ULONG first = std::min(n, d.window_size - start);
    view.piece[0] = d.window + start;
    view.size[0] = first;
    view.piece[1] = d.window;
    view.size[1] = n - first;
  }
  d.remaining -= static_cast<ULONG>(d.produced);
  if (stream_exhausted()) d.remaining = 0;
  return static_cast<ULONG>(d.produced);
}

}  // namespace

// ---------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------

ULONG ace_crc32(ULONG crc, const void* bytes, ULONG length) { return ace_crc32_update(crc, bytes, length); }

// ---------------------------------------------------------------------------
// Window and entry set-up
// ---------------------------------------------------------------------------

void ace_set_window_bits_limit(int bits) {
  window_bits_limit = bits > ace_window_bits_max ? ace_window_bits_max : bits;
}

bool ace_window_setup() {
  ace_decoder_state& d = ace_decoder;
  // Zeroed, so that a damaged stream reading unwritten history gives the same bytes every time.
  for (int bits = ace_window_bits_max; bits >= 0; --bits) {
    if (bits > window_bits_limit) continue;
    d.window = static_cast<UCHAR*>(std::calloc(size_t{1} << bits, 1));
    if (d.window != nullptr) {
      d.window_bits = static_cast<SHORT>(bits);
      d.window_size = 1u << bits;
      d.window_mask = d.window_size - 1;
      d.first_entry = true;
      return true;
    }
  }
  return false;
}

void ace_window_release() {
  std::free(ace_decoder.window);
  ace_decoder.window = nullptr;
}

void ace_init_entry() {
  ace_decoder_state& d = ace_decoder;
  if (ace_header.header_flags & ace_flag_password) {
    ace_report("\nFound passworded file. Decryption not supported.\n");
    ace_decode_error() = ace_error_method;
    return;
  }
  d.crc = ace_crc_start;
  d.remaining = ace_header.original_size;
  if (ace_header.method == ace_method_lz77) {
    if ((ace_header.dict_param & 15) + 10 > d.window_bits) {
      ace_report("\nNot enough memory or dictionary of archive too large.\n");
      ace_decode_error() = ace_error_memory;
      return;
    }
    ULONG got = ace_read_data(d.bit_buffer, ace_bit_buffer_bytes);
    words_from_stream(d.bit_buffer, got);
    mirror_words();
    d.dry_fills = got == 0 ? 1 : 0;
    d.bits = d.bit_buffer[0];
    d.word_index = 0;
    d.bit_index = 0;
    d.block_count = 0;
  }
  if (!ace_archive.solid || d.first_entry) d.window_pos = 0;
  for (ULONG& h : d.history) h = 0;
  d.first_entry = false;
}

ULONG ace_decode_block_view(UCHAR* buffer, ULONG capacity, ace_block_view& view) {
  ULONG count;
  switch (ace_header.method) {
    case ace_method_stored:
      count = decode_stored(buffer, capacity);
      view = {{buffer, nullptr}, {count, 0}};
      break;
    case ace_method_lz77:
      count = decode_lz_block(capacity, view);
      break;
    default:
      ace_report("\nFile compressed with unknown method. Decompression not possible.\n");
      ace_decode_error() = ace_error_method;
      view = {};
      return 0;
  }
  for (int i = 0; i < 2; ++i) ace_decoder.crc = ace_crc32(ace_decoder.crc, view.piece[i], view.size[i]);
  return count;
}

ULONG ace_decode_block(UCHAR* buffer, ULONG capacity) {
  ace_block_view view;
  const ULONG count = ace_decode_block_view(buffer, capacity, view);
  if (view.piece[0] != buffer) {
    if (view.size[0] != 0) std::memcpy(buffer, view.piece[0], view.size[0]);
    if (view.size[1] != 0) std::memcpy(buffer + view.size[0], view.piece[1], view.size[1]);
  }
  return count;
}
