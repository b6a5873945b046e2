// Archive layout shared by the writer and the readers of acepack.
//
// Block:  header_crc:2  header_size:2  | header_size bytes from header_type on |
//         data area (data_size bytes, when flag 0x0001 is set)
// All fields little-endian; header_crc is the low 16 bits of the CRC
// register over the header_size bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace acepack::format {

constexpr uint8_t type_main = 0;
constexpr uint8_t type_file = 1;

constexpr uint16_t flag_data_size = 0x0001;
constexpr uint16_t flag_comment = 0x0002;
constexpr uint16_t flag_multi_volume = 0x0800;
constexpr uint16_t flag_av = 0x1000;
constexpr uint16_t flag_next_volume = 0x2000;
constexpr uint16_t flag_encrypted = 0x4000;
constexpr uint16_t flag_solid = 0x8000;

constexpr uint8_t method_stored = 0;
constexpr uint8_t method_lz77 = 1;

constexpr uint8_t signature[7] = {'*', '*', 'A', 'C', 'E', '*', '*'};
constexpr uint8_t version = 20;  // version needed to extract, and ours
constexpr uint8_t host_os2 = 1;

// Dictionary: 2^(10 + dict_bits_code) bytes; the extractor's window is 2^20.
constexpr uint16_t dict_bits_code = 10;
constexpr uint32_t window_size = 1u << (10 + dict_bits_code);

// Fixed part of each header, counted from header_type (offset 4).
constexpr size_t main_fixed = 27;  // up to and including av_size
constexpr size_t file_fixed = 31;  // up to and including name_size
constexpr size_t max_header = 0xFFFF;

// The signature scan covers the first 64 KB of a region.
constexpr size_t scan_limit = 65536;

inline void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
inline uint32_t get16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
inline uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

}  // namespace acepack::format
