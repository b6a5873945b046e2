// Start of a program's session: the display, the transcript and the
// simulated user, from the environment.
#include <os2.h>
#include <os2crt.h>
#include <os2test_pm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "display.h"
#include "user.h"
#include "window_system.h"
#include "../dos/codepage.h"
#include "../dos/state.h"
#include "../dos/sandbox.h"
#include "../dos/state.h"

namespace os2user {

namespace {

constexpr int kQuitGraceMs = 3000;

std::string env(const char* name) {
  const char* v = crt::getenv(name);
  return v ? v : "";
}

// The person closed the live window: the end of the message loop, as when
// WM_QUIT reaches it; the process ends with 0 if the program does not end
// by itself soon after.
void on_close() {
  transcript("display closed");
  pm::window_view desk = pm::snapshot();
  std::set<ULONG> queues;
  for (const pm::window_view& top : desk.children) {
    ULONG hmq = WinQueryWindowULong(top.hwnd, QWL_HMQ);
    if (hmq && queues.insert(hmq).second) WinPostQueueMsg(HMQ(hmq), WM_QUIT, nullptr, nullptr);
  }
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuitGraceMs));
    crt::exit(0);
  }).detach();
}

// Steps files are UTF-8; the texts a step matches or types are the
// machine's, in its code page. Screenshot and tree names stay host names.
bool to_machine_texts(std::vector<step>& steps, std::string* error) {
  for (step& s : steps) {
    if (s.verb == "screenshot" || s.verb == "tree" || s.verb == "expect-screenshot") continue;
    for (std::string& t : s.texts) {
      std::string converted;
      if (!codepage::from_utf8(t, converted)) {
        *error = "line " + std::to_string(s.line) + ": \"" + t + "\" holds a character that code page " +
                 std::to_string(codepage::machine_page()) + " does not have (or is not UTF-8)";
        return false;
      }
      t = converted;
    }
  }
  return true;
}

// OS2_TREE: a file kept holding the window tree (as a `tree` step writes
// it) while the program runs, rewritten in place each time the screen
// changes. Opened before the sandbox closes the host; its thread starts
// after the process is confined, as every thread of the session does.
constexpr int kTreeSettleMs = 100;
std::FILE* tree_file = nullptr;

bool open_tree(const std::string& path) {
  tree_file = std::fopen(path.c_str(), "w");
  return tree_file != nullptr;
}

void keep_tree() {
  if (tree_file == nullptr) return;
  std::thread([file = tree_file] {
    for (uint64_t written = 0;;) {
      const uint64_t now = pm::generation();
      if (now != written) {
        const std::string tree = codepage::to_utf8(os2test::dump_tree());
        std::rewind(file);
        std::fwrite(tree.data(), 1, tree.size(), file);
        std::fflush(file);
        if (::ftruncate(::fileno(file), static_cast<off_t>(tree.size())) != 0) {
          // A file that cannot be cut keeps stale lines at its end.
        }
        written = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kTreeSettleMs));
      pm::wait_generation(written, 1000);
    }
  }).detach();
}

}  // namespace

// Opens everything the session needs from the host (the display's
// connection, the transcript, the recording, the steps file), confines the
// process while it has only this thread, then starts the session's threads.
void start_session() {
  std::string mode = display::open(on_close);
  std::string path = env("OS2_TRANSCRIPT");
  if (path.empty() && mode == "headless") path = "-";
  if (!path.empty()) transcript_open(path);
  transcript_watch();

  std::string record = env("OS2_RECORD");
  if (!record.empty() && !start_recording(record)) {
    std::fprintf(os2cp::host_stderr(), "OS2_RECORD: %s cannot be written\n", record.c_str());
    crt::exit(125);
  }

  std::string tree = env("OS2_TREE");
  if (!tree.empty() && !open_tree(tree)) {
    std::fprintf(os2cp::host_stderr(), "OS2_TREE: %s cannot be written\n", tree.c_str());
    crt::exit(125);
  }

  user_options o;
  o.unattended = mode == "headless";
  o.screenshots = env("OS2_SCREENSHOTS").empty() ? "." : env("OS2_SCREENSHOTS");
  std::string steps_file = env("OS2_USER");
  if (!steps_file.empty()) {
    std::ifstream in(steps_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    reference_options references;
    if (!in || !parse_steps(text.str(), &o.steps, &error) || !to_machine_texts(o.steps, &error) ||
        !reference_options_from_env(steps_file, &references, &error)) {
      std::string line = "steps file \"" + steps_file + "\": " + (in ? error : "cannot be read");
      transcript_host(line);
      if (!transcript_on_stderr()) std::fprintf(os2cp::host_stderr(), "%s\n", line.c_str());
      crt::exit(125);
    }
    load_references(o.steps, references);
  }
  // The machine's free space as the steps file gives it, before the
  // program asks.
  for (const step& s : o.steps)
    if (s.verb == "free") os2cp::preset_free_kb(s.texts[0][0], s.value);
  const bool person = steps_file.empty() && !o.unattended;  // at the live display

  os2cp::sandbox_start();
  display::run();
  transcript_watch_windows();
  keep_tree();
  if (!person) start_user(o);
}

}  // namespace os2user

// The first WinInitialize's call (weak there, so that programs without the
// session still link). From its end on the process reaches the host only as
// the sandbox allows.
void os2_session_start() { os2user::start_session(); }
