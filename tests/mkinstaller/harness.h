// Shared by the mkinstaller tests: a temporary folder with pages and package
// files, mkinstaller and the stub run as programs, files read and written whole.
#pragma once

#include "installer/payload_format.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace mktest {

namespace fs = std::filesystem;

inline std::string decoded(const char* encoded) {
  std::unique_ptr<char, decltype(&std::free)> text(installer_decode_marker(encoded), &std::free);
  return text.get();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct run_result {
  int exit_code;
  std::string out;
  std::string err;
};

class Mkinstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mkinstaller-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "machine" / "C" / "OS2" / "INSTALL");
    // The first page ends the installer: a headless run that sits idle would
    // wait out the simulated user's timeout.
    write_file(dir_ / "pages" / "page1.cmd", "/* page 1 */\r\ncall inst_exit\r\n");
    write_file(dir_ / "pages" / "page2.cmd", "/* page 2 */\r\n");
    write_file(dir_ / "files" / "base" / "readme.txt", std::string(5000, 'r'));
    write_file(dir_ / "files" / "base" / "bin" / "tool.exe", "MZ tool");
    write_file(dir_ / "files" / "extras" / "extra.dat", "extra data");
  }
  void TearDown() override { fs::remove_all(dir_); }

  run_result run(const std::string& program, const std::string& args, const std::string& env = "") {
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const std::string command = "cd '" + dir_.string() + "' && env " + env + " '" + program + "' " + args +
                                " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
  }
  run_result mk(const std::string& args) { return run(MKINSTALLER_BINARY, args); }

  // Writes a manifest and builds it to out.exe with the real stub.
  run_result build(const std::string& manifest, const std::string& name = "app.toml") {
    write_file(dir_ / name, manifest);
    return mk("build " + name + " -o out.exe --stub '" + std::string(INSTALL_BINARY) + "'");
  }

  // Starts an installer headless on the test's machine with a transcript; the
  // simulated user ends an idle run after 5 s instead of 30 (exit code 125).
  run_result start_installer(const fs::path& program) {
    write_file(dir_ / "steps.txt", "timeout 5\n");
    return run(program.string(), "",
               "OS2_MACHINE='" + (dir_ / "machine").string() + "' OS2_DISPLAY=headless OS2_USER='" +
                   (dir_ / "steps.txt").string() + "' OS2_TRANSCRIPT='" + (dir_ / "transcript.txt").string() +
                   "' OS2_SCREENSHOTS='" + dir_.string() + "'");
  }
  std::string transcript() const { return read_file(dir_ / "transcript.txt"); }

  fs::path dir_;
};

}  // namespace mktest
