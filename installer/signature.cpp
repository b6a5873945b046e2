// The signature block at the end of a signed installer (payload_format.h
// draws it) and the key files: reading and checking, shared by the stub and
// the packaging tool. The cryptography is libsodium's: Ed25519ph, the
// signature over the SHA-512 of the signed bytes, so that one pass over the
// file checks it whatever its size.

#include "installer/payload_format.h"

#include <sodium.h>

#include <cstring>
#include <vector>

// Finds the signature block in the last bytes of an installer, checks its layout field by field
// and only then runs the file through libsodium. The block carries the signer's public key itself,
// so installer_read_signature shows that the bytes match that key, while installer_key_listed
// tells whether the key is on a given list. Such lists come from installer_parse_keys, which hands
// each key line to installer_parse_key_line. The reading and parsing functions report a failure by
// return code, with a sentence in error.
static_assert(installer_signature_key_size == crypto_sign_PUBLICKEYBYTES, "an Ed25519 public key is 32 bytes");
static_assert(installer_signature_size == crypto_sign_BYTES, "an Ed25519 signature is 64 bytes");
static_assert(installer_signature_key_size == crypto_sign_SEEDBYTES, "a secret key file holds a 32-byte seed");

namespace {

constexpr size_t piece_size = 256 * 1024;  // bytes read at a time while checking

// Widening each byte to uint32_t before the shift keeps the top byte out of a signed int's sign
// bit. The bytes 2C 01 00 00 give 300.
uint32_t read_le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int damaged(std::string& error, const std::string& why) {
  error = why;
  return installer_damaged;
}

// The first `count` bytes of file through the Ed25519ph check of signature.
bool signature_holds(std::FILE* file, long count, const unsigned char* signature, const unsigned char* key) {
  // libsodium must be initialised by now, which the caller sees to. The state takes the bytes
  // piece by piece, so memory use stays at one piece for any file size.
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::vector<unsigned char> piece(piece_size);
  while (count > 0) {
    const size_t want = count < static_cast<long>(piece.size()) ? static_cast<size_t>(count) : piece.size();
    if (std::fread(piece.data(), 1, want, file) != want) return false;
    crypto_sign_update(&state, piece.data(), want);
    count -= static_cast<long>(want);
  }
  return crypto_sign_final_verify(&state, signature, key) == 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns installer_unsigned, installer_damaged or installer_signed. signer is written only for
// the last, error is filled only for damaged, and the file position is left moved.
int installer_read_signature(std::FILE* file, installer_key& signer, std::string& error) {
  error.clear();
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return damaged(error, "the file cannot be read");
  const long size = std::ftell(file);
  if (size < 0) return damaged(error, "the file cannot be read");
  // The tail is as long as the largest block, or the whole file when that is shorter, so one read
  // serves every layout check.
  const long tail_size = size < installer_signature_block_max ? size : installer_signature_block_max;
  unsigned char tail[installer_signature_block_max];
  if (std::fseek(file, size - tail_size, SEEK_SET) != 0 ||
      std::fread(tail, 1, static_cast<size_t>(tail_size), file) != static_cast<size_t>(tail_size))
    return damaged(error, "the file cannot be read");

  const unsigned char* end = tail + tail_size;
  // The size test comes first: on a very short file the marker comparison would start before the
  // tail.
  const bool ends_signed =
      tail_size >= installer_signature_fixed &&
      std::memcmp(end - installer_signature_marker_size, installer_signature_end, installer_signature_marker_size) == 0;
  if (!ends_signed) {
    // The start marker among the last bytes without the end: a block cut short.
    for (const unsigned char* p = tail; p + installer_signature_marker_size <= end; ++p)
      if (std::memcmp(p, installer_signature_start, installer_signature_marker_size) == 0)
        return damaged(error, "the signature block is cut short");
    return installer_unsigned;
  }

  const uint32_t length = read_le32(end - installer_signature_marker_size - 4);
  // length comes from the file, so it is bounded before use: the upper limit keeps block inside
  // the tail, the lower one keeps the fixed-size fields inside the block.
  if (length < static_cast<uint32_t>(installer_signature_fixed) || length > static_cast<uint32_t>(tail_size))
    return damaged(error, "the signature block's length (" + std::to_string(length) + ") is wrong");
  const unsigned char* block = end - length;
  if (std::memcmp(block, installer_signature_start, installer_signature_marker_size) != 0)
    return damaged(error, "the signature block has no start marker");
  if (block[installer_signature_at_version] != installer_signature_version)
    return damaged(error, "the signature block is of version " + std::to_string(block[installer_signature_at_version]) +
                              "; this installer reads version " + std::to_string(installer_signature_version));
  const int name_length = block[installer_signature_at_name_length];
  // The name length is one byte, 0 to 255. Demanding equality means the name and the signature
  // behind it end within the block.
  if (static_cast<uint32_t>(installer_signature_fixed + name_length) != length)
    return damaged(error, "the signature block's length does not match its key name");
  const std::string name(reinterpret_cast<const char*>(block + installer_signature_at_name),
                         static_cast<size_t>(name_length));
  if (!installer_signature_name_ok(name)) return damaged(error, "the signature block's key name is malformed");

  installer_key key;
  std::memcpy(key.key, block + installer_signature_at_key, sizeof key.key);
  key.name = name;
  const unsigned char* signature = block + installer_signature_at_name + name_length;
  // The signed part runs from the file's first byte up to the signature, so it takes in the
  // block's own name as well. If the block starts at byte 800 and its signature 100 bytes further
  // on, 900 bytes are signed.
  const long signed_bytes = size - static_cast<long>(length) + installer_signature_at_name + name_length;
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return damaged(error, "the signature cannot be checked (libsodium does not start)");
  if (!signature_holds(file, signed_bytes, signature, key.key))
    return damaged(error, "the signature does not match the installer's bytes: it was changed after it was signed");
  signer = key;
  return installer_signed;
}

// Only the key bytes are hashed, not the name, so a renamed key keeps its fingerprint. Each byte
// gives two digits, high half first: 0xA7 becomes "a7".
std::string installer_fingerprint(const installer_key& key) {
  unsigned char hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(hash, key.key, sizeof key.key);
  static_assert(installer_fingerprint_bytes <= crypto_hash_sha512_BYTES, "the fingerprint is a prefix of the hash");
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < installer_fingerprint_bytes; ++i) {
    out += digits[hash[i] >> 4];
    out += digits[hash[i] & 15];
  }
  return out;
}

std::string installer_signer_text(const installer_key& key) {
  return "\"" + key.name + "\", fingerprint " + installer_fingerprint(key);
}

// key is filled while the line is parsed, so after a return of 1 it may hold part of a key and
// must not be used.
int installer_parse_key_line(const std::string& line, const char* tag, installer_key& key, std::string& error) {
  const size_t tag_length = std::strlen(tag);
  constexpr size_t hex_length = 2 * installer_signature_key_size;
  if (line.compare(0, tag_length, tag) != 0 || line.size() < tag_length + 1 || line[tag_length] != ' ') {
    error = std::string("not a key line (it starts with \"") + tag + " \")";
    return 1;
  }
  const size_t hex_at = tag_length + 1;
  // The 2 stands for the space and at least one character of name. With a 4-character tag the
  // digits start at index 5, the space is at 69 and the line needs 71 characters.
  if (line.size() < hex_at + hex_length + 2 || line[hex_at + hex_length] != ' ') {
    error = "the key is not 64 hexadecimal digits followed by the key's name";
    return 1;
  }
  for (size_t i = 0; i < hex_length; i += 2) {
    const int high = hex_digit(line[hex_at + i]), low = hex_digit(line[hex_at + i + 1]);
    if (high < 0 || low < 0) {
      error = "the key is not 64 hexadecimal digits followed by the key's name";
      return 1;
    }
    key.key[i / 2] = static_cast<unsigned char>(high * 16 + low);
  }
  key.name = line.substr(hex_at + hex_length + 1);
  if (!installer_signature_name_ok(key.name)) {
    error = "the key's name \"" + key.name + "\" is not 1 to 64 printable characters";
    return 1;
  }
  return 0;
}

// Stops at the first bad line. keys then still holds the entries before it, so only a return of 0
// makes the list usable.
int installer_parse_keys(const std::string& file, const std::string& text, std::vector<installer_key>& keys,
                         std::string& error) {
  keys.clear();
  size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The blank test also catches an empty line, so line[0] is read only when there is a
    // character. A # starts a comment only in the first column.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    installer_key key;
    std::string why;
    if (installer_parse_key_line(line, installer_public_key_tag, key, why) != 0) {
      error = file + ":" + std::to_string(number) + ": " + why;
      return 1;
    }
    keys.push_back(key);
  }
  if (keys.empty()) {
    error = file + ": holds no public key";
    return 1;
  }
  return 0;
}

// Compares the key bytes alone; the name is a label and may differ between the list and the block.
// An empty list gives false.
bool installer_key_listed(const std::vector<installer_key>& keys, const installer_key& signer) {
  for (const installer_key& k : keys)
    if (std::memcmp(k.key, signer.key, sizeof k.key) == 0) return true;
  return false;
}
