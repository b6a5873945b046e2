// Fuzz target: arbitrary bytes as the archive region, extracted in full into
// memory and onto a scratch directory of a temporary emulated machine. Any
// file or directory that appears outside the scratch directory and the
// USERDIR folder is a finding.

#include "ace/ace.h"
#include "installer/installer.h"

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string machine_root;
std::string scratch_host;   // C:\APP\WORK
std::string userdir_host;   // C:\USER
std::set<std::string> before;  // every path of the machine outside both, at start
unsigned ask_turn = 0;

int fuzz_answer(const char*) {
  static const int answers[] = {ask_yes, ask_no, ask_all, ask_yes, ask_cancel};
  return answers[ask_turn++ % 5];
}

bool inside(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

void snapshot(std::set<std::string>& out) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(machine_root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string p = it->path().string();
    if (!inside(p, scratch_host) && !inside(p, userdir_host)) out.insert(p);
  }
}

void fresh_folder(const std::string& host) {
  std::error_code ec;
  fs::remove_all(host, ec);
  fs::create_directories(host, ec);
}

}  // namespace

// The harness's stand-in for the installer's message box: the user presses
// OK at once. It replaces the toolkit's box, which would draw every error.
void installer_show_message(const char*, const char*) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os2test::machine_options options;
  options.drives = "CD";
  machine_root = os2test::make_machine(options);
  crt::mkdir("C:\\APP");
  crt::mkdir("C:\\APP\\WORK");
  crt::mkdir("C:\\USER");
  scratch_host = os2test::host_path("C:\\APP\\WORK");
  userdir_host = os2test::host_path("C:\\USER");
  if (machine_root.empty() || scratch_host.empty() || userdir_host.empty()) std::abort();
  snapshot(before);
  installer_copy_text(install_path, installer_path_capacity, "C:\\APP\\WORK");
  installer_copy_text(user_path, installer_path_capacity, "C:\\USER");
  installer_ask_hook = fuzz_answer;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  const ULONG length = static_cast<ULONG>(size);

  // Into memory behind a small text: every entry, or (odd sizes) the one
  // named member that a script load asks for.
  install_status = install_running;
  failure_reason = failure_none;
  files_done = 0;
  to_memory = 1;
  memory_text = static_cast<char*>(std::malloc(4));
  std::snprintf(memory_text, 4, "pre");
  memory_text_length = 3;
  ace_set_memory_region(data, length);
  ace_reset();
  ace_extract(size % 2 != 0 ? "A.TXT" : nullptr);
  if (memory_text == nullptr || memory_text[memory_text_length] != '\0') std::abort();
  std::free(memory_text);
  memory_text = nullptr;
  memory_text_length = 0;
  to_memory = 0;

  // Onto the drive, relative to the scratch directory.
  fresh_folder(scratch_host);
  fresh_folder(userdir_host);
  crt::chdir("C:\\APP\\WORK");
  install_status = install_running;
  failure_reason = failure_none;
  newer_all = false;
  ask_turn = static_cast<unsigned>(size);
  ace_reset();
  ace_extract();
  ace_clear_memory_region();

  std::set<std::string> after;
  snapshot(after);
  if (after != before) {
    for (const std::string& p : after) {
      if (before.count(p) == 0) std::fprintf(stderr, "created outside the tree: %s\n", p.c_str());
    }
    std::abort();
  }
  install_status = install_idle;
  return 0;
}
