// Signing installers: key pairs, the signature block appended after the
// last archive, and the check of an installer from outside. The
// cryptography is libsodium's Ed25519ph (payload_format.h draws the block).

#include "tools/mkinstaller/mkinstaller.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace mk {

namespace {

// Writes two lowercase digits per byte, the high half first, so the bytes 0x0A 0x3F become "0a3f".
// keygen puts seeds and public keys into its key lines with it.
std::string to_hex(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

bool read_text(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  // An empty file makes the insertion set the failure bit of s, not of in, so it counts as read
  // and gives "".
  return static_cast<bool>(in) || in.eof();
}

// Creates path with mode for writing; fails when it exists.
bool write_new_file(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  // O_EXCL makes the existence test and the creation one step, so a file that appears after
  // keygen's own check is not overwritten either. The mode applies from creation on, so a 0600
  // file is at no moment readable by others.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is released even when the write or the fsync
  // failed.
  return ::close(fd) == 0 && ok;
}

// Appends the low byte first whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
void put_le32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// How many bytes of an installer a new signature covers: the whole file, or
// all but its sound signature block (signing again replaces it).
bool unsigned_length(const std::filesystem::path& path, long& length, std::string& error) {
  installer_file in(path);
  if (in.file == nullptr || std::fseek(in.file, 0, SEEK_END) != 0 || (length = std::ftell(in.file)) < 0) {
    error = "installer '" + path.string() + "' cannot be read";
    return false;
  }
  installer_key old;
  std::string why;
  const int found = installer_read_signature(in.file, old, why);
  // With a damaged block it is not known where the installer ends and the block begins, so no
  // length could be given.
  if (found == installer_damaged) {
    error = "installer '" + path.string() + "': its signature block is damaged (" + why +
            "): sign only an installer as it was built";
    return false;
  }
  // The block's size varies only by the signer's name, so the fixed part plus the name's length is
  // what comes off the end. An unsigned installer keeps its full length.
  if (found == installer_signed) length -= installer_signature_fixed + static_cast<long>(old.name.size());
  return true;
}

// Copies the first length bytes of from to to, through the signature state.
bool copy_signed(std::FILE* from, long length, std::FILE* to, crypto_sign_state& state) {
  std::vector<unsigned char> piece(1u << 20);
  if (std::fseek(from, 0, SEEK_SET) != 0) return false;
  while (length > 0) {
    // The last piece may be shorter: a length of 2,500,000 is copied as two pieces of 1,048,576
    // bytes and one of 402,848.
    const size_t n = length < static_cast<long>(piece.size()) ? static_cast<size_t>(length) : piece.size();
    if (std::fread(piece.data(), 1, n, from) != n || std::fwrite(piece.data(), 1, n, to) != n) return false;
    crypto_sign_update(&state, piece.data(), n);
    length -= static_cast<long>(n);
  }
  return true;
}

}  // namespace

// Reads a one-line key file and derives the key pair from the seed in it. out is filled only on
// success; each failure returns before it is touched, with the reason in error.
bool read_secret_key(const std::filesystem::path& path, secret_key& out, std::string& error) {
  std::string text;
  if (!read_text(path, text)) {
    error = "key '" + path.string() + "' cannot be read";
    return false;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  installer_key seed;
  std::string why;
  // Line ends at the end of the text are stripped by now, so a newline still found means a second
  // line. The parser is then not called and why stays empty, which selects the "more than one
  // line" text below.
  if (text.find('\n') != std::string::npos ||
      installer_parse_key_line(text, installer_secret_key_tag, seed, why) != 0) {
    error = "key '" + path.string() + "' is no secret key of mkinstaller keygen: " +
            (why.empty() ? std::string("it holds more than one line") : why);
    // text still holds the seed as hex digits, so it is wiped on this path as on the successful
    // one.
    sodium_memzero(text.data(), text.size());
    return false;
  }
  sodium_memzero(text.data(), text.size());
  // sodium_init() gives 1 when the library was started before, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    error = "libsodium does not start";
    return false;
  }
  // The derivation is deterministic: the same seed gives the same pair, so the file need not hold
  // the expanded secret key.
  crypto_sign_seed_keypair(out.public_key.key, out.secret, seed.key);
  sodium_memzero(seed.key, sizeof seed.key);
  out.public_key.name = seed.name;
  return true;
}

// Wipes the key wherever a secret_key goes out of scope, early error returns included. The
// compiler may not drop sodium_memzero, as it could a plain memset on a dying object.
secret_key::~secret_key() { sodium_memzero(secret, sizeof secret); }

// Makes NAME.key and NAME.pub. For "keys/acme" the files go into the folder keys and the name
// inside them is "acme". Gives 0, or 2 on any failure.
int keygen(const std::string& name_path, std::ostream& out, std::ostream& err) {
  const std::filesystem::path base(name_path);
  const std::string name = base.filename().string();
  if (!installer_signature_name_ok(name)) {
    err << "mkinstaller: keygen '" << name_path << "': the key's name '" << name
        << "' must be 1 to 64 printable characters without a space at either end\n";
    return 2;
  }
  // The endings are appended, not exchanged, so "acme.v2" gives "acme.v2.key" and keeps its own
  // dot part.
  const std::filesystem::path secret_path = name_path + ".key", public_path = name_path + ".pub";
  std::error_code ec;
  // Both paths are tested before a key is made, so an existing .pub file does not leave a new .key
  // file behind.
  for (const std::filesystem::path& p : {secret_path, public_path}) {
    if (std::filesystem::exists(p, ec)) {
      err << "mkinstaller: keygen: '" << p.string() << "' exists: a key is never overwritten\n";
      return 2;
    }
  }
  if (sodium_init() < 0) {
    err << "mkinstaller: keygen: libsodium does not start\n";
    return 2;
  }
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret[crypto_sign_SECRETKEYBYTES], seed[crypto_sign_SEEDBYTES];
  crypto_sign_keypair(public_key, secret);
  crypto_sign_ed25519_sk_to_seed(seed, secret);
  std::string secret_line = std::string(installer_secret_key_tag) + " " + to_hex(seed, sizeof seed) + " " + name + "\n";
  sodium_memzero(seed, sizeof seed);
  sodium_memzero(secret, sizeof secret);
  const bool secret_written = write_new_file(secret_path, secret_line, 0600);
  // Wiped before the result of the write is looked at, so that the failure path is covered too.
  sodium_memzero(secret_line.data(), secret_line.size());
  if (!secret_written) {
    err << "mkinstaller: keygen: '" << secret_path.string() << "' cannot be written\n";
    return 2;
  }
  const std::string public_line =
      std::string(installer_public_key_tag) + " " + to_hex(public_key, sizeof public_key) + " " + name + "\n";
  if (!write_new_file(public_path, public_line, 0644)) {
    err << "mkinstaller: keygen: '" << public_path.string() << "' cannot be written\n";
    // Half a pair is of no use, and the leftover .key file would make the next keygen with this
    // name stop at the existence check.
    std::filesystem::remove(secret_path, ec);
    return 2;
  }
  installer_key k;
  std::memcpy(k.key, public_key, sizeof k.key);
  out << "secret key " << secret_path.string() << " (keep it to yourself)\n"
      << "public key " << public_path.string() << " (publish it)\n"
      << "key \"" << name << "\", fingerprint " << installer_fingerprint(k) << "\n";
  return 0;
}

// Copies the unsigned part into a staged file while hashing it, appends the block, reads the
// result back and renames it over path. Until that rename path is unchanged, so a failure leaves
// the installer as it was.
bool sign_installer(const std::filesystem::path& path, const secret_key& key, std::string& error) {
  long length = 0;
  if (!unsigned_length(path, length, error)) return false;
  payload p;
  if (!read_payload(path, p, error)) return false;

  // Next to the installer, then renamed over it: never half signed.
  std::error_code ec;
  // The staged file starts as 0600; the installer's own permissions, such as the executable bits,
  // are put on it once it is complete.
  const auto mode = std::filesystem::status(path, ec).permissions();
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  // rename() replaces a file in one step only within one file system, hence the same folder. The
  // process number keeps two signers running at once apart.
  const std::filesystem::path staged =
      folder / ("." + path.filename().string() + ".sign-" + std::to_string(::getpid()));
  std::filesystem::remove(staged, ec);
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (out == nullptr && fd >= 0) ::close(fd);

  std::string block(installer_signature_start, installer_signature_marker_size);
  block += static_cast<char>(installer_signature_version);
  block += static_cast<char>(key.public_key.name.size());
  block.append(reinterpret_cast<const char*>(key.public_key.key), sizeof key.public_key.key);
  block += key.public_key.name;
  crypto_sign_state state;
  crypto_sign_init(&state);
  bool written = false;
  {
    installer_file in(path);
    written = out != nullptr && in.file != nullptr && copy_signed(in.file, length, out, state);
  }
  // The block's head is hashed after the file's bytes, so the signature covers the version, the
  // public key and the name too. A check has to feed the parts in this same order.
  crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.data()), block.size());
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_final_create(&state, signature, nullptr, key.secret);
  block.append(reinterpret_cast<const char*>(signature), sizeof signature);
  // The stored size counts the whole block, including these 4 bytes and the end marker after them,
  // so the block's start can be found by counting back from the end of the file.
  put_le32(block, static_cast<uint32_t>(block.size() + 4 + installer_signature_marker_size));
  block.append(installer_signature_end, installer_signature_marker_size);
  // The data must reach the disk before the rename makes it the installer. written stands first
  // because out may be null.
  written = written && std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0 &&
            ::fsync(::fileno(out)) == 0;
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) {
    std::filesystem::remove(staged, ec);
    error = "installer '" + path.string() + "': the signed file cannot be written";
    return false;
  }
  std::filesystem::permissions(staged, mode, ec);

  // Read back with the stub's own check before it replaces the installer.
  installer_key signer;
  std::string why;
  int found = installer_damaged;
  {
    installer_file in(staged);
    found = installer_read_signature(in.file, signer, why);
  }
  // The order of the tests matters: the rename runs only after the block reads as signed and by
  // this very key, given as a list of one.
  if (found != installer_signed || !installer_key_listed({key.public_key}, signer) ||
      std::rename(staged.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(staged, ec);
    error = "installer '" + path.string() + "': the signature does not read back" + (why.empty() ? "" : ": " + why);
    return false;
  }
  return true;
}

int sign_command(const std::filesystem::path& installer, const std::filesystem::path& key, std::ostream& err) {
  secret_key secret;
  std::string error;
  if (!read_secret_key(key, secret, error) || !sign_installer(installer, secret, error)) {
    err << "mkinstaller: " << error << "\n";
    return 2;
  }
  return 0;
}

// Unlike sign_command, this removes the file when signing fails, so a build that asked for a
// signature leaves no unsigned installer behind.
int sign_built(const std::filesystem::path& output, const secret_key& key, std::ostream& err) {
  std::string error;
  if (sign_installer(output, key, error)) return 0;
  err << "mkinstaller: " << error << "\n";
  std::error_code ec;
  std::filesystem::remove(output, ec);
  return 2;
}

// Gives installer_signed, installer_unsigned or installer_damaged. A file that cannot be opened
// counts as damaged, with the reason in error.
int signature_state(const std::filesystem::path& path, installer_key& signer, std::string& error) {
  installer_file in(path);
  if (in.file == nullptr) {
    error = "installer '" + path.string() + "' cannot be read";
    return installer_damaged;
  }
  return installer_read_signature(in.file, signer, error);
}

// Gives 0 for an accepted signature, 1 for a damaged, unsigned or unlisted one, and 2 when a file
// cannot be read. Without a trust file a sound signature by any key is accepted.
int verify_installer(const std::filesystem::path& path, const std::filesystem::path& trust, std::ostream& out,
                     std::ostream& err) {
  std::vector<installer_key> trusted;
  if (!trust.empty()) {
    std::string text, error;
    if (!read_text(trust, text)) {
      err << "mkinstaller: trust file '" << trust.string() << "' cannot be read\n";
      return 2;
    }
    if (installer_parse_keys(trust.string(), text, trusted, error) != 0) {
      err << "mkinstaller: " << error << "\n";
      return 2;
    }
  }
  // Tested here because signature_state would report a missing file as damaged, which is exit code
  // 1 instead of 2.
  if (!std::filesystem::is_regular_file(path)) {
    err << "mkinstaller: installer '" << path.string() << "' cannot be read\n";
    return 2;
  }
  installer_key signer;
  std::string error;
  const int found = signature_state(path, signer, error);
  if (found == installer_damaged) {
    err << path.string() << ": damaged: " << error << "\n";
    return 1;
  }
  if (found == installer_unsigned) {
    err << path.string() << ": unsigned" << (trust.empty() ? "" : ": " + trust.string() + " requires a signature")
        << "\n";
    return 1;
  }
  if (!trust.empty() && !installer_key_listed(trusted, signer)) {
    err << path.string() << ": signed by " << installer_signer_text(signer) << ", a key that " << trust.string()
        << " does not hold\n";
    return 1;
  }
  out << path.string() << ": signed by " << installer_signer_text(signer) << (trust.empty() ? "" : ", trusted") << "\n";
  return 0;
}

}  // namespace mk
