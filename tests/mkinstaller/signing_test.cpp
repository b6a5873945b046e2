// Signed installers: keys, signing and the check that the stub makes, read
// in process through the stub's own reader and end to end through the real
// stub (the trust policy, a damaged stub, the signer named to the user).

#include "tests/mkinstaller/harness.h"

#include <sys/stat.h>

#include <regex>

namespace {

using namespace mktest;

const char* manifest = R"(application = "App"
version = "1.0"
title = "App Setup"
path = 'C:\APP'
[[archive]]
name = "scripts"
dir  = "pages"
[[archive]]
name = "Base"
dir  = "files/base"
)";

// A first page that says it runs, for the runs with pages.
const char* telling_page = "/* page 1 */\r\ncall inst_mesg 'the first page runs'\r\ncall inst_exit\r\n";

// What the stub's reader makes of the bytes of an installer.
int read_signature(std::string bytes, installer_key& signer, std::string& error) {
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (f == nullptr) return -1;
  const int found = installer_read_signature(f, signer, error);
  std::fclose(f);
  return found;
}

int read_signature(const std::string& bytes) {
  installer_key signer;
  std::string error;
  return read_signature(bytes, signer, error);
}

class Signing : public Mkinstaller {
 protected:
  void SetUp() override {
    Mkinstaller::SetUp();
    write_file(dir_ / "app.toml", manifest);
    write_file(dir_ / "stub", "#!stub of a test: the check reads every byte of it\n");
  }
  // Builds app.toml to out.exe behind the given stub, signed with key unless empty.
  run_result build_with(const std::string& stub, const std::string& key = "") {
    return mk("build app.toml -o out.exe --stub '" + stub + "'" + (key.empty() ? "" : " --sign " + key));
  }
  std::string machine() const { return (dir_ / "machine").string(); }
  // Runs the installer headless on the test's machine; extra is more environment.
  run_result start(const std::string& args, const std::string& extra = "") {
    write_file(dir_ / "steps.txt", "timeout 20\n");
    return run((dir_ / "out.exe").string(), args,
               "OS2_MACHINE='" + machine() + "' OS2_DISPLAY=headless OS2_USER='" + (dir_ / "steps.txt").string() +
                   "' OS2_TRANSCRIPT='" + (dir_ / "transcript.txt").string() + "' OS2_SCREENSHOTS='" + dir_.string() +
                   "' " + extra);
  }
  bool installed() const { return fs::exists(dir_ / "machine/C/APP/readme.txt"); }
  bool page_ran() const { return transcript().find("the first page runs") != std::string::npos; }
};

TEST_F(Signing, KeygenWritesAPrivateSecretKeyAndNeverOverwritesOne) {
  run_result k = mk("keygen alice");
  ASSERT_EQ(k.exit_code, 0) << k.err;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "alice.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string pub = read_file(dir_ / "alice.pub");
  EXPECT_TRUE(std::regex_match(pub, std::regex("installer-public-key-1 [0-9a-f]{64} alice\n"))) << pub;
  EXPECT_TRUE(std::regex_search(k.out, std::regex("fingerprint [0-9a-f]{32}"))) << k.out;

  const std::string secret = read_file(dir_ / "alice.key");
  run_result again = mk("keygen alice");
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_NE(again.err.find("alice.key' exists"), std::string::npos) << again.err;
  EXPECT_EQ(read_file(dir_ / "alice.key"), secret);

  EXPECT_EQ(mk("keygen ' lead'").exit_code, 2);  // a name with a space in front
  EXPECT_FALSE(fs::exists(dir_ / " lead.key"));
}

TEST_F(Signing, SignedBuildReadsBackWithItsSignerAndEveryToolSaysSo) {
  write_file(dir_ / "pages/page1.cmd",
             "/* page 1 */\r\ncall inst_mesg 'from' inst_findvar('SIGNER') inst_findvar('SIGNER_FINGERPRINT')\r\n"
             "call inst_exit\r\n");
  ASSERT_EQ(mk("keygen alice").exit_code, 0);
  run_result b = build_with(INSTALL_BINARY, "alice.key");
  ASSERT_EQ(b.exit_code, 0) << b.err;
  const std::string bytes = read_file(dir_ / "out.exe");
  installer_key signer;
  std::string error;
  ASSERT_EQ(read_signature(bytes, signer, error), installer_signed) << error;
  EXPECT_EQ(signer.name, "alice");
  const std::string fingerprint = installer_fingerprint(signer);

  const std::string named = "signed by \"alice\", fingerprint " + fingerprint;
  run_result l = mk("list out.exe"), c = mk("check out.exe"), v = mk("verify out.exe --trust alice.pub");
  EXPECT_EQ(l.exit_code, 0) << l.err;
  EXPECT_NE(l.out.find("signature: " + named), std::string::npos) << l.out;
  EXPECT_EQ(c.exit_code, 0) << c.err;
  EXPECT_NE(c.out.find(named + ": the signature holds"), std::string::npos) << c.out;
  EXPECT_EQ(v.exit_code, 0) << v.err;
  EXPECT_NE(v.out.find(named + ", trusted"), std::string::npos) << v.out;

  // The stub names the signer in its listings and to the user.
  run_result sl = start("/LIST"), sv = start("/VERIFY");
  EXPECT_EQ(sl.exit_code, 0) << sl.err;
  EXPECT_NE(sl.out.find("signed by         \"alice\", fingerprint " + fingerprint), std::string::npos) << sl.out;
  EXPECT_EQ(sv.exit_code, 0) << sv.err;
  EXPECT_NE(sv.out.find(named + ": the signature holds"), std::string::npos) << sv.out;
  run_result pages = start("");
  EXPECT_EQ(pages.exit_code, 0) << pages.err << transcript();
  EXPECT_NE(transcript().find("message \"App Setup\" \"This installer is " + named + ".\" buttons OK"),
            std::string::npos)
      << transcript();
  EXPECT_NE(transcript().find("\"from alice " + fingerprint + "\""), std::string::npos) << transcript();

  // Unsigned, the page finds neither variable and no message comes first.
  ASSERT_EQ(build_with(INSTALL_BINARY).exit_code, 0);
  fs::remove(dir_ / "transcript.txt");
  EXPECT_EQ(start("").exit_code, 0);
  EXPECT_EQ(transcript().find("signed by"), std::string::npos) << transcript();
  EXPECT_NE(transcript().find("\"from  \""), std::string::npos) << transcript();
}

// Every byte of a signed installer, the stub, header, archives and the
// signature block alike, changed in turn: the stub's check refuses each.
TEST_F(Signing, EveryByteFlippedIsRefused) {
  ASSERT_EQ(mk("keygen alice").exit_code, 0);
  ASSERT_EQ(build_with((dir_ / "stub").string(), "alice.key").exit_code, 0);
  const std::string bytes = read_file(dir_ / "out.exe");
  ASSERT_EQ(read_signature(bytes), installer_signed);
  ASSERT_LT(bytes.size(), 8192u);  // small enough to check once per byte
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] ^ (i % 2 ? 0x01 : 0x80));
    ASSERT_EQ(read_signature(changed), installer_damaged) << "byte " << i << " of " << bytes.size();
  }
}

// A block cut short is damage as long as its start marker is there; cut
// into the marker, nothing is left to tell it from an unsigned installer's end.
TEST_F(Signing, TruncatedSignatureBlock) {
  ASSERT_EQ(mk("keygen alice").exit_code, 0);
  ASSERT_EQ(build_with((dir_ / "stub").string(), "alice.key").exit_code, 0);
  const std::string bytes = read_file(dir_ / "out.exe");
  const size_t block = installer_signature_fixed + 5;
  for (size_t cut = 1; cut <= block; ++cut) {
    const int expected = cut <= block - installer_signature_marker_size ? installer_damaged : installer_unsigned;
    installer_key signer;
    std::string error;
    EXPECT_EQ(read_signature(bytes.substr(0, bytes.size() - cut), signer, error), expected) << "cut " << cut;
    if (expected == installer_damaged) {
      EXPECT_EQ(error, "the signature block is cut short");
    }
  }
  // Bytes appended after the block: no longer its end, so damage.
  EXPECT_EQ(read_signature(bytes + "x"), installer_damaged);
}

TEST_F(Signing, SigningAgainReplacesTheBlockAndADamagedOneIsNeverSignedOver) {
  ASSERT_EQ(mk("keygen alice").exit_code, 0);
  fs::create_directories(dir_ / "keys");
  ASSERT_EQ(mk("keygen keys/bob").exit_code, 0);  // a key named after the file's last part
  ASSERT_EQ(build_with((dir_ / "stub").string()).exit_code, 0);
  const std::string plain = read_file(dir_ / "out.exe");
  EXPECT_EQ(read_signature(plain), installer_unsigned);
  run_result v = mk("verify out.exe");
  EXPECT_EQ(v.exit_code, 1);
  EXPECT_NE(v.err.find("unsigned"), std::string::npos) << v.err;

  ASSERT_EQ(mk("sign out.exe --key alice.key").exit_code, 0);
  ASSERT_EQ(mk("sign out.exe --key keys/bob.key").exit_code, 0);
  const std::string signed_bytes = read_file(dir_ / "out.exe");
  EXPECT_EQ(signed_bytes.compare(0, plain.size(), plain), 0);
  EXPECT_EQ(signed_bytes.size(), plain.size() + installer_signature_fixed + 3);  // one block, "bob"
  installer_key signer;
  std::string error;
  ASSERT_EQ(read_signature(signed_bytes, signer, error), installer_signed);
  EXPECT_EQ(signer.name, "bob");

  run_result other = mk("verify out.exe --trust alice.pub");
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.err.find("signed by \"bob\""), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("alice.pub does not hold"), std::string::npos) << other.err;

  std::string damaged = signed_bytes;
  damaged[10] ^= 1;
  write_file(dir_ / "out.exe", damaged);
  run_result s = mk("sign out.exe --key alice.key");
  EXPECT_EQ(s.exit_code, 2);
  EXPECT_NE(s.err.find("damaged"), std::string::npos) << s.err;
  EXPECT_EQ(read_file(dir_ / "out.exe"), damaged);
  EXPECT_EQ(mk("verify out.exe").exit_code, 1);
  EXPECT_EQ(mk("check out.exe").exit_code, 2);
  EXPECT_EQ(mk("list out.exe").exit_code, 2);
}

// A signed installer stored as the last file of an unsigned one: its block
// would end the outer installer, which would then refuse itself.
TEST_F(Signing, AnUnsignedBuildThatEndsLikeASignatureBlockIsRefused) {
  ASSERT_EQ(mk("keygen alice").exit_code, 0);
  ASSERT_EQ(build_with((dir_ / "stub").string(), "alice.key").exit_code, 0);
  fs::create_directories(dir_ / "inner");
  fs::rename(dir_ / "out.exe", dir_ / "inner/signed.exe");
  ASSERT_EQ(mk("ace -o last.ace --store inner").exit_code, 0);
  write_file(dir_ / "app.toml", std::string(manifest) + "[[archive]]\nname = \"Last\"\nace = \"last.ace\"\n");
  run_result b = build_with((dir_ / "stub").string());
  EXPECT_EQ(b.exit_code, 2);
  EXPECT_NE(b.err.find("archive 2: its last bytes read as a signature block"), std::string::npos) << b.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

TEST_F(Signing, RefusedKeysAndBuildsLeaveNoOutput) {
  write_file(dir_ / "bad.key", "installer-public-key-1 00 x\n");
  run_result b = build_with(INSTALL_BINARY, "bad.key");
  EXPECT_EQ(b.exit_code, 2);
  EXPECT_NE(b.err.find("bad.key' is no secret key"), std::string::npos) << b.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
  EXPECT_EQ(build_with(INSTALL_BINARY, "missing.key").exit_code, 2);
  EXPECT_FALSE(fs::exists(dir_ / "out.exe"));
}

TEST_F(Signing, TrustFilesAreReadLineByLine) {
  const std::string key(64, 'a');
  struct {
    const char* text;
    const char* error;  // empty: accepted
  } cases[] = {
      {"# keys\r\n\r\ninstaller-public-key-1 KEY alice\r\ninstaller-public-key-1 KEY bob smith\n", ""},
      {"", "t.pub: holds no public key"},
      {"# nothing but a comment\n", "t.pub: holds no public key"},
      {"installer-public-key-1 KEY alice\ninstaller-secret-key-1 KEY alice\n", "t.pub:2: not a key line"},
      {"installer-public-key-1 abc alice\n", "t.pub:1: the key is not 64 hexadecimal digits"},
      {"installer-public-key-1 KEY\n", "t.pub:1: the key is not 64 hexadecimal digits"},
      {"installer-public-key-1 KEY  alice\n", "t.pub:1: the key's name \" alice\""},
  };
  for (const auto& c : cases) {
    std::string text = std::regex_replace(c.text, std::regex("KEY"), key);
    std::vector<installer_key> keys;
    std::string error;
    const int result = installer_parse_keys("t.pub", text, keys, error);
    if (*c.error == '\0') {
      EXPECT_EQ(result, 0) << c.text << error;
      ASSERT_EQ(keys.size(), 2u);
      EXPECT_EQ(keys[1].name, "bob smith");
      EXPECT_EQ(keys[0].key[0], 0xAA);
    } else {
      EXPECT_EQ(result, 1) << c.text;
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
    }
  }
}

// The real stub under each trust policy: a refused run shows one message,
// ends with 8 and installs nothing; an accepted one installs.
TEST_F(Signing, TrustPolicyOfTheStub) {
  write_file(dir_ / "pages/page1.cmd", telling_page);
  write_file(dir_ / "install.rsp", "Packages = Base\nPath = C:\\APP\n");
  ASSERT_EQ(mk("keygen alice").exit_code, 0);
  ASSERT_EQ(mk("keygen bob").exit_code, 0);
  write_file(dir_ / "both.pub", read_file(dir_ / "bob.pub") + read_file(dir_ / "alice.pub"));
  write_file(dir_ / "machine/C/OS2/INSTALL/TRUSTED.PUB", read_file(dir_ / "bob.pub"));
  write_file(dir_ / "broken.pub", "installer-public-key-1 12\n");
  const std::string machine_policy = "OS2_TRUST='C:\\OS2\\INSTALL\\TRUSTED.PUB'";
  struct {
    const char* name;
    const char* key;  // the installer's, empty: unsigned
    std::string args, env;
    int code;
    const char* message;  // part of the standard error
  } cases[] = {
      {"unsigned, no policy", "", "/R:install.rsp", "", 0, ""},
      {"signed, no policy", "alice.key", "/R:install.rsp", "", 0, "signed by \"alice\""},
      {"signed, trusted", "alice.key", "/R:install.rsp /TRUST:alice.pub", "", 0, "a trusted key"},
      {"signed, one of two", "alice.key", "/TRUST:both.pub /R:install.rsp", "", 0, "a trusted key"},
      {"unsigned, /TRUST", "", "/R:install.rsp /TRUST:alice.pub", "", 8, "This installer is not signed"},
      {"another key, /TRUST", "bob.key", "/R:install.rsp /TRUST:alice.pub", "", 8,
       "which is none of the trusted keys of /TRUST:alice.pub"},
      {"another key, machine", "alice.key", "/R:install.rsp", machine_policy, 8, "OS2_TRUST=C:\\OS2\\INSTALL"},
      {"machine key", "bob.key", "/R:install.rsp", machine_policy, 0, "a trusted key"},
      {"unsigned, machine", "", "/R:install.rsp", machine_policy, 8, "This installer is not signed"},
      {"machine file missing", "bob.key", "/R:install.rsp", "OS2_TRUST='C:\\NONE.PUB'", 8,
       "OS2_TRUST=C:\\NONE.PUB cannot be read"},
      {"broken trust file", "alice.key", "/R:install.rsp /TRUST:broken.pub", "", 8, "broken.pub:1: the key is"},
      {"pages, another key", "bob.key", "/TRUST:alice.pub", "", 8, "none of the trusted keys"},
      {"pages, trusted", "alice.key", "/TRUST:alice.pub", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "machine/C/APP");
    fs::remove(dir_ / "out.exe");
    fs::remove(dir_ / "transcript.txt");
    ASSERT_EQ(build_with(INSTALL_BINARY, c.key).exit_code, 0);
    run_result r = start(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.code) << r.err << transcript();
    EXPECT_NE((r.err + transcript()).find(c.message), std::string::npos) << r.err << transcript();
    const bool pages = c.args.find("/R:") == std::string::npos;
    EXPECT_EQ(pages ? page_ran() : installed(), c.code == 0) << r.err;
  }
}

// Bytes of the stub itself changed in a signed installer: whatever the
// changed stub does, it installs nothing (the check that runs refuses it).
TEST_F(Signing, ChangedStubBytesInstallNothing) {
  write_file(dir_ / "install.rsp", "Packages = Base\nPath = C:\\APP\n");
  ASSERT_EQ(mk("keygen alice").exit_code, 0);
  ASSERT_EQ(build_with(INSTALL_BINARY, "alice.key").exit_code, 0);
  const std::string good = read_file(dir_ / "out.exe");
  const size_t stub_size = static_cast<size_t>(fs::file_size(INSTALL_BINARY));
  int refused = 0;
  for (int k = 1; k <= 5; ++k) {
    const size_t at = stub_size * static_cast<size_t>(k) / 6;
    std::string changed = good;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    write_file(dir_ / "out.exe", changed);
    fs::permissions(dir_ / "out.exe", fs::perms::owner_all);
    run_result r = start("/R:install.rsp");
    EXPECT_NE(r.exit_code, 0) << "byte " << at << r.err;
    EXPECT_FALSE(installed()) << "byte " << at;
    refused += r.exit_code == 8;
  }
  EXPECT_GT(refused, 0);  // the check ran, at least where the change left it whole
}

}  // namespace
