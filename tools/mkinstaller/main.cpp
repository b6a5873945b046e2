// mkinstaller commands:
//   build MANIFEST -o OUTPUT [--stub PATH] [--werror] [--sign NAME.key] [--follow-links]
//   list INSTALLER
//   check INSTALLER
//   extract INSTALLER ARCHIVE-NUMBER DIR
//   ace -o OUT.ace [--solid] [--store] [--level 1..5] [--follow-links] FILES|DIRS...
//   new DIR
//   keygen NAME;  sign INSTALLER --key NAME.key;  verify INSTALLER [--trust FILE]
//   test INSTALLER STEPS... [INSTALLER STEPS...] [options]

#include "tools/mkinstaller/mkinstaller.h"
#include "tools/mkinstaller/packager.h"

#include "tools/acepack/acepack.h"

#include <iostream>

namespace {

// Gives 2, the code build_command and ace_command also return for bad values, so a caller can end
// with "return usage()". The text goes to std::cerr and leaves standard output to the commands.
int usage() {
  std::cerr
      << "usage: mkinstaller build MANIFEST -o OUTPUT [--stub PATH] [--werror] [--sign NAME.key] [--follow-links]\n"
         "       mkinstaller list INSTALLER\n"
         "       mkinstaller check INSTALLER\n"
         "       mkinstaller extract INSTALLER ARCHIVE-NUMBER DIR\n"
         "       mkinstaller ace -o OUT.ace [--solid] [--store] [--level 1..5] [--follow-links] FILES|DIRS...\n"
         "       mkinstaller new DIR\n"
         "       mkinstaller keygen NAME\n"
         "       mkinstaller sign INSTALLER --key NAME.key\n"
         "       mkinstaller verify INSTALLER [--trust FILE]\n"
         "       mkinstaller test INSTALLER STEPS... [INSTALLER STEPS...] [--out DIR] [-j N] [--machine DIR |\n"
         "                        --setup SCRIPT] [--timeout SECONDS] [--references DIR] [--update-references]\n"
         "                        [--tolerance CHANNEL,PERCENT]\n";
  return 2;
}

// Takes the stub from beside the running program: if the link reads /opt/mk/mkinstaller, the
// result is /opt/mk/install. When the link cannot be read, the bare name "install" is left, which
// resolves against the current directory.
std::filesystem::path default_stub() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("install") : self.parent_path() / "install";
}

// Works in a fixed order: arguments, manifest, key, build, signature. Each step returns at its
// first failure, so a later step can rely on what the earlier ones filled in.
int build_command(const std::vector<std::string>& args) {
  std::string manifest_path, output, stub, key;
  bool werror = false, follow_links = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--werror") {
      werror = true;
    } else if (args[i] == "--follow-links") {
      follow_links = true;
    } else if (args[i] == "--sign" && i + 1 < args.size()) {
      // An option with a value matches only when another argument follows. A trailing "--sign"
      // therefore falls through to usage(), since the manifest branch refuses a leading "-". The
      // value itself is taken unseen, even if it starts with "-".
      key = args[++i];
    } else if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "--stub" && i + 1 < args.size()) {
      stub = args[++i];
    } else if (manifest_path.empty() && !args[i].empty() && args[i][0] != '-') {
      // Only the first bare argument is the manifest; a second one finds manifest_path filled and
      // ends in usage().
      manifest_path = args[i];
    } else {
      return usage();
    }
  }
  if (manifest_path.empty() || output.empty()) return usage();
  mk::manifest m;
  std::string error;
  if (!mk::read_manifest(manifest_path, m, error)) {
    std::cerr << "mkinstaller: " << manifest_path << ": " << error << "\n";
    return 2;
  }
  mk::secret_key secret;
  // The key is read before the build starts, so a wrong key path fails before build_checked runs.
  if (!key.empty() && !mk::read_secret_key(key, secret, error)) {
    std::cerr << "mkinstaller: " << error << "\n";
    return 2;
  }
  // Following links has no manifest key; the command line's choice is put on every archive here,
  // after reading and before the build uses the plans.
  for (mk::archive_plan& a : m.archives) a.follow_links = follow_links;
  const int built = mk::build_checked(m, stub.empty() ? default_stub() : std::filesystem::path(stub), output, werror,
                                      manifest_path, std::cerr);
  // Signing needs a finished output, so a failed build returns its own code unsigned. With a key
  // and a build result of 0, the signing result becomes the command's.
  return built != 0 || key.empty() ? built : mk::sign_built(output, secret, std::cerr);
}

int ace_command(const std::vector<std::string>& args) {
  std::string output;
  bool solid = false, store = false, follow_links = false;
  int level = acepack::default_level;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size())
      output = args[++i];
    else if (args[i] == "--level" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // The level is compared as one character, which holds only while the limits are single
      // digits: "3" passes and becomes '3' - '0' = 3, while "10" fails on its length.
      if (v.size() != 1 || v[0] < '0' + acepack::min_level || v[0] > '0' + acepack::max_level) {
        std::cerr << "mkinstaller: --level '" << v << "': the level is a number from " << acepack::min_level
                  << " (fastest) to " << acepack::max_level << " (smallest)\n";
        return 2;
      }
      level = v[0] - '0';
    } else if (args[i] == "--solid")
      solid = true;
    else if (args[i] == "--store")
      store = true;
    else if (args[i] == "--follow-links")
      follow_links = true;
    else if (!args[i].empty() && args[i][0] == '-')
      return usage();
    else
      inputs.push_back(args[i]);
  }
  // Options and inputs may come in any order, so completeness can be judged only after the loop.
  if (output.empty() || inputs.empty()) return usage();
  return mk::pack_ace(inputs, output, solid, store, level, follow_links, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // The argc check above keeps this range valid: with a command alone, argv + 2 equals argv + argc
  // and args is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  // build, ace and test parse their own arguments. The other commands match only with the right
  // number of arguments, so a known command with a wrong count drops to usage() at the end.
  if (command == "build") return build_command(args);
  if (command == "list" && args.size() == 1) return mk::list_installer(args[0], std::cout, std::cerr);
  if (command == "check" && args.size() == 1) return mk::check_installer(args[0], std::cout, std::cerr);
  if (command == "extract" && args.size() == 3)
    return mk::extract_archive(args[0], args[1], args[2], std::cout, std::cerr);
  if (command == "ace") return ace_command(args);
  if (command == "new" && args.size() == 1) return mk::new_installer(args[0], std::cout, std::cerr);
  if (command == "keygen" && args.size() == 1) return mk::keygen(args[0], std::cout, std::cerr);
  if (command == "sign" && args.size() == 3 && args[1] == "--key") return mk::sign_command(args[0], args[2], std::cerr);
  // The size is tested before args[1] is read; the order of the two conditions matters.
  if (command == "verify" && (args.size() == 1 || (args.size() == 3 && args[1] == "--trust")))
    return mk::verify_installer(args[0], args.size() == 3 ? args[2] : "", std::cout, std::cerr);
  if (command == "test") return mk::test_installers(args, std::cout, std::cerr);
  return usage();
}
