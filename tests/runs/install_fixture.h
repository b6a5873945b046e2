// Shared pieces of the install-run and dialog tests: payloads made of real
// ACE archives behind a real header, an install window with its progress
// controls, a helper thread that answers message boxes, and a GUI-thread
// pump that runs until the install worker has handed over and ended.
#pragma once

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>
#include <os2test_ctl.h>
#include <os2test_pm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ace/ace.h"
#include "box_answerer.h"
#include "os2_files.h"
#include "press.h"
#include "pump.h"
#include "installer/installer.h"
#include "state/install_log.h"
#include "toolkit/toolkit.h"
#include "tools/acepack/acepack.h"

namespace fixture {

inline uint32_t dos_time(int year, int month, int day, int hours, int minutes, int seconds) {
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hours << 11) | (minutes << 5) | (seconds / 2));
  return (date << 16) | time;
}

inline os2test::machine_options drives(const char* letters, char boot = 'C') {
  os2test::machine_options options;
  options.drives = letters;
  options.boot_drive = boot;
  return options;
}

// The machine of a death test: its child runs the test again from the start
// in a new process ("threadsafe" style, the one that works with threads and
// TSan) and must work on the parent's folder, which the parent then checks.
// The set-up before the death statement therefore has to be repeatable.
class shared_machine {
 public:
  explicit shared_machine(const os2test::machine_options& options = {}) {
    if (const char* root = std::getenv("RUNS_SHARED_MACHINE")) {
      setenv("OS2_MACHINE", root, 1);
      os2test::reinit();
      child_ = true;
      return;
    }
    setenv("RUNS_SHARED_MACHINE", os2test::make_machine(options).c_str(), 1);
  }
  ~shared_machine() {
    if (child_) return;
    unsetenv("RUNS_SHARED_MACHINE");
    os2test::remove_machine();
  }
  shared_machine(const shared_machine&) = delete;
  shared_machine& operator=(const shared_machine&) = delete;

 private:
  bool child_ = false;
};

inline void make_dir(const char* os2_path) {
  if (!crt::exists(os2_path)) {
    ASSERT_EQ(crt::mkdir(os2_path), 0) << os2_path;
  }
}

struct member {
  std::string name;
  std::string content;
  uint32_t time = dos_time(2024, 5, 17, 10, 30, 42);
  bool directory = false;
};

// One packed archive and the file count its prelude carries.
struct archive {
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t files = 0;
};

inline archive pack(const std::string& name, const std::vector<member>& members, bool store = false) {
  std::vector<acepack::pack_input> inputs;
  std::vector<std::vector<uint8_t>> contents;
  for (const member& m : members) {
    acepack::pack_input in;
    in.name = m.name;
    in.directory = m.directory;
    in.dos_time = m.time;
    in.attributes = m.directory ? acepack::attr_directory : acepack::attr_archived;
    inputs.push_back(in);
    contents.emplace_back(m.content.begin(), m.content.end());
  }
  archive a;
  a.name = name;
  acepack::pack_options options;
  options.store = store;
  std::string error;
  EXPECT_TRUE(acepack::pack_memory(inputs, contents, options, a.bytes, a.files, error)) << error;
  return a;
}

// Flips bytes in the middle of the packed data so that the first entry's
// CRC fails (the headers stay readable).
inline void corrupt(archive& a, const std::string& content_marker) {
  const std::string bytes(a.bytes.begin(), a.bytes.end());
  size_t at = bytes.find(content_marker);
  ASSERT_NE(at, std::string::npos) << "store the content to corrupt it";
  a.bytes[at] ^= 0x55;
}

inline std::string decoded(const char* encoded) {
  char* text = installer_decode_marker(encoded);
  std::string s = text;
  std::free(text);
  return s;
}

struct header_fields {
  std::string application = "App", version = "1.0", title = "My Title", path = "C:\\APP";
  std::string lists[7];  // fields 4 to 10
  std::string icons_preset, config_preset, overwrite_preset;
};

// Header and archives as the packaging writes them; archive 0 first.
inline std::string payload(const header_fields& f, const std::vector<archive>& archives) {
  std::string body = f.application + "-" + f.version + "-" + f.title + "-" + f.path;
  for (const std::string& list : f.lists) body += "-" + list;
  body += "-" + f.icons_preset + "-" + f.config_preset + "-" + f.overwrite_preset;
  body += "-" + std::to_string(archives.size());
  for (const archive& a : archives) body += "-" + a.name;
  body += "~";
  std::string file = "stub bytes\n" + decoded(installer_header_marker_encoded) + body;
  const std::string marker = decoded(installer_archive_marker_encoded);
  for (size_t n = 0; n < archives.size(); ++n) {
    file += marker + std::to_string(n) + std::to_string(archives[n].files) + "-" +
            std::to_string(archives[n].bytes.size()) + "~";
    file.append(archives[n].bytes.begin(), archives[n].bytes.end());
  }
  return file + "\n";
}

// The payload as own_file, its header loaded into the installer state.
class installer_file {
 public:
  installer_file(const header_fields& f, const std::vector<archive>& archives) {
    const std::string bytes = payload(f, archives);
    file_ = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
    own_file = file_;
    installer_header = installer_header_record{};
    EXPECT_EQ(installer_load_header(), 1);
    installer_copy_text(install_path, installer_path_capacity, installer_header.default_path.c_str());
  }
  ~installer_file() {
    own_file = nullptr;
    std::fclose(file_);
  }
  installer_file(const installer_file&) = delete;
  installer_file& operator=(const installer_file&) = delete;

 private:
  std::FILE* file_ = nullptr;
};

// Archive 0 with a closing script that leaves a trace of its run.
inline archive scripts() {
  return pack("scripts",
              {{"done.cmd", "call inst_savevar 'closing', 'ran'\r\nreturn 0\r\n"}, {"page1.cmd", "return 0\r\n"}});
}

inline std::string var(const char* name) {
  install_var* v = install_var_find(name);
  return v != nullptr ? std::string(v->value, static_cast<size_t>(v->length)) : "<none>";
}

inline std::string read_file(const char* os2_path) { return testsupport::read_os2_file(os2_path); }

inline void write_file(const char* os2_path, const std::string& content) {
  std::FILE* f = crt::fopen(os2_path, "wb");
  ASSERT_NE(f, nullptr) << os2_path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// Every process-wide item a run reads or leaves behind, back to its start.
inline void reset_install_state() {
  install_status = install_idle;
  failure_reason = failure_none;
  files_done = 0;
  files_total = 0;
  single_member_run = 0;
  to_memory = 0;
  any_selected = 0;
  for (auto& s : selected) s = 0;
  install_window = progress_slider = progress_text = 0;
  dir_container = path_entry = drive_list = 0;
  installer_copy_text(browse_dir, installer_path_capacity, "C:\\");
  installer_copy_text(closing_script, installer_closing_capacity, "");
  installer_copy_text(user_path, installer_path_capacity, "");
  installer_copy_text(temp_dir, installer_path_capacity, "");
  installer_copy_text(boot_drive, 2, "C");
  installer_apply_boot_drive(3);
  install_log_close();
  newer_all = false;
  while (install_vars != nullptr) install_var_remove(install_vars->name);
}

// Presses buttons of message boxes from a thread of its own: the first rule
// whose text part a box shows gives the button; a box with only "OK" that
// no rule names is confirmed. Every answered box is recorded, and written
// to stderr as "box caption|text|button".
class box_answerer {
 public:
  explicit box_answerer(std::vector<std::pair<std::string, std::string>> rules = {})
      : boxes_({std::move(rules), testsupport::otherwise::lone_ok,
                [](const testsupport::answered_box& box) { return "box " + line(box); }}) {}

  // "caption|text|button" of every answered box, in order.
  std::vector<std::string> answered() {
    std::vector<std::string> out;
    for (const testsupport::answered_box& box : boxes_.answered()) out.push_back(line(box));
    return out;
  }

 private:
  static std::string line(const testsupport::answered_box& box) {
    return box.caption + "|" + box.text + "|" + box.button;
  }
  testsupport::box_answerer boxes_;
};

using testsupport::press_soon;

using testsupport::pump;

// Dispatches on this (the GUI) thread until done() holds, then what is left
// waiting; false on time-out.
template <typename Done>
bool pump_until(Done done, int timeout_ms = 20000) {
  if (!testsupport::pump_until(done, timeout_ms)) return false;
  pump();
  return true;
}

// The page a script would build: a top-level window with the progress
// slider and text, named as inst_setwindow and inst_setslider name them.
// Every text given to the progress text is recorded.
class install_page {
 public:
  install_page() {
    frame = zt_window_new(HWND_DESKTOP, "Installing", FCF_TITLEBAR);
    HWND v = zt_box_new(BOXVERT, 0);
    zt_box_pack_start(frame, v, 100, 100, 1, 1, 0);
    text = zt_text_new("", 11);
    slider = zt_slider_new(10);
    zt_box_pack_start(v, text, 380, 30, 1, 0, 2);
    zt_box_pack_start(v, slider, 380, 40, 1, 0, 2);
    zt_window_set_usize(frame, 400, 150);
    zt_window_show(frame);
    install_window = frame;  // the frame, as zt_window_new gives it to a script
    progress_slider = slider;
    progress_text = text;
    texts().clear();
    previous() = WinSubclassWindow(text, record_text);
  }
  ~install_page() {
    if (WinIsWindow(0, frame)) zt_window_destroy(frame);
    install_window = progress_slider = progress_text = 0;
  }
  install_page(const install_page&) = delete;
  install_page& operator=(const install_page&) = delete;

  static std::vector<std::string>& texts() {
    static std::vector<std::string> list;
    return list;
  }

  HWND frame = 0, text = 0, slider = 0;

 private:
  static PFNWP& previous() {
    static PFNWP proc = nullptr;
    return proc;
  }
  static MRESULT record_text(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_SETWINDOWPARAMS) {
      auto* params = static_cast<const WNDPARAMS*>(mp1);
      if (params != nullptr && (params->fsStatus & WPM_TEXT) != 0 && params->pszText != nullptr)
        texts().emplace_back(params->pszText, params->cchText);
    }
    return previous()(hwnd, msg, mp1, mp2);
  }
};

// Starts the worker as inst_start does and serves the GUI thread until the
// worker has handed over and install_finish has returned to it.
inline bool run_install(const char* closing = "done.cmd") {
  installer_copy_text(closing_script, installer_closing_capacity, closing);
  if (!installer_worker_claim()) return false;
  if (zt_thread_new(install_worker, nullptr, 32768) == -1) {
    installer_worker_release();
    return false;
  }
  return pump_until([] { return !installer_worker_active(); });
}

}  // namespace fixture
