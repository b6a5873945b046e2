// Running the real binaries: staged demo sources, installers built by
// mkinstaller, emulated machines in host folders, and the installer run in a
// child process with a clean environment, killed if it overstays.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Held while a file is open for writing and while a child is forked: a
// child forked meanwhile would inherit the open file, and a program file
// open for writing anywhere cannot be started ("text file busy").
inline std::mutex& fork_lock() {
  static std::mutex lock;
  return lock;
}

inline void write_file(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::lock_guard<std::mutex> hold(fork_lock());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

struct outcome {
  int code = -1000;     // exit code (0..255), or -signal
  bool killed = false;  // overstayed its time and was killed
  std::string transcript;
};

// Runs program with exactly the given environment (plus PATH, HOME and the
// sanitizers' options), in folder cwd.
inline outcome run(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                   const std::map<std::string, std::string>& env, int seconds) {
  std::vector<std::string> envs;
  for (const char* keep : {"PATH", "HOME", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + v);
  // A sanitizer's report ends the child with 66, a code no run ends with.
  for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* v = std::getenv(sanitizer);
    envs.push_back(std::string(sanitizer) + "=" + (v ? std::string(v) + ":" : std::string()) + "exitcode=66");
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  outcome result;
  pid_t pid = 0;
  {
    std::lock_guard<std::mutex> hold(fork_lock());
    pid = fork();
  }
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  auto t = env.find("OS2_TRANSCRIPT");
  if (t != env.end()) result.transcript = read_file(t->second);
  return result;
}

}  // namespace e2e
