// mkinstaller: writes an installer (stub + header + archives) from a TOML
// manifest, lists, checks and extracts installers, packs plain ACE archives.
#pragma once

#include "installer/installer.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace mk {

// Header field names by index, as the manifest and the listing call them.
extern const char* const field_names[15];
// The keys of an [[archive]] table; besides the fields 0 to 13 the manifest
// has only "header" and "archive" at its top.
extern const char* const archive_keys[6];

// acepack's default level (tools/acepack/acepack.h), checked there against this.
constexpr int default_pack_level = 3;

struct archive_plan {
  std::string name;
  std::filesystem::path dir;  // folder to pack, or
  std::filesystem::path ace;  // a ready archive, used as it is
  bool solid = false;
  bool store = false;
  int level = default_pack_level;  // 1 fastest .. 5 smallest
};

struct manifest {
  bool verbatim = false;    // header body given as is
  std::string header_body;  // when verbatim
  std::string fields[14];   // header fields 0..13 otherwise
  std::vector<archive_plan> archives;
};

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
// level: 1 (fastest) to 5 (smallest).
int pack_ace(const std::vector<std::string>& inputs, const std::filesystem::path& output, bool solid, bool store,
             int level, std::ostream& err);

// Writes a starter installer (manifest, pages, packages, steps file, machine
// script) into dir, which must be new or empty. Result: exit code.
int new_installer(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);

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
  std::FILE* file = nullptr;
};

}  // namespace mk
