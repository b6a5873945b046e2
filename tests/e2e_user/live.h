// The live display of end-to-end runs: an X server of the test's own under
// Xvfb, driven with xdotool, and the process helpers around it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace live {

// A file's bytes ("" when it cannot be read), and a text's lines.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline bool on_path(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Why a test that drives a live window with xdotool cannot run here, ""
// when it can: it needs Xvfb and xdotool, and its timing does not hold at
// ThreadSanitizer's speed.
inline std::string cannot_drive_live() {
#if defined(__SANITIZE_THREAD__)
  return "driven live through xdotool, whose timing ThreadSanitizer's slowdown defeats";
#else
  return on_path("Xvfb") && on_path("xdotool") ? "" : "Xvfb or xdotool is not installed";
#endif
}

inline pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Polls until the condition holds or the time is up (generous: a loaded
// machine under a sanitizer is slow; a passing run returns at once).
template <typename F>
bool eventually(F f, int ms = 30000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

// An X server of its own for a test, stopped with it. The server picks a
// free display itself and reports it when it takes connections, so tests of
// other processes (or a stale socket) never share or fake one.
struct xvfb {
  std::string display;
  pid_t pid = -1;
  xvfb() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1100x800x24", "-nolisten", "tcp"});
    close(ready[1]);
    std::string number;
    for (pollfd p{ready[0], POLLIN, 0}; pid > 0 && poll(&p, 1, 30000) == 1;) {
      char c = 0;
      if (read(ready[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(ready[0]);
    if (number.empty()) stop();
    display = ":" + number;
  }
  ~xvfb() { stop(); }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  bool running() const { return pid > 0; }
  // The id of the program's live window, "" when it does not show.
  std::string window() const {
    std::string id;
    eventually([&] {
      FILE* p =
          popen(("DISPLAY=" + display + " xdotool search --name 'OS/2 Presentation Manager' 2>/dev/null").c_str(), "r");
      char buf[64] = {};
      if (p && fgets(buf, sizeof buf, p)) id = std::string(buf, strcspn(buf, "\n"));
      if (p) pclose(p);
      return !id.empty();
    });
    return id;
  }
  int xdotool(const std::string& args) const {
    return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
  }
};

}  // namespace live
