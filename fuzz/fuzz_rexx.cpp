// Fuzz target: page scripts. The input is a REXX program run as the
// installer runs a page: behind the prelude, read first by the page check,
// then in the interpreter's restricted mode with the confinement's exits and
// refused built-ins and the installer's function table, headless on an
// emulated machine of its own, started up from a small installer (archive
// 0 with a page, a text and a bitmap name; one package). Withheld from the
// table (error 43 here): the functions whose effect outlives one input
// (inst_exit and inst_reboot end the process, inst_start starts the install
// worker). Messages go nowhere, questions are answered No, and any other
// message box is pressed at once, as a person would. A program still running
// after half a second is halted, as if the person had closed it. Each input
// runs on a thread the platform starts, whose stack it watches, as it
// watches the GUI thread's: calls that nest without end end the run with
// REXX error 11 (script/stack_guard.cpp), never a crash. A page may
// take much memory in that time (a bitmap of 110 KB each time it sets one,
// strings as long as it likes): the target has a memory limit of its own
// (fuzz/smoke.sh). The kernel's confinement stays off so that the fuzzer can
// write its findings.

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "box_answerer.h"
#include "installer/installer.h"
#include "resources/resources.h"
#include "script/internal.h"
#include "script/script.h"
#include "toolkit/toolkit.h"
#include "tools/acepack/acepack.h"

// Of the interpreter's API (its header and the OS/2 header both define LONG
// and ULONG).
extern "C" unsigned long RexxSetHalt(long process, long thread);
extern "C" unsigned long RexxDeregisterFunction(const char* name);

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:malloc_context_size=8"; }
// The interpreter keeps some storage of a halted or failed run past its
// thread; like fontconfig's caches (platform/gpi/gpi.cpp), not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libregina\n"; }

namespace {

constexpr auto run_limit = std::chrono::milliseconds(500);
constexpr unsigned page_stack = 8u << 20;  // as a host thread's
int threads_before = 0;                    // threads of the platform's running between inputs
constexpr const char* withheld[] = {"inst_exit", "inst_reboot", "inst_start"};
constexpr HWND desktop_window = 0x80000001;

// The interpreter halts only the program of the thread that asks: the
// watchdog has the page thread ask, with a signal.
const int halt_signal = SIGRTMIN + 3;
void halt_this_thread(int) { RexxSetHalt(static_cast<long>(::getpid()), static_cast<long>(::syscall(SYS_gettid))); }

// Halts the page thread's program while it runs over the limit; again every
// tenth of a second, in case the program traps the first halt.
class watchdog {
 public:
  watchdog() : thread_([this] { watch(); }) {}
  void begin(long page_thread) {
    std::lock_guard<std::mutex> hold(lock_);
    page_thread_ = page_thread;
    deadline_ = std::chrono::steady_clock::now() + run_limit;
    running_ = true;
    changed_.notify_all();
  }
  void end() {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return running_; });
      if (changed_.wait_until(hold, deadline_, [this] { return !running_; })) continue;
      ::syscall(SYS_tgkill, static_cast<long>(::getpid()), page_thread_, halt_signal);
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    }
  }

  long page_thread_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  bool running_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

watchdog* dog = nullptr;

std::string decoded(const char* encoded) {
  char* text = installer_decode_marker(encoded);
  std::string result = text != nullptr ? text : "";
  std::free(text);
  return result;
}

// One archive of the named members and their bytes.
std::string archive(const std::vector<std::pair<std::string, std::string>>& members, uint32_t& files) {
  std::vector<acepack::pack_input> inputs;
  std::vector<std::vector<uint8_t>> contents;
  for (const auto& [name, bytes] : members) {
    acepack::pack_input input;
    input.name = name;
    input.dos_time = ((2020u - 1980u) << 9 | 1u << 5 | 1u) << 16;
    input.attributes = acepack::attr_archived;
    inputs.push_back(input);
    contents.emplace_back(bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> out;
  std::string error;
  if (!acepack::pack_memory(inputs, contents, acepack::pack_options{}, out, files, error)) {
    std::fprintf(stderr, "fuzz_rexx: %s\n", error.c_str());
    std::abort();
  }
  return std::string(out.begin(), out.end());
}

// The installer at C:\SETUP.EXE: a stand-in stub, the header, two archives.
void write_installer() {
  const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
      {{"page1.cmd", "return 0\r\n"}, {"README.TXT", "Read me.\r\n"}, {"LICENSE.TXT", "Licence.\r\n"}},
      {{"BIN\\TOOL.EXE", "MZ tool"}, {"README.TXT", "Base.\r\n"}},
  };
  std::string image = "MZ stand-in stub\r\n" + std::string(300, '\0');
  image += decoded(installer_header_marker_encoded) + "Fuzz-1.0-Fuzz Installer-C:\\FUZZ-----------2-scripts-Base~\r\n";
  const std::string marker = decoded(installer_archive_marker_encoded);
  for (size_t n = 0; n < archives.size(); ++n) {
    uint32_t files = 0;
    const std::string ace = archive(archives[n], files);
    image += marker + std::to_string(n) + std::to_string(files) + "-" + std::to_string(ace.size()) + "~" + ace;
  }
  std::ofstream(os2test::host_path("C:\\SETUP.EXE"), std::ios::binary) << image;
}

void no_message(const char*, const char*) {}
int answer_no(const char*) { return ask_no; }

// Bitmaps are the program's to delete (a static does not own its bitmap),
// and their handles are given out in order: the ones between two loads of
// the side picture are the input's.
HBITMAP bitmaps_before = 0;
void delete_new_bitmaps() {
  const HBITMAP now = GpiLoadBitmap(0, 0, IDB_SIDE, 0, 0);
  for (HBITMAP b = bitmaps_before; b != 0 && b <= now; ++b) GpiDeleteBitmap(b);
  bitmaps_before = now;
}

// What one input left behind goes: its windows (on the desktop and the
// object window, packed or not), its bitmaps, its messages, its variables.
// The interpreter's own storage goes with the input's thread.
void clean_up() {
  for (HWND parent : {HWND_DESKTOP, HWND_OBJECT}) {
    while (HWND top = WinQueryWindow(parent, QW_TOP)) {
      if (top == desktop_window || zt_window_destroy(top) == 0) break;
    }
  }
  QMSG message;
  while (WinPeekMsg(0, &message, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(0, &message);
  delete_new_bitmaps();
  while (install_vars != nullptr) install_var_remove(install_vars->name);
}

// The input's page on a thread of its own, as the GUI thread runs one: a
// message queue, the function table (the interpreter keeps it per thread),
// the page, the clean-up. The interpreter keeps storage of a failed run
// until its thread ends; one that had to be left mid-clause is not called
// again (its registrations go with the thread).
struct page_run {
  const std::string* text;
  HEV done;
};

void run_page(void* p) {
  const page_run& run = *static_cast<const page_run*>(p);
  const std::string& text = *run.text;
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  register_script_functions();
  for (const char* name : withheld) RexxDeregisterFunction(name);
  script_report_begin();
  dog->begin(static_cast<long>(::syscall(SYS_gettid)));
  if (script_check("page.cmd", text.c_str()) == 0) {
    int return_code = 0;
    rexx_run("page.cmd", text.data(), text.size(), "0", &return_code);
  }
  dog->end();
  clean_up();
  deregister_script_functions();
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  DosPostEventSem(run.done);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("OS2_DISPLAY", "headless", 1);
  ::setenv("OS2_SANDBOX", "off", 1);
  os2test::make_machine();
  write_installer();
  zt_init(1);
  char arg0[] = "C:\\SETUP.EXE";
  char* argv[] = {arg0, nullptr};
  installer_startup(1, argv);
  installer_message_sink = no_message;
  installer_ask_hook = answer_no;
  delete_new_bitmaps();
  struct sigaction halt = {};
  halt.sa_handler = halt_this_thread;
  sigemptyset(&halt.sa_mask);
  halt.sa_flags = SA_RESTART;
  ::sigaction(halt_signal, &halt, nullptr);
  threads_before = crt::threads_running();
  dog = new watchdog;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  // The page as the runner hands it to the interpreter: one text, the
  // prelude first, no NUL inside.
  std::string text = script_prelude();
  text.append(reinterpret_cast<const char*>(data), size);
  text.resize(std::string(text.c_str()).size());
  testsupport::box_answerer boxes;
  page_run run{&text, 0};
  if (DosCreateEventSem(nullptr, &run.done, 0, FALSE) != NO_ERROR) std::abort();
  if (crt::beginthread(run_page, page_stack, &run) < 0) std::abort();
  DosWaitEventSem(run.done, SEM_INDEFINITE_WAIT);
  DosCloseEventSem(run.done);
  // The thread has posted; it ends before the next input starts its own.
  while (crt::threads_running() > threads_before) DosSleep(1);
  return 0;
}
