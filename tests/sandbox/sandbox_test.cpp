// The sandbox alone (raw system calls, no interpreter or path resolver in
// front of it) stops every way out of the machine, in a child process that
// confined itself; inside the machine everything still works.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

// 0 when the call worked, else its errno.
int outcome(int rc) { return rc >= 0 ? 0 : errno; }

// Returns 0 or the errno of open. The mode 0644 matters only when the flags contain O_CREAT, and a
// file created this way stays behind, which the tests use to look for leaks.
int open_close(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int tcp_connect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The result is taken before close runs, because close may overwrite errno.
  int r = outcome(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ::close(s);
  return r;
}

// The port stays 0, so the kernel picks a free one and a clash with another listener cannot pass
// for a refusal.
int tcp_bind() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int r = outcome(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ::close(s);
  return r;
}

// Builds an address in Linux's abstract socket namespace, marked by the zero byte that value
// initialization leaves at sun_path[0]. Such names are delimited by length, not by a terminator,
// so length counts only the bytes used: with sun_path at offset 2, a 5-character name gives 2 + 1
// + 5 = 8. Passing sizeof instead would make the trailing zeros part of the name. The name must
// fit in sun_path after that first byte.
sockaddr_un abstract_address(const std::string& name, socklen_t& length) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

int abstract_connect(const std::string& name) {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length;
  sockaddr_un a = abstract_address(name, length);
  int r = outcome(::connect(s, reinterpret_cast<sockaddr*>(&a), length));
  ::close(s);
  return r;
}

// Gives each test a fresh folder tree with an allowed machine, an allowed screenshots folder and a
// forbidden outside, and runs checks in a confined child. Landlock confinement cannot be lifted
// again, so the test process itself has to stay unconfined to look at the results and clean up.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    abi_ = os2cp::sandbox_abi();
    // Skipping leaves SetUp here, but TearDown still runs; dir_ is then empty, which is why
    // TearDown tests it.
    if (abi_ == 0) GTEST_SKIP() << "the kernel offers no Landlock: nothing to confine with";
    // The process id keeps parallel test processes apart, and remove_all clears what an earlier
    // process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("sandbox-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "machine" / "C" / "OS2");
    fs::create_directories(dir_ / "outside");
    fs::create_directories(dir_ / "shots");
    std::ofstream(dir_ / "outside" / "secret.txt") << "host secret";
    // Both links lie inside the machine but lead outside, so a check on the path text alone would
    // let them through.
    fs::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "machine" / "C" / "LINK.TXT");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "machine" / "C" / "OUT");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs checks in a child that confined itself first; name -> errno.
  std::map<std::string, int> confined(const std::function<std::map<std::string, int>()>& checks) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    // The child inherits a copy of the parent's memory, so checks can use its captures by
    // reference, but results only come back through the pipe.
    pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      // These changes stay in the child; the variables removed below could otherwise carry the
      // caller's settings into the run.
      setenv("OS2_MACHINE", (dir_ / "machine").c_str(), 1);
      setenv("OS2_SCREENSHOTS", (dir_ / "shots").c_str(), 1);
      unsetenv("OS2_SANDBOX");
      unsetenv("OS2_TRANSCRIPT");
      unsetenv("OS2_USER");
      os2cp::sandbox_result r = os2cp::sandbox_start();
      std::ostringstream text;
      // Turned round to fit the errno convention: 0 means confined, 1 means not.
      text << "confined " << (r.confined ? 0 : 1) << "\n";
      // The parent splits on whitespace, so names must not contain any.
      for (const auto& [name, error] : checks()) text << name << " " << error << "\n";
      const std::string s = text.str();
      ssize_t n = ::write(out[1], s.data(), s.size());
      // _exit skips the exit handlers and stdio flushing inherited from the test process. A short
      // write becomes status 1, which the parent reports.
      _exit(n == static_cast<ssize_t>(s.size()) ? 0 : 1);
    }
    ::close(out[1]);
    // With the parent's write end closed, read returns 0 once the child is gone. Reading comes
    // before waitpid, so output larger than the pipe's buffer cannot leave both sides waiting.
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::map<std::string, int> results;
    std::istringstream in(s);
    std::string name;
    int error;
    while (in >> name >> error) results[name] = error;
    return results;
  }

  int abi_ = 0;
  fs::path dir_;
};

TEST_F(Sandbox, TheKernelStopsEveryWayOutOfTheMachine) {
  // Listeners of the test, outside the child's domain.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The backlog completes connections without an accept, so the probes need no server thread.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const int port = ntohs(a.sin_port);
  const std::string abstract = "sandbox-test-" + std::to_string(::getpid());
  int unix_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t unix_length;
  sockaddr_un u = abstract_address(abstract, unix_length);
  ASSERT_EQ(::bind(unix_listener, reinterpret_cast<sockaddr*>(&u), unix_length), 0);
  ASSERT_EQ(::listen(unix_listener, 4), 0);
  // Proves that both listeners answer, so a later failure in the child comes from the confinement
  // and not from a missing listener.
  ASSERT_EQ(tcp_connect(port), 0);  // reachable before
  ASSERT_EQ(abstract_connect(abstract), 0);

  const std::string machine = (dir_ / "machine" / "C").string();
  const std::string outside = (dir_ / "outside").string();
  const std::string shots = (dir_ / "shots").string();
  std::map<std::string, int> r = confined([&] {
    // A thread that was running before the confinement is confined too.
    std::atomic<int> from_thread{-1};
    std::atomic<bool> go{false};
    std::thread early([&] {
      while (!go) std::this_thread::yield();
      from_thread = open_close("/etc/hostname", O_RDONLY);
    });
    std::map<std::string, int> m;
    go = true;
    early.join();
    m["early_thread_reads_host_file"] = from_thread;
    m["read_host_file"] = open_close("/etc/hostname", O_RDONLY);
    m["read_through_file_link"] = open_close(machine + "/LINK.TXT", O_RDONLY);
    m["read_through_folder_link"] = open_close(machine + "/OUT/secret.txt", O_RDONLY);
    m["write_outside"] = open_close(outside + "/new.txt", O_WRONLY | O_CREAT);
    m["write_through_folder_link"] = open_close(machine + "/OUT/new.txt", O_WRONLY | O_CREAT);
    // Landlock does not govern chdir, so neither list below expects a result for it; what counts
    // is that the relative write after it is refused.
    m["chdir_outside"] = outcome(::chdir(outside.c_str()));
    m["relative_write_after_chdir"] = open_close("relative.txt", O_WRONLY | O_CREAT);
    m["tcp_connect"] = tcp_connect(port);
    m["tcp_bind"] = tcp_bind();
    m["abstract_socket_connect"] = abstract_connect(abstract);
    // Inside the machine and the screenshots folder everything works.
    m["in_mkdir"] = outcome(::mkdir((machine + "/APP").c_str(), 0755));
    m["in_write"] = open_close(machine + "/APP/a.txt", O_WRONLY | O_CREAT | O_TRUNC);
    m["in_read"] = open_close(machine + "/APP/a.txt", O_RDONLY);
    // Landlock treats moving a file to another directory as a right of its own, denied unless
    // granted, so this covers more than creating and deleting do.
    m["in_rename_across_folders"] =
        outcome(::rename((machine + "/APP/a.txt").c_str(), (machine + "/OS2/b.txt").c_str()));
    m["in_unlink"] = outcome(::unlink((machine + "/OS2/b.txt").c_str()));
    m["in_rmdir"] = outcome(::rmdir((machine + "/APP").c_str()));
    m["shot_write"] = open_close(shots + "/page1.png", O_WRONLY | O_CREAT | O_TRUNC);
    m["system_library_read"] = open_close("/usr/lib", O_RDONLY | O_DIRECTORY);
    m["own_process_info_read"] = open_close("/proc/self/status", O_RDONLY);
    // prctl returns 1 when the flag is set; this maps it to 0 and anything else to an error.
    m["no_new_privs_set"] = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? 0 : EINVAL;
    return m;
  });
  ::close(listener);
  ::close(unix_listener);

  EXPECT_EQ(r["confined"], 0);
  // Older kernels lack some restrictions, so those checks are expected only from the matching ABI
  // on. With ABI 5, net is true and the TCP entries are tested, while the abstract socket and
  // early thread entries are skipped.
  const bool net = abi_ >= 4, scope = abi_ >= 6, threads = abi_ >= 8;
  const std::pair<const char*, bool> blocked[] = {
      {"early_thread_reads_host_file", threads}, {"read_host_file", true}, {"read_through_file_link", true},
      {"read_through_folder_link", true},        {"write_outside", true},  {"write_through_folder_link", true},
      {"relative_write_after_chdir", true},      {"tcp_connect", net},     {"tcp_bind", net},
      {"abstract_socket_connect", scope},
  };
  for (const auto& [name, expected] : blocked) {
    if (!expected) continue;
    ASSERT_TRUE(r.count(name)) << name;
    // Landlock refuses file and TCP access with EACCES and scoped sockets with EPERM. Another
    // error, such as ENOENT or ECONNREFUSED, would mean the call failed for a different reason.
    EXPECT_TRUE(r[name] == EACCES || r[name] == EPERM) << name << ": " << std::strerror(r[name]);
  }
  for (const char* name : {"in_mkdir", "in_write", "in_read", "in_rename_across_folders", "in_unlink", "in_rmdir",
                           "shot_write", "system_library_read", "own_process_info_read", "no_new_privs_set"}) {
    // Checked first because r[name] inserts 0 for a missing name, which would read as success.
    ASSERT_TRUE(r.count(name)) << name;
    EXPECT_EQ(r[name], 0) << name << ": " << std::strerror(r[name]);
  }
  // Looks from the unconfined parent, independently of the errno values the child reported.
  EXPECT_EQ(fs::exists(dir_ / "outside" / "new.txt"), false);
  EXPECT_EQ(fs::exists(dir_ / "outside" / "relative.txt"), false);
}

// Calls sandbox_start in the test process itself, without a child, so it relies on "off" applying
// no restriction.
TEST_F(Sandbox, OffLeavesTheProcessFree) {
  setenv("OS2_SANDBOX", "off", 1);
  os2cp::sandbox_result r = os2cp::sandbox_start();
  // Removed before the expectations, so the setting does not reach later tests in this process.
  unsetenv("OS2_SANDBOX");
  EXPECT_FALSE(r.confined);
  EXPECT_EQ(r.warning, "");
  EXPECT_EQ(open_close("/etc/hostname", O_RDONLY), 0);
}

}  // namespace
