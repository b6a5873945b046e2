// The installer's payload format as the stub, the packaging tool and the fuzz
// targets see it: markers, header fields, archive preludes and the signature
// block, each defined once here. Free of any platform header: a host tool uses
// it without the installer's state.
//
// Layout after the stub's own bytes (every piece but the signature block is
// found by a search from offset 0):
//
//   header marker | header body  f0-f1-...-f14-name0-name1-...~
//   archive marker "0" | prelude  files-length~ | ACE archive (length bytes)
//   archive marker "1" | prelude                | ACE archive
//   ...
//   [signature block]   optional, the file's last bytes (found from the end)
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Capacities
// ---------------------------------------------------------------------------

constexpr int installer_package_slots = 20;         // package names / selected flags
constexpr int installer_header_window = 32384;      // bytes read after the header marker
constexpr int installer_prelude_window = 100;       // bytes read after an archive marker
constexpr int installer_marker_text_capacity = 24;  // archive marker + number + NUL
constexpr int installer_marker_max = 256;           // longest marker the search accepts

// ---------------------------------------------------------------------------
// Header fields
// ---------------------------------------------------------------------------

// The header's text fields in their order (field 0 first): the record's
// member and the name the manifest and the listings give it. Field 14, the
// archive count, follows them; field 15 + n names archive n.
#define INSTALLER_HEADER_TEXT_FIELDS(FIELD)                              \
  FIELD(application, "application")                                      \
  FIELD(version, "version")                                              \
  FIELD(title, "title") /* caption of every message box */               \
  FIELD(default_path, "path")                                            \
  FIELD(folders, "folders") /* entry lists 4..10 */                      \
  FIELD(programs, "programs")                                            \
  FIELD(shadows, "shadows")                                              \
  FIELD(objects, "objects")                                              \
  FIELD(config_variables, "config_variables")                            \
  FIELD(config_paths, "config_paths")                                    \
  FIELD(config_lines, "config_lines")                                    \
  FIELD(icons_preset, "icons_preset") /* "no" (any case): no question */ \
  FIELD(config_preset, "config_preset")                                  \
  FIELD(overwrite_preset, "overwrite_preset")

#define INSTALLER_HEADER_FIELD_COUNT(member, name) +1
constexpr int installer_header_text_fields = 0 INSTALLER_HEADER_TEXT_FIELDS(INSTALLER_HEADER_FIELD_COUNT);
#undef INSTALLER_HEADER_FIELD_COUNT
constexpr int installer_archive_count_field = installer_header_text_fields;  // 14
constexpr int installer_header_fields = installer_archive_count_field + 1;   // named fields before the names
static_assert(installer_header_fields == 15, "the header has 15 named fields");

#define INSTALLER_HEADER_FIELD_NAME(member, name) name,
inline constexpr const char* installer_header_field_names[installer_header_fields] = {
    INSTALLER_HEADER_TEXT_FIELDS(INSTALLER_HEADER_FIELD_NAME) "archive_count"};
#undef INSTALLER_HEADER_FIELD_NAME

// The installer header (read once at start-up, before any second thread exists).
struct installer_header_record {
#define INSTALLER_HEADER_FIELD_MEMBER(member, name) std::string member;
  INSTALLER_HEADER_TEXT_FIELDS(INSTALLER_HEADER_FIELD_MEMBER)
#undef INSTALLER_HEADER_FIELD_MEMBER
  int32_t archive_count = 0;  // field 14, converted to an integer
  // Field 15 + n names archive n. Names are positional: names 0 .. package_name_count-1
  // are present, the others absent. Names past the 20 slots are ignored.
  std::string package_names[installer_package_slots];
  int32_t package_name_count = 0;
};

// Text field 0..13 of a header by index; nullptr for 14 and any other index.
const std::string* installer_header_text(const installer_header_record& header, int index);
std::string* installer_header_text(installer_header_record& header, int index);

// True when a preset field holds "no" in any case.
bool installer_preset_no(const std::string& field);

// ---------------------------------------------------------------------------
// Markers and their search
// ---------------------------------------------------------------------------

// The markers as the stub keeps them: each byte as two letters 'A'+high, 'A'+low nibble.
extern const char installer_header_marker_encoded[];
extern const char installer_archive_marker_encoded[];

// New NUL-terminated byte string (malloc) from its encoded form.
char* installer_decode_marker(const char* encoded);

// First occurrence of marker (length 1..256) in a stream read from its start with a
// 512-byte window moved in 256-byte steps; -1 when absent.
int32_t installer_search_stream(std::FILE* file, const char* marker, int marker_length);

// ---------------------------------------------------------------------------
// Header body and archive prelude
// ---------------------------------------------------------------------------

// Walks a header body: 1 when a "~" ended it, 0 otherwise. Fields the body does
// not reach stay as they were (empty in a fresh record).
int installer_parse_header(const char* bytes, int count, installer_header_record& header);

// Walks an archive prelude "files-length~". Returns the position after the "~"
// (0 when none was found); files and length start at 0 and are set from the fields present.
int installer_parse_prelude(const char* bytes, int count, int32_t& files, int32_t& length);

// Leading white space, optional sign, decimal digits; no digits gives 0. Clamped to 32 bits.
int32_t installer_parse_int(const char* bytes, int count);

// ---------------------------------------------------------------------------
// Signature block
// ---------------------------------------------------------------------------
//
// The last bytes of a signed installer, after its last archive (an unsigned
// stub reads the payload as before). Integers little-endian.
//
//   offset     size  field
//   0          8     start marker "QkSfxSig"
//   8          1     version (1)
//   9          1     n: length of the key's name (1..64)
//   10         32    the Ed25519 public key
//   42         n     the key's name (printable ASCII)
//   42+n       64    Ed25519ph signature of the file from byte 0 up to here
//   106+n      4     length of the whole block (118+n)
//   110+n      8     end marker "QkSfxEnd"
//
// The stub reads the block from the end: the end marker and the length give
// its start, which must hold the start marker. A file without the end marker
// but with the start marker among its last bytes holds a cut block (damage);
// one with neither is unsigned.

constexpr char installer_signature_start[] = "QkSfxSig";
constexpr char installer_signature_end[] = "QkSfxEnd";
constexpr int installer_signature_marker_size = 8;
static_assert(sizeof installer_signature_start - 1 == installer_signature_marker_size &&
                  sizeof installer_signature_end - 1 == installer_signature_marker_size,
              "both markers are 8 bytes");
constexpr int installer_signature_version = 1;
constexpr int installer_signature_key_size = 32;  // crypto_sign_PUBLICKEYBYTES
constexpr int installer_signature_size = 64;      // crypto_sign_BYTES
constexpr int installer_signature_name_max = 64;

constexpr int installer_signature_at_version = installer_signature_marker_size;
constexpr int installer_signature_at_name_length = installer_signature_at_version + 1;
constexpr int installer_signature_at_key = installer_signature_at_name_length + 1;
constexpr int installer_signature_at_name = installer_signature_at_key + installer_signature_key_size;
// Bytes after the name: the signature, the length and the end marker.
constexpr int installer_signature_tail = installer_signature_size + 4 + installer_signature_marker_size;
constexpr int installer_signature_fixed = installer_signature_at_name + installer_signature_tail;  // 118
constexpr int installer_signature_block_max = installer_signature_fixed + installer_signature_name_max;
static_assert(installer_signature_fixed == 118, "the block without its name is 118 bytes");

// The fingerprint of a public key: the first 16 bytes of its SHA-512, as 32
// lower-case hexadecimal digits.
constexpr int installer_fingerprint_bytes = 16;
constexpr int installer_fingerprint_digits = 2 * installer_fingerprint_bytes;

// A key's name: 1 to 64 printable ASCII characters, no space at either end.
bool installer_signature_name_ok(const std::string& name);

// A public key and the name it was made with.
struct installer_key {
  unsigned char key[installer_signature_key_size] = {};
  std::string name;
};

// What reading a signature block found.
constexpr int installer_unsigned = 0;  // no block: the installer is unsigned
constexpr int installer_signed = 1;    // a block whose signature holds for every byte before it
constexpr int installer_damaged = 2;   // a block cut short, malformed, or whose signature fails

// Reads the signature block at the end of file and checks its signature in
// one pass over the bytes before it. installer_signed fills signer;
// installer_damaged says why in error. The file position is left anywhere.
int installer_read_signature(std::FILE* file, installer_key& signer, std::string& error);

// The key's fingerprint: 32 hexadecimal digits.
std::string installer_fingerprint(const installer_key& key);

// How listings and messages name a signer: "NAME", fingerprint DIGITS.
std::string installer_signer_text(const installer_key& key);

// Public key files: one key a line, "installer-public-key-1 HEX NAME", HEX the
// 64 digits of the key; blank lines and lines starting with "#" are skipped.
// A secret key file is the one line "installer-secret-key-1 HEX NAME", HEX
// the 64 digits of the key's seed.
constexpr char installer_public_key_tag[] = "installer-public-key-1";
constexpr char installer_secret_key_tag[] = "installer-secret-key-1";

// The keys of a public key file's text; 0, or 1 with "FILE:LINE: reason" in
// error (file as given, for messages). A file without keys is an error.
int installer_parse_keys(const std::string& file, const std::string& text, std::vector<installer_key>& keys,
                         std::string& error);

// One key line of either kind (tag says which): 0, or 1 with the reason.
// For a secret key, key receives the seed.
int installer_parse_key_line(const std::string& line, const char* tag, installer_key& key, std::string& error);

// Whether keys hold signer's key.
bool installer_key_listed(const std::vector<installer_key>& keys, const installer_key& signer);
