// The ACE archive format as both sides see it: the extractor (ace/) and our
// encoder (tools/acepack). Constants of the block layout, the header CRC, the
// CRC-32 and the code assignment of the LZ77 method, each defined once here.
// Header-only and free of any platform header, so that a host tool can use it
// without linking the extractor.
//
// Block:   header_crc:2 | header_size:2 | header_size bytes from header_type on | data area
//                                          type:1 flags:2 [data_size:4] ...
// All fields little-endian. header_crc is the low 16 bits of the CRC register
// over the header_size bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define ACE_CRC_CLMUL 1
#endif

// ---------------------------------------------------------------------------
// Blocks and headers
// ---------------------------------------------------------------------------

constexpr uint8_t ace_type_main = 0;
constexpr uint8_t ace_type_file = 1;

constexpr uint16_t ace_flag_data = 0x0001;  // data_size present, block has a data area
constexpr uint16_t ace_flag_comment = 0x0002;
constexpr uint16_t ace_flag_multi_volume = 0x0800;
constexpr uint16_t ace_flag_av = 0x1000;
constexpr uint16_t ace_flag_continued = 0x2000;  // entry continues in the next volume
constexpr uint16_t ace_flag_password = 0x4000;
constexpr uint16_t ace_flag_solid = 0x8000;

constexpr uint32_t ace_attr_directory = 0x10;

constexpr uint8_t ace_method_stored = 0;
constexpr uint8_t ace_method_lz77 = 1;

constexpr uint8_t ace_signature[7] = {'*', '*', 'A', 'C', 'E', '*', '*'};
constexpr int ace_signature_at = 7;  // block offset of the main header's signature

// Fixed-field sizes counted from offset 4 (type byte up to the variable part).
constexpr int ace_main_fixed = 27;  // up to and including av_size
constexpr int ace_file_fixed = 31;  // up to and including name_size
constexpr int ace_block_front = 4;  // header_crc and header_size
constexpr int ace_max_header = 0xFFFF;

// Field offsets counted from offset 4, as the header buffer holds them: the
// one table the extractor reads and the packer writes headers by.
//
//   every block: 0 type | 1-2 flags | 3-6 data_size (with ace_flag_data)
//   main:  3-9 "**ACE**" | 10 extract | 11 creator | 12 host | 13 volume |
//          14-17 created | 18-19, 20-21, 22-25 reserved | 26 av_size | 27.. av_text
//   file:  7-10 original | 11-14 time | 15-18 attributes | 19-22 crc32 |
//          23 method | 24 quality | 25-26 dict | 27-28 reserved | 29-30 name_size | 31.. name
constexpr int ace_at_type = 0;
constexpr int ace_at_flags = 1;
constexpr int ace_at_data_size = 3;
constexpr int ace_at_signature = 3;  // main header
constexpr int ace_at_extract_version = 10;
constexpr int ace_at_creator_version = 11;
constexpr int ace_at_host_os = 12;
constexpr int ace_at_volume = 13;
constexpr int ace_at_created = 14;
constexpr int ace_at_reserved1 = 18;
constexpr int ace_at_reserved2 = 20;
constexpr int ace_at_reserved3 = 22;
constexpr int ace_at_av_size = 26;
constexpr int ace_at_original = 7;  // file header
constexpr int ace_at_time = 11;
constexpr int ace_at_attributes = 15;
constexpr int ace_at_crc = 19;
constexpr int ace_at_method = 23;
constexpr int ace_at_quality = 24;
constexpr int ace_at_dict = 25;
constexpr int ace_at_reserved = 27;
constexpr int ace_at_name_size = 29;
static_assert(ace_at_name_size + 2 == ace_file_fixed && ace_at_av_size + 1 == ace_main_fixed,
              "the fixed parts end where the variable parts begin");
static_assert(ace_at_signature + 4 == ace_signature_at && ace_at_signature + 7 == ace_at_extract_version,
              "the signature sits where the main-header search looks for it");

constexpr int ace_header_keep = 2040;        // header bytes kept, counted from offset 4
constexpr int ace_read_buffer_size = 1024;   // signature scan and long-header overflow
constexpr int ace_block_buffer_size = 2048;  // one output block
constexpr int ace_scan_limit = 65536;        // the main header is looked for this far
constexpr int ace_max_path = 511;            // output path characters
constexpr int ace_max_parent_path = 1023;    // parent path characters
static_assert(ace_file_fixed + ace_max_path <= ace_header_keep, "a longest name stays in the kept header");

// ---------------------------------------------------------------------------
// LZ77 method: alphabets, tables, window
//
// Main alphabet:  0-255 literals | 256-259 repeat distance k of the last four |
//                 260-282 new distance of class 0-22
// Each repeat or new distance is followed by a length symbol 0-255 added to
// a base length. The copy distance is the raw distance d + 1.
// ---------------------------------------------------------------------------

constexpr int ace_table_bits = 11;                   // longest main/length code
constexpr int ace_table_size = 1 << ace_table_bits;  // entries of a decoding table
constexpr int ace_width_table_bits = 7;              // longest width-alphabet code
constexpr int ace_main_symbols = 283;
constexpr int ace_length_symbols = 256;
constexpr int ace_width_symbols = 16;
constexpr int ace_first_repeat = 256;
constexpr int ace_repeat_count = 4;
constexpr int ace_first_distance = ace_first_repeat + ace_repeat_count;
constexpr int ace_distance_classes = ace_main_symbols - ace_first_distance;
constexpr int ace_max_match = 259;  // largest base length 4 plus length symbol 255
constexpr int ace_window_bits_max = 20;
constexpr uint16_t ace_dict_code_max = ace_window_bits_max - 10;  // dict_param low bits

// Field widths of the table header of a block.
constexpr int ace_symbol_count_bits = 9;  // highest symbol transmitted
constexpr int ace_width_low_bits = 4;
constexpr int ace_width_top_bits = 4;
constexpr int ace_width_field_bits = 3;  // widths of the width alphabet
constexpr int ace_zero_run_bits = 4;
constexpr int ace_zero_run_min = 4;
constexpr int ace_zero_run_max = ace_zero_run_min + (1 << ace_zero_run_bits) - 1;
constexpr int ace_block_count_bits = 15;

static_assert(ace_distance_classes == 23, "distance classes 0-22");
static_assert(ace_main_symbols <= 1 << ace_symbol_count_bits, "every main symbol can be transmitted");
static_assert(ace_width_symbols == 1 << ace_width_top_bits, "top names every width symbol");
static_assert((1 << ace_width_field_bits) - 1 == ace_width_table_bits, "width codes fit their table");
static_assert((1 << ace_width_table_bits) <= ace_table_size,
              "the width code is built into the front of a decoding table");
static_assert(ace_table_size == 2048, "decoding tables of 2048 entries");
static_assert(ace_main_symbols >= ace_length_symbols && ace_main_symbols >= ace_width_symbols,
              "sort arrays sized for the main alphabet hold every alphabet");
static_assert(4 + ace_length_symbols - 1 == ace_max_match, "the longest match is base 4 plus 255");

// Base length of a new distance d, and of repeat k.
constexpr int ace_distance_base_length(uint32_t d) { return 2 + (d > 255 ? 1 : 0) + (d > 8191 ? 1 : 0); }
constexpr int ace_repeat_base_length(int k) { return k < 2 ? 2 : 3; }

// ---------------------------------------------------------------------------
// Little-endian fields
// ---------------------------------------------------------------------------

constexpr uint16_t ace_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint32_t ace_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// ---------------------------------------------------------------------------
// CRC-32: reflected polynomial 0xEDB88320, started at 0xFFFFFFFF, compared
// without final inversion.
// ---------------------------------------------------------------------------

constexpr uint32_t ace_crc_polynomial = 0xEDB88320u;
constexpr uint32_t ace_crc_initial = 0xFFFFFFFFu;

// Slice 0 is the classic table; slice k advances a byte that lies k positions
// further back, so that eight bytes fold in one step.
constexpr std::array<std::array<uint32_t, 256>, 8> ace_make_crc_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ ace_crc_polynomial : c >> 1;
    t[0][i] = c;
  }
  for (int s = 1; s < 8; ++s) {
    for (int i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
  return t;
}
inline constexpr auto ace_crc_tables = ace_make_crc_tables();
static_assert(ace_crc_tables[0][1] == 0x77073096u && ace_crc_tables[0][255] == 0x2D02EF8Du, "the IEEE table");

inline uint32_t ace_crc32_tables(uint32_t crc, const uint8_t* p, size_t length) {
  const auto& t = ace_crc_tables;
  while (length >= 8) {
    const uint32_t lo = crc ^ ace_get32(p);
    const uint32_t hi = ace_get32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef ACE_CRC_CLMUL
// Carry-less multiplication folds 64 bytes at a time into four 128-bit
// lanes; a lane moved n bits further on is multiplied by x^n mod P. What is
// left, one lane and the tail, goes through the tables: the lane holds a
// message with the same remainder, read with a register of 0.
constexpr uint64_t ace_crc_fold_constant(int n) {
  // x^n mod P in the reflected domain, shifted into the 33-bit form the
  // 64-bit lanes multiply with.
  uint64_t r = 1;
  constexpr uint64_t normal = 0x104C11DB7ull;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r >> 32 & 1) r ^= normal;
  }
  uint64_t reflected = 0;
  for (int i = 0; i < 32; ++i) reflected |= ((r >> i) & 1) << (31 - i);
  return reflected << 1;
}
static_assert(ace_crc_fold_constant(128 + 32) == 0x1751997d0ull, "fold constant of one lane");

constexpr size_t ace_crc_clmul_min = 64;

[[gnu::target("pclmul,sse2")]] inline __m128i ace_crc_fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

[[gnu::target("pclmul,sse2")]] inline uint32_t ace_crc32_clmul(uint32_t crc, const uint8_t* p, size_t length) {
  const __m128i by4 = _mm_set_epi64x(static_cast<long long>(ace_crc_fold_constant(512 - 32)),
                                     static_cast<long long>(ace_crc_fold_constant(512 + 32)));
  const __m128i by1 = _mm_set_epi64x(static_cast<long long>(ace_crc_fold_constant(128 - 32)),
                                     static_cast<long long>(ace_crc_fold_constant(128 + 32)));
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  length -= 64;
  while (length >= 64) {
    x0 = _mm_xor_si128(ace_crc_fold(x0, by4), load(p));
    x1 = _mm_xor_si128(ace_crc_fold(x1, by4), load(p + 16));
    x2 = _mm_xor_si128(ace_crc_fold(x2, by4), load(p + 32));
    x3 = _mm_xor_si128(ace_crc_fold(x3, by4), load(p + 48));
    p += 64;
    length -= 64;
  }
  __m128i x = _mm_xor_si128(ace_crc_fold(x0, by1), x1);
  x = _mm_xor_si128(ace_crc_fold(x, by1), x2);
  x = _mm_xor_si128(ace_crc_fold(x, by1), x3);
  while (length >= 16) {
    x = _mm_xor_si128(ace_crc_fold(x, by1), load(p));
    p += 16;
    length -= 16;
  }
  uint8_t lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
  return ace_crc32_tables(ace_crc32_tables(0, lane, sizeof lane), p, length);
}

inline bool ace_crc_clmul_usable() {
  static const bool usable = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return usable;
}
#endif

// The register after length more bytes.
inline uint32_t ace_crc32_update(uint32_t crc, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
#ifdef ACE_CRC_CLMUL
  if (length >= ace_crc_clmul_min && ace_crc_clmul_usable()) return ace_crc32_clmul(crc, p, length);
#endif
  return ace_crc32_tables(crc, p, length);
}

// A block's header_crc for its header_size bytes from header_type on.
inline uint16_t ace_header_crc(const void* body, size_t size) {
  return static_cast<uint16_t>(ace_crc32_update(ace_crc_initial, body, size) & 0xFFFF);
}

// A whole header at block, within available bytes, whose CRC holds.
inline bool ace_header_sound(const uint8_t* block, size_t available) {
  if (available < static_cast<size_t>(ace_block_front)) return false;
  const size_t size = ace_get16(block + 2);
  return size > 0 && available - ace_block_front >= size &&
         ace_header_crc(block + ace_block_front, size) == ace_get16(block);
}

// ---------------------------------------------------------------------------
// Huffman codes in the decoder's order
//
// The decoder sorts the transmitted widths with this partition sort,
// descending, and hands out table entries from the last sorted position
// backwards: shortest codes first, ties in the order the sort leaves. The
// encoder must give every symbol the same code, so both use these.
// ---------------------------------------------------------------------------

// A sort key: the width above the symbol, so that one exchange moves both
// and a width comparison is a comparison with a bound.
constexpr int ace_sort_symbol_bits = 16;
constexpr uint32_t ace_sort_key(uint32_t width, uint32_t symbol) { return width << ace_sort_symbol_bits | symbol; }
constexpr uint32_t ace_sort_width(uint32_t key) { return key >> ace_sort_symbol_bits; }
constexpr uint16_t ace_sort_symbol(uint32_t key) { return static_cast<uint16_t>(key); }

// The order the partition sort leaves in a range of one width, the range
// partitioned (three positions or more, or the whole sort): each partition
// reverses its range and leaves two halves, which share the middle position
// when the length is odd; halves of two positions stay as they are.
inline void ace_sort_equal_widths(uint32_t* keys, int left, int right) {
  std::reverse(keys + left, keys + right + 1);
  const int half = (right - left + 1) / 2;
  const int odd = (right - left + 1) & 1;
  if (half + odd < 3) return;  // halves of two positions or fewer
  const int middle = left + half;
  ace_sort_equal_widths(keys, left, middle - 1 + odd);
  ace_sort_equal_widths(keys, middle, right);
}

// Positions left..right of the keys, at most ace_main_symbols + 1 of them:
// the partition sort, descending by width. The exact order decides the codes.
// A partition leaves the ranges left..j and i..right, which may share one
// position; the first is sorted completely before the second, so the second
// waits on a stack while the first has three positions or more. Ranges of
// two are one compare and exchange; a range of one width takes the order
// its partitions would leave at once.
inline void ace_sort_widths(uint32_t* keys, int left, int right) {
  // Each waiting range has two positions or more, shares at most one with
  // the range left of it and lies right of one of at least three.
  int16_t waiting[2 * (ace_main_symbols + 1)];
  int count = 0;
  auto pair = [keys](int a, int b) {
    if (ace_sort_width(keys[a]) < ace_sort_width(keys[b])) std::swap(keys[a], keys[b]);
  };
  for (;;) {
    const uint32_t pivot = ace_sort_width(keys[right]);
    int same = left;
    while (same < right && ace_sort_width(keys[same]) == pivot) ++same;
    if (same == right) {
      ace_sort_equal_widths(keys, left, right);
    } else {
      int i = left;
      int j = right;
      const uint32_t wider = ace_sort_key(pivot + 1, 0);  // keys of greater width are >= wider
      const uint32_t narrower = ace_sort_key(pivot, 0);   // keys of smaller width are < narrower
      do {
        while (keys[i] >= wider) ++i;
        while (keys[j] < narrower) --j;
        if (i <= j) {
          std::swap(keys[i], keys[j]);
          ++i;
          --j;
        }
      } while (i < j);
      if (left < j - 1) {
        if (i < right) {
          waiting[count++] = static_cast<int16_t>(i);
          waiting[count++] = static_cast<int16_t>(right);
        }
        right = j;
        continue;
      }
      if (left < j) pair(left, j);
      if (i < right - 1) {
        left = i;
        continue;
      }
      if (i < right) pair(i, right);
    }
    for (;;) {
      if (count == 0) return;
      right = waiting[--count];
      left = waiting[--count];
      if (left + 1 < right) break;
      pair(left, right);
    }
  }
}

// Assigns the codes of symbols 0..max_symbol (at most max_width bits) and
// calls place(symbol, width, first) for each, in table order: the symbol owns
// the 2^(max_width - width) table entries from `first` on, so its code is
// first >> (max_width - width). With fewer than two used symbols the symbol at
// sorted position 0 gets width 1 in `widths` (it is placed by the width it
// was sent with). Once the table is full the remaining symbols get no entry.
// False when a width exceeds max_width, an entry would fall past the table,
// or the arguments name no alphabet.
template <class Place>
bool ace_assign_codes(int max_width, int max_symbol, uint8_t* widths, Place&& place) {
  // One slot more than the largest alphabet for the terminating 0.
  uint32_t keys[ace_main_symbols + 1];
  if (max_symbol < 0 || max_symbol >= ace_main_symbols || max_width > ace_table_bits) return false;
  for (int i = 0; i <= max_symbol; ++i) keys[i] = ace_sort_key(widths[i], static_cast<uint32_t>(i));
  if (max_symbol > 0) ace_sort_widths(keys, 0, max_symbol);
  keys[max_symbol + 1] = 0;

  int used = 0;
  while (ace_sort_width(keys[used]) != 0) ++used;
  if (used < 2) {
    widths[ace_sort_symbol(keys[0])] = 1;
    if (used == 0) used = 1;
  }

  const int size = 1 << max_width;
  int fill = 0;
  for (int p = used - 1; p >= 0 && fill < size; --p) {
    const int width = static_cast<int>(ace_sort_width(keys[p]));
    if (width > max_width) return false;
    const int count = 1 << (max_width - width);
    if (fill + count > size) return false;
    place(ace_sort_symbol(keys[p]), width, fill);
    fill += count;
  }
  return true;
}

// The decoder's table: 2^max_width entries, each the symbol whose code the
// entry's index begins with. Entries no code reaches are left as they are.
inline bool ace_make_code(int max_width, int max_symbol, uint8_t* widths, uint16_t* table) {
  return ace_assign_codes(max_width, max_symbol, widths, [&](uint16_t symbol, int width, int first) {
    const int count = 1 << (max_width - width);
    for (int e = 0; e < count; ++e) table[first + e] = symbol;
  });
}
