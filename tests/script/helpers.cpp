/*
 * Builds a complete installer image in memory, writes it to the machine as C:\SETUP.EXE and starts
 * the installer from it inside the test process. The installer keeps its state in globals, so only
 * one run may exist at a time; each run clears them before it starts and after its windows are
 * gone. The machine is either the run's own or a shared directory, which child processes find
 * through an environment variable.
 */
#include "helpers.h"

#include <unistd.h>

#include <os2test_ctl.h>
#include <os2test_pm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/installer.h"
#include "tools/acepack/acepack.h"

namespace scripttest {

namespace {

std::string decoded(const char* encoded) {
  char* text = installer_decode_marker(encoded);
  std::string result = text != nullptr ? text : "";
  std::free(text);
  return result;
}

constexpr HWND desktop_window = 0x80000001;
// DOS format: the date sits in the upper 16 bits, with years since 1980 from bit 9, the month from
// bit 5 and the day below. That gives 40 * 512 + 32 + 1 = 0x5021, shifted to 0x50210000.
constexpr uint32_t some_day = ((2020u - 1980u) << 9 | 1u << 5 | 1u) << 16;  // 2020-01-01 00:00

// A name ending in a backslash is a directory: "BIN\" is packed as "BIN". It still gets an entry
// in contents, because inputs and contents are matched by index.
std::string ace_archive(const std::vector<member>& members, uint32_t& files) {
  std::vector<acepack::pack_input> inputs;
  std::vector<std::vector<uint8_t>> contents;
  for (const member& m : members) {
    acepack::pack_input input;
    input.directory = !m.name.empty() && m.name.back() == '\\';
    input.name = input.directory ? m.name.substr(0, m.name.size() - 1) : m.name;
    input.dos_time = some_day;
    input.attributes = input.directory ? acepack::attr_directory : acepack::attr_archived;
    inputs.push_back(input);
    contents.emplace_back(m.bytes.begin(), m.bytes.end());
  }
  std::vector<uint8_t> out;
  std::string error;
  files = 0;
  if (!acepack::pack_memory(inputs, contents, acepack::pack_options{}, out, files, error)) {
    std::fprintf(stderr, "acepack: %s\n", error.c_str());
    std::abort();
  }
  return std::string(out.begin(), out.end());
}

// The worker must have ended before this is called, since it uses the same globals.
void reset_state() {
  if (own_file != nullptr) std::fclose(own_file);
  own_file = nullptr;
  installer_header = installer_header_record{};
  install_window = progress_slider = progress_text = 0;
  dir_container = path_entry = drive_list = 0;
  install_path[0] = user_path[0] = closing_script[0] = '\0';
  installer_copy_text(browse_dir, installer_path_capacity, "C:\\");
  for (auto& flag : selected) flag = 0;
  any_selected = 0;
  install_status = install_idle;
  failure_reason = failure_none;
  while (install_vars != nullptr) install_var_remove(install_vars->name);
}

}  // namespace

// With one package, Base, the header ends in "2-scripts-Base~" and a line end; the count includes
// archive 0. An archive 0 of 3 files and 500 bytes then follows as marker, "03-500~" and its data.
// Dashes separate the fields and are not escaped.
std::string installer_image(const header_fields& header, const std::vector<member>& scripts,
                            const std::vector<package>& packages, const std::string& stub) {
  std::string body;
  for (const std::string& field : header.fields) body += field + "-";
  body += std::to_string(packages.size() + 1) + "-scripts";
  for (const package& p : packages) body += "-" + p.name;
  body += "~\r\n";

  std::string image = !stub.empty() ? stub : "MZ stand-in stub\r\n" + std::string(300, '\0');
  image += decoded(installer_header_marker_encoded) + body;
  const std::string marker = decoded(installer_archive_marker_encoded);
  std::vector<std::vector<member>> archives{scripts};
  for (const package& p : packages) archives.push_back(p.members);
  for (size_t n = 0; n < archives.size(); ++n) {
    uint32_t files = 0;
    const std::string ace = ace_archive(archives[n], files);
    image += marker + std::to_string(n) + std::to_string(files) + "-" + std::to_string(ace.size()) + "~" + ace;
  }
  return image;
}

// A file that cannot be opened reads as empty, so both cases abort, and a fixture may not be
// empty.
std::string fixture(const char* name) {
  std::ifstream in(std::string(SCRIPT_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (bytes.str().empty()) {
    std::fprintf(stderr, "missing fixture %s\n", name);
    std::abort();
  }
  return bytes.str();
}

// --- Message boxes -----------------------------------------------------------------

namespace {
std::string box_line(const seen_box& box) {
  return "box \"" + box.caption + "\" \"" + box.text + "\" -> " + box.button;
}
}  // namespace

box_answerer::box_answerer(const std::map<std::string, std::string>& rules)
    : boxes_({{rules.begin(), rules.end()}, testsupport::otherwise::first_button, box_line}) {}

// --- The installer on a machine ---------------------------------------------------------

installer_run::installer_run(const header_fields& header, const std::vector<member>& scripts,
                             const std::vector<package>& packages, const os2test::machine_options& options) {
  // The machine must be in place before host_path is asked where C: lies.
  if (!options.drives.empty()) machine_.emplace(options);
  reset_state();
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // installer opens it.
  std::ofstream(os2test::host_path("C:\\SETUP.EXE"), std::ios::binary) << installer_image(header, scripts, packages);
  char arg0[] = "C:\\SETUP.EXE";
  char* argv[] = {arg0, nullptr};
  installer_startup(1, argv);
}

installer_run::~installer_run() {
  // Windows the pages left behind go with the run.
  for (HWND frame : os2test::find_windows("#1", nullptr, false))
    if (WinQueryWindow(frame, QW_PARENT) == desktop_window) WinDestroyWindow(frame);
  // Messages still queued are handled while the globals they may use are intact.
  testsupport::pump();
  reset_state();
}

namespace {
constexpr const char* shared_variable = "SCRIPT_TEST_SHARED_MACHINE";
}

// The first process creates the directory and publishes it; a death test's child inherits the
// variable and joins the same machine without wiping it.
std::string shared_machine() {
  std::string root;
  if (const char* inherited = std::getenv(shared_variable)) {
    root = inherited;
  } else {
    root = (std::filesystem::temp_directory_path() / ("script-machine-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/C/OS2/INSTALL");
    std::ofstream(root + "/C/CONFIG.SYS", std::ios::binary)
        << "LIBPATH=.;C:\\OS2\\DLL;\r\nSET PATH=C:\\OS2;C:\\OS2\\SYSTEM;\r\nPROTSHELL=C:\\OS2\\PMSHELL.EXE\r\n";
    ::setenv(shared_variable, root.c_str(), 1);
  }
  ::setenv("OS2_MACHINE", root.c_str(), 1);
  ::setenv("OS2_BOOT_DRIVE", "C", 1);
  os2test::reinit();
  return root;
}

void remove_shared_machine() {
  if (const char* root = std::getenv(shared_variable)) std::filesystem::remove_all(root);
  ::unsetenv(shared_variable);
  ::unsetenv("OS2_MACHINE");
  os2test::reinit();
}

// Built from the stored length, so embedded nulls survive.
std::string var(const char* name) {
  const install_var* v = install_var_find(name);
  return v != nullptr ? std::string(v->value, static_cast<size_t>(v->length)) : "<none>";
}

// Climbs from each matching window towards the desktop and returns the first that is root or lies
// below it, at any depth; 0 if none does.
HWND find_in(HWND root, const char* class_name, const char* text) {
  for (HWND window : os2test::find_windows(class_name, text, false)) {
    for (HWND up = window; up != 0; up = WinQueryWindow(up, QW_PARENT))
      if (up == root) return window;
  }
  return 0;
}

}  // namespace scripttest
