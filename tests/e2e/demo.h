// The demo installer for end-to-end tests: its staged sources, installers
// packed by the real mkinstaller, and emulated machines to run them on.
#pragma once

#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace e2e {

// One folder per test process: CTest runs the tests in parallel.
inline const fs::path work = fs::path(E2E_WORK_DIR) / std::to_string(::getpid());

// The process's folder goes when its tests passed; a failure leaves it to
// look at (machines, transcripts, screenshots).
class work_folder : public ::testing::Environment {
 public:
  void TearDown() override {
    if (::testing::UnitTest::GetInstance()->Passed()) {
      std::error_code ec;
      fs::remove_all(work, ec);
    }
  }
};
inline const auto* const work_cleanup = ::testing::AddGlobalTestEnvironment(new work_folder);
inline const std::string demo_files = DEMO_FILES_BINARY;
inline const std::string mkinstaller = MKINSTALLER_BINARY;
inline const std::string stub = INSTALL_BINARY;
inline const fs::path example = fs::path(SOURCE_DIR) / "examples/demo";

// Staged sources and built installers, made once per process.
struct demo_build {
  fs::path src;  // staged tree: demo.toml, pages, files/<package>
  fs::path installer;
};

// manifest_edit: lines that replace the manifest's lines of the same key;
// drop: staged files (relative to the staged tree) left out of the build.
inline demo_build stage(const std::string& name, bool small, const std::string& manifest_edit = "",
                        const std::vector<std::string>& drop = {}) {
  demo_build b;
  b.src = work / name;
  fs::create_directories(work);
  std::vector<std::string> args = {example.string(), b.src.string()};
  if (small) args.push_back("--small");
  // Generous limits: packing the full demo under a sanitizer on a loaded
  // machine takes a minute; a passing run returns at once.
  outcome staged = run(demo_files, args, work, {}, 100);
  EXPECT_EQ(staged.code, 0) << "staging " << name;
  if (!manifest_edit.empty()) {
    std::string m = read_file(b.src / "demo.toml");
    std::istringstream edits(manifest_edit);
    for (std::string line; std::getline(edits, line);) {
      const std::string key = line.substr(0, line.find(' '));
      const size_t at = m.find("\n" + key + " ");
      const size_t end = m.find('\n', at + 1);
      m.replace(at + 1, end - at - 1, line);
    }
    write_file(b.src / "demo.toml", m);
  }
  for (const std::string& d : drop) EXPECT_TRUE(fs::remove(b.src / d)) << d;
  b.installer = work / (name + "-install");
  outcome built =
      run(mkinstaller, {"build", (b.src / "demo.toml").string(), "-o", b.installer.string(), "--stub", stub}, work, {},
          100);
  EXPECT_EQ(built.code, 0) << "packing " << name;
  return b;
}

inline const demo_build& full_demo() {
  static demo_build b = stage("full", false);
  return b;
}
inline const demo_build& small_demo() {
  static demo_build b = stage("small", true);
  return b;
}

inline std::string steps_text(const std::string& name) { return read_file(example / name); }

// The user's steps up to and with `last` (a line of user.steps), then `tail`.
inline std::string steps_until(const std::string& last, const std::string& tail) {
  const std::string all = steps_text("user.steps");
  const size_t at = all.find(last);
  return all.substr(0, all.find('\n', at) + 1) + tail;
}

inline std::atomic<int> machine_serial{0};

struct machine {
  fs::path root;  // run folder: machine/, shots/, transcript
  fs::path drives;
  std::map<std::string, std::string> env;

  explicit machine(const std::string& name) {
    root = work / "runs" / (name + "-" + std::to_string(machine_serial++));
    fs::remove_all(root);
    drives = root / "machine";
    fs::create_directories(drives / "C/OS2/INSTALL");
    fs::create_directories(drives / "D/APPS");
    fs::create_directories(drives / "D/GAMES");
    fs::create_directories(root / "shots");
    fs::copy_file(example / "machine/C/CONFIG.SYS", drives / "C/CONFIG.SYS");
    env = {{"OS2_MACHINE", drives.string()},
           {"OS2_DISPLAY", "headless"},
           {"OS2_SCREENSHOTS", (root / "shots").string()},
           {"OS2_TRANSCRIPT", (root / "transcript.txt").string()}};
  }
  fs::path host(const std::string& os2) const {
    std::string p = os2;
    std::replace(p.begin(), p.end(), '\\', '/');
    return drives / p.substr(0, 1) / p.substr(3);
  }
  outcome install(const demo_build& b, const std::string& steps, int seconds = 150) {
    write_file(root / "user.steps", steps);
    env["OS2_USER"] = (root / "user.steps").string();
    {
      std::lock_guard<std::mutex> hold(fork_lock());
      // Beside it, then over it: the run before may leave the old file mapped a
      // little past its end, and a file mapped as a program cannot be written.
      fs::copy_file(b.installer, root / "install.new", fs::copy_options::overwrite_existing);
      fs::rename(root / "install.new", root / "install");
    }
    return run((root / "install").string(), {}, root, env, seconds);
  }
  std::vector<std::string> log() const { return lines_of(read_file(drives / "C/OS2/INSTALL/QKINST.LOG")); }
};

}  // namespace e2e
