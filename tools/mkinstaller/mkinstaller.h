// mkinstaller: writes an installer (stub + header + archives) from a TOML
// manifest, lists, checks and extracts installers, packs plain ACE archives.
#pragma once

#include "installer/payload_format.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace mk {

// Header field names by index, as the manifest and the listing call them.
inline constexpr const auto& field_names = installer_header_field_names;
// The keys of an [[archive]] table, and those of the manifest's top besides
// the fields 0 to 13.
extern const char* const archive_keys[8];
extern const char* const top_keys[3];

// acepack's default level (tools/acepack/acepack.h), checked there against this.
constexpr int default_pack_level = 3;

struct archive_plan {
  std::string name;
  std::filesystem::path dir;  // folder to pack, or
  std::filesystem::path ace;  // a ready archive, used as it is
  bool solid = false;
  bool store = false;
  int level = default_pack_level;  // 1 fastest .. 5 smallest
  // Archive 0: members written as UTF-8 text besides the page scripts
  // (every .cmd member), converted to the code page; none when in_codepage
  // says the folder holds code-page text already.
  std::vector<std::string> text;
  bool in_codepage = false;
  unsigned codepage = 850;    // the manifest's, for names and texts
  bool follow_links = false;  // --follow-links: a link in dir packs what it points to
};

struct manifest {
  bool verbatim = false;                             // header body given as is
  std::string header_body;                           // when verbatim
  std::string fields[installer_header_text_fields];  // header fields 0..13 otherwise, in the code page
  std::vector<archive_plan> archives;
  unsigned codepage = 850;  // the installer's texts and names
};

// What is written in UTF-8 (the manifest, host file names, archive 0's texts)
// in the installer's code page; false with error naming where (and, for a
// text, the line) a character the code page lacks stands. The names of the
// members collected for an archive; the texts of archive 0's members.
bool to_codepage(const std::string& utf8, unsigned page, const std::string& where, std::string& out,
                 std::string& error);
bool text_to_codepage(const std::string& utf8, unsigned page, const std::string& where, std::string& out,
                      std::string& error);

// Reads and checks a manifest; relative paths are resolved against its folder.
bool read_manifest(const std::filesystem::path& path, manifest& out, std::string& error);

// The header body of a field manifest: fields 0..13, the archive count, the names, "~".
std::string compose_header(const manifest& m);

// Writes stub + payload to output (through a temporary file renamed at the end).
bool build_installer(const manifest& m, const std::filesystem::path& stub, const std::filesystem::path& output,
                     std::string& error);

// What an installer holds, found and parsed with the stub's own payload reader.
struct payload_archive {
  int number = 0;
  int32_t files = 0;      // prelude: file count
  int32_t length = 0;     // prelude: length in bytes
  long offset = 0;        // first byte of the archive data
  bool complete = false;  // the file holds all length bytes
  // Archive 0 only (the page scripts, which the warnings read): its bytes.
  // Every other archive stays in the file and is read from there in pieces.
  std::vector<unsigned char> data;
};
struct payload {
  long header_at = -1;
  bool header_complete = false;  // a "~" ended the body within the reading window
  installer_header_record header;
  std::vector<payload_archive> archives;  // 0, 1, ... as long as their markers are found
};

// Reads the payload of an installer: the header and where each archive lies.
// False (with a message) when the file cannot be read or holds no header marker.
bool read_payload(const std::filesystem::path& path, payload& out, std::string& error);

// Prints every header field and every archive with its entries. Result: exit code.
int list_installer(const std::filesystem::path& path, std::ostream& out, std::ostream& err);

// Decodes every entry of every archive and compares its CRC. Result: exit code.
int check_installer(const std::filesystem::path& path, std::ostream& out, std::ostream& err);

// Writes every entry of archive `number` (decimal text) below the host folder
// dir, with its time stamp; refuses names that would leave dir. Result: exit code.
int extract_archive(const std::filesystem::path& installer, const std::string& number, const std::filesystem::path& dir,
                    std::ostream& out, std::ostream& err);

// Packs files and folders into a plain ACE archive. Result: exit code.
// level: 1 (fastest) to 5 (smallest); follow_links as for a manifest's folders.
int pack_ace(const std::vector<std::string>& inputs, const std::filesystem::path& output, bool solid, bool store,
             int level, bool follow_links, std::ostream& err);

// Writes a starter installer (manifest, pages, packages, steps file, machine
// script) into dir, which must be new or empty. Result: exit code.
int new_installer(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);

// A secret key as mkinstaller keygen wrote it: libsodium's secret key (seed
// and public key), cleared when it goes.
struct secret_key {
  secret_key() = default;
  secret_key(const secret_key&) = delete;
  secret_key& operator=(const secret_key&) = delete;
  ~secret_key();
  installer_key public_key;
  unsigned char secret[64] = {};
};

// Reads NAME.key; false with the reason.
bool read_secret_key(const std::filesystem::path& path, secret_key& out, std::string& error);

// Writes NAME.key (mode 0600) and NAME.pub for a new key named after NAME's
// last part; neither may exist. Result: exit code.
int keygen(const std::string& name_path, std::ostream& out, std::ostream& err);

// Appends a signature block to an installer (replacing a sound one), through a
// file renamed over it. False with the reason: a damaged block is never signed over.
bool sign_installer(const std::filesystem::path& path, const secret_key& key, std::string& error);

// The sign command: signs an installer already built with the key file.
// Result: exit code (2 with a message when it cannot).
int sign_command(const std::filesystem::path& installer, const std::filesystem::path& key, std::ostream& err);

// After a build with --sign: signs the new output; on a failure the output
// goes (an installer meant to be signed is never left unsigned). Result: exit code.
int sign_built(const std::filesystem::path& output, const secret_key& key, std::ostream& err);

// The installer's signature as the stub finds it (installer_unsigned,
// installer_signed with signer, installer_damaged with the reason).
int signature_state(const std::filesystem::path& path, installer_key& signer, std::string& error);

// Checks an installer's signature, and with a trust file that its key is one
// of the file's. Result: 0 signed (and trusted), 1 unsigned, damaged or
// signed by another key, 2 an unreadable file.
int verify_installer(const std::filesystem::path& path, const std::filesystem::path& trust, std::ostream& out,
                     std::ostream& err);
// The starter's make-machine.sh: sh SCRIPT FOLDER makes C: with CONFIG.SYS
// and \OS2\INSTALL and an empty D: in FOLDER.
const char* starter_machine_script();

// mkinstaller test INSTALLER STEPS... [INSTALLER STEPS...] [options]: runs
// every steps file headless on a fresh machine, several at once, prints a
// line per steps file and writes junit.xml and report.html. Result: exit
// code (0 all passed, 1 some failed, 2 a usage or set-up error).
int test_installers(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// An installer opened for reading archives in pieces; closed when it goes.
struct installer_file {
  explicit installer_file(const std::filesystem::path& path);
  ~installer_file();
  installer_file(const installer_file&) = delete;
  installer_file& operator=(const installer_file&) = delete;
  // False, with "installer 'PATH' cannot be read" on err, when it did not open.
  bool readable(std::ostream& err) const;
  std::filesystem::path path;
  std::FILE* file = nullptr;
};

}  // namespace mk
