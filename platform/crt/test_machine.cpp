// Test support: fresh machines in temporary folders.
#include <os2test.h>

#include "../dos/state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <climits>
#include <filesystem>
#include <system_error>

using namespace os2cp;

namespace os2test {

namespace {

void remove_made_locked(platform_state& st) {
  if (st.made_machine.empty()) return;
  // A forked child (a death test) shares its parent's machine and leaves it.
  if (st.made_by_pid != ::getpid()) {
    st.made_machine.clear();
    return;
  }
  std::error_code ec;
  // Read-only files carry no write bit; the folders keep theirs, so the
  // tree can be removed as it is.
  std::filesystem::remove_all(st.made_machine, ec);
  st.made_machine.clear();
  std::lock_guard<std::mutex> guard(st.dir_lock);
  st.dirs.clear();
  st.dir_names.clear();
}

// The process ends without unwinding: its own machine goes with it.
void remove_at_exit() {
  platform_state& st = state();
  if (!st.lock.try_lock()) return;
  remove_made_locked(st);
  st.lock.unlock();
}

}  // namespace

std::string make_machine(const machine_options& options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/os2-machine-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  std::string root = pattern;
  char boot = static_cast<char>(std::toupper(static_cast<unsigned char>(options.boot_drive)));
  for (char c : options.drives) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (letter < 'A' || letter > 'Z') continue;
    std::string folder = root + "/" + letter;
    ::mkdir(folder.c_str(), 0777);
    if (letter == boot) populate_boot_drive(folder, options.config_sys);
  }

  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  remove_made_locked(st);
  load_settings_locked(st);  // free space and the rest from the environment
  set_machine_locked(st, root);
  st.boot_drive = boot >= 'A' && boot <= 'Z' ? boot : 'C';
  st.dos_device = options.dos_device;
  for (const auto& [drive, kb] : options.free_kb) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    if (letter >= 'A' && letter <= 'Z') st.free_kb[letter - 'A'] = static_cast<int64_t>(kb);
  }
  st.current_drive = st.boot_drive - 'A' + 1;
  st.made_machine = root;
  st.made_by_pid = ::getpid();
  st.exit_cleanup.store(remove_at_exit);
  return root;
}

void reinit() {
  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  load_machine_locked(st);
}

std::string host_path(const char* os2_path) {
  resolved_path r;
  return resolve_path(os2_path, r) == NO_ERROR ? r.host : std::string();
}

void use_component_walk(bool on) { os2cp::use_component_walk(on); }
void use_entry_handles(bool on) { os2cp::use_entry_handles(on); }

void remove_machine() {
  platform_state& st = state();
  std::lock_guard<std::mutex> guard(st.lock);
  remove_made_locked(st);
  st.ready = false;  // the environment's machine, loaded at the next use
}

}  // namespace os2test
