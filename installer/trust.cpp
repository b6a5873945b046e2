// Trust: the signature check at start-up and the policy of trusted keys. A
// signed installer whose signature fails is refused, and with a policy
// (OS2_TRUST, /TRUST:FILE) so is an unsigned one or one signed by another
// key: one message, exit code 8, before anything is written or run.

#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer/installer.h"

installer_key installer_signer;
bool installer_is_signed = false;

namespace {

struct trust_policy {
  bool present = false;  // a policy is in force
  std::string sources;   // the files it came from, for messages
  std::string error;     // a file that cannot be read or holds no keys
  std::vector<installer_key> keys;
};

trust_policy& policy() {
  static trust_policy p;
  return p;
}

bool read_all(std::FILE* file, std::string& text) {
  char piece[4096];
  size_t n = 0;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

void add_trust_file(std::FILE* file, const std::string& name) {
  trust_policy& p = policy();
  p.present = true;
  p.sources += (p.sources.empty() ? "" : " and ") + name;
  if (!p.error.empty()) return;
  std::string text;
  if (file == nullptr || !read_all(file, text)) {
    p.error = "The file of trusted keys " + name + " cannot be read.";
    return;
  }
  std::vector<installer_key> keys;
  std::string why;
  if (installer_parse_keys(name, text, keys, why) != 0) {
    p.error = "The file of trusted keys is refused: " + why + ".";
    return;
  }
  p.keys.insert(p.keys.end(), keys.begin(), keys.end());
}

[[noreturn]] void refuse(const std::string& text) {
  installer_message("%s", text.c_str());
  crt::exit(exit_untrusted);
}

}  // namespace

void installer_load_trust(const char* named_file) {
  const char* machine_file = crt::getenv(installer_trust_variable);
  if (machine_file != nullptr && *machine_file != '\0')
    add_trust_file(crt::fopen(machine_file, "rb"), std::string(installer_trust_variable) + "=" + machine_file);
  if (named_file != nullptr && *named_file != '\0')
    add_trust_file(crt::fopen_named(named_file, "rb"), std::string("/TRUST:") + named_file);
}

void installer_check_signature() {
  const trust_policy& p = policy();
  if (!p.error.empty()) refuse(p.error + " The installer is not run.");
  installer_key signer;
  std::string why;
  const int found = installer_read_signature(own_file, signer, why);
  if (found == installer_damaged)
    refuse("This installer is damaged: " + why + ". It is not run, and nothing has been installed.");
  if (found == installer_unsigned) {
    if (p.present) refuse("This installer is not signed, and " + p.sources + " require a signature. It is not run.");
    return;
  }
  if (p.present && !installer_key_listed(p.keys, signer))
    refuse("This installer is signed by " + installer_signer_text(signer) + ", which is none of the trusted keys of " +
           p.sources + ". It is not run.");
  installer_signer = signer;
  installer_is_signed = true;
  install_var_save(installer_signer_var, signer.name.c_str(), static_cast<int32_t>(signer.name.size()));
  const std::string fingerprint = installer_fingerprint(signer);
  install_var_save(installer_fingerprint_var, fingerprint.c_str(), static_cast<int32_t>(fingerprint.size()));
}

std::string installer_signed_text() {
  if (!installer_is_signed) return "";
  return "This installer is signed by " + installer_signer_text(installer_signer) +
         (policy().present ? ", a trusted key." : ".");
}
