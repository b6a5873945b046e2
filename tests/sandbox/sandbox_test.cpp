// The sandbox alone (raw system calls, no interpreter or path resolver in
// front of it) stops every way out of the machine, in a child process that
// confined itself; inside the machine everything still works.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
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

// Returns 0 or the errno of the open. The mode counts just when flags hold O_CREAT, and the
// descriptor goes at once, so a check leaves nothing behind but a file it created.
int open_close(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// The result is connect's, not socket's. In a confined child socket() may already have failed,
// leaving s at -1; the filter judges a call before the kernel looks at the descriptor, so a
// refused connect still reads EPERM and not EBADF.
int tcp_connect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // errno is taken before the close, which could overwrite it.
  int r = outcome(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ::close(s);
  return r;
}

// The port stays 0 from the zeroed address, so the kernel picks a free one and a port in use
// cannot be mistaken for a refusal.
int tcp_bind() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int r = outcome(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ::close(s);
  return r;
}

// An abstract name starts with a null byte, which the zeroed sun_path supplies, and creates no
// file. The name must fit in sun_path after that byte: at most 107 bytes on Linux.
sockaddr_un abstract_address(const std::string& name, socklen_t& length) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  // Every counted byte belongs to an abstract name, so the length must be exact: for "abc" it is 2
  // for the family, 1 for the null and 3 for the name, 6 in all. Passing sizeof a would name
  // another socket.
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

// Lays out a machine folder, a screenshots folder and a host folder beside them, with the machine
// holding links that lead out. Confinement cannot be undone in a process, so the checks run in a
// forked child and the test process stays free to look at the host side afterwards.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    abi_ = os2cp::sandbox_abi();
    // The skip leaves SetUp here with dir_ still empty, which is why TearDown tests for that
    // before removing anything.
    if (abi_ == 0) GTEST_SKIP() << "the kernel offers no Landlock: nothing to confine with";
    dir_ = fs::temp_directory_path() / ("sandbox-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "machine" / "C" / "OS2");
    fs::create_directories(dir_ / "outside");
    fs::create_directories(dir_ / "shots");
    std::ofstream(dir_ / "outside" / "secret.txt") << "host secret";
    // Both names lie inside the machine but their targets do not, so opening them shows that the
    // target is what gets judged.
    fs::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "machine" / "C" / "LINK.TXT");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "machine" / "C" / "OUT");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs checks in a child that confined itself first, as a program on
  // the platform's entry does: descriptors it inherited closed (it inherits
  // the host file outside/secret.txt on descriptor 9), then prepare (what
  // the program opens and starts before), then the confinement. Results:
  // name -> errno, with "inherited_fd_read" for descriptor 9.
  std::map<std::string, int> confined(const std::function<std::map<std::string, int>()>& checks,
                                      const std::function<void()>& prepare = {}) {
    // The child's memory is its own after the fork, so its results come back as text through this
    // pipe.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      ::dup2(out[1], STDOUT_FILENO);  // kept: the standard descriptors stay
      ::dup2(::open((dir_ / "outside" / "secret.txt").c_str(), O_RDONLY), 9);
      // Set after the fork, so the test process keeps its own environment. OS2_SANDBOX is cleared
      // because a value of "off" taken from the caller would leave the child unconfined.
      setenv("OS2_MACHINE", (dir_ / "machine").c_str(), 1);
      setenv("OS2_SCREENSHOTS", (dir_ / "shots").c_str(), 1);
      unsetenv("OS2_SANDBOX");
      unsetenv("OS2_TRANSCRIPT");
      unsetenv("OS2_USER");
      // Must come before prepare: descriptors that prepare opens are meant to survive into the
      // confinement, while descriptor 9 is meant to be gone.
      os2cp::sandbox_close_inherited();
      if (prepare) prepare();
      os2cp::sandbox_result r = os2cp::sandbox_start();
      std::ostringstream text;
      // Flags are turned round to match errno: 0 stands for success, 1 for a confinement or filter
      // that is not in place.
      text << "confined " << (r.confined ? 0 : 1) << "\n";
      text << "filtered " << (r.filtered ? 0 : 1) << "\n";
      char byte;
      text << "inherited_fd_read " << outcome(static_cast<int>(::read(9, &byte, 1))) << "\n";
      // One "name errno" pair a line; the parent splits on white space, so a name must not contain
      // any.
      for (const auto& [name, error] : checks()) text << name << " " << error << "\n";
      const std::string s = text.str();
      ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
      // Leaves without the exit handlers and stdio buffers copied from the test process. A short
      // write gives exit code 1, which the parent reports.
      _exit(n == static_cast<ssize_t>(s.size()) ? 0 : 1);
    }
    ::close(out[1]);
    // The parent has closed its write end, else the loop would never see the end of the pipe.
    // Reading comes before waitpid because a child blocked on a full pipe would not exit.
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
  ASSERT_EQ(::listen(listener, 4), 0);
  // The bind above asked for port 0; getsockname tells which port the kernel chose.
  socklen_t length = sizeof a;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const int port = ntohs(a.sin_port);
  const std::string abstract = "sandbox-test-" + std::to_string(::getpid());
  int unix_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t unix_length;
  sockaddr_un u = abstract_address(abstract, unix_length);
  ASSERT_EQ(::bind(unix_listener, reinterpret_cast<sockaddr*>(&u), unix_length), 0);
  ASSERT_EQ(::listen(unix_listener, 4), 0);
  // Connections complete into the backlog with no accept. Success here means a failure in the
  // child comes from its confinement, not from a dead listener.
  ASSERT_EQ(tcp_connect(port), 0);  // reachable before
  ASSERT_EQ(abstract_connect(abstract), 0);

  const std::string machine = (dir_ / "machine" / "C").string();
  const std::string outside = (dir_ / "outside").string();
  const std::string shots = (dir_ / "shots").string();
  // A thread of a library that runs before the confinement.
  static std::atomic<int> from_thread{-1}, socket_from_thread{-1};
  // Static, so the lambda without captures and the thread can both reach them. The child works on
  // its own copies after the fork.
  static std::atomic<bool> go{false};
  static std::thread* early = nullptr;
  std::map<std::string, int> r = confined(
      [&] {
        std::map<std::string, int> m;
        // The checks run after sandbox_start, so the early thread makes its attempts only now. The
        // join must come before the two results are read, or they could still be -1.
        go = true;
        early->join();
        m["early_thread_reads_host_file"] = from_thread;
        m["early_thread_makes_socket"] = socket_from_thread;
        m["read_host_file"] = open_close("/etc/hostname", O_RDONLY);
        m["read_through_file_link"] = open_close(machine + "/LINK.TXT", O_RDONLY);
        m["read_through_folder_link"] = open_close(machine + "/OUT/secret.txt", O_RDONLY);
        m["write_outside"] = open_close(outside + "/new.txt", O_WRONLY | O_CREAT);
        m["write_through_folder_link"] = open_close(machine + "/OUT/new.txt", O_WRONLY | O_CREAT);
        // Recorded but not asserted. What counts is the next check: if the change of folder works,
        // a relative write would land in the host folder.
        m["chdir_outside"] = outcome(::chdir(outside.c_str()));
        m["relative_write_after_chdir"] = open_close("relative.txt", O_WRONLY | O_CREAT);
        m["tcp_connect"] = tcp_connect(port);
        m["tcp_bind"] = tcp_bind();
        m["abstract_socket_connect"] = abstract_connect(abstract);
        // Inside the machine and the screenshots folder everything works.
        m["in_mkdir"] = outcome(::mkdir((machine + "/APP").c_str(), 0755));
        // These steps build on one another: the file is written, read, moved to OS2 and deleted
        // there, which leaves APP empty for rmdir.
        m["in_write"] = open_close(machine + "/APP/a.txt", O_WRONLY | O_CREAT | O_TRUNC);
        m["in_read"] = open_close(machine + "/APP/a.txt", O_RDONLY);
        // Landlock has a separate right for moving a file to another folder, so rights to create
        // and delete alone would not let this through.
        m["in_rename_across_folders"] =
            outcome(::rename((machine + "/APP/a.txt").c_str(), (machine + "/OS2/b.txt").c_str()));
        m["in_unlink"] = outcome(::unlink((machine + "/OS2/b.txt").c_str()));
        m["in_rmdir"] = outcome(::rmdir((machine + "/APP").c_str()));
        m["shot_write"] = open_close(shots + "/page1.png", O_WRONLY | O_CREAT | O_TRUNC);
        m["system_library_read"] = open_close("/usr/lib", O_RDONLY | O_DIRECTORY);
        m["own_process_info_read"] = open_close("/proc/self/status", O_RDONLY);
        m["no_new_privs_set"] = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? 0 : EINVAL;
        return m;
      },
      [] {
        // Started in the child, since a fork carries over only the calling thread. It waits on go,
        // so it exists before the confinement but acts after it.
        early = new std::thread([] {
          while (!go) std::this_thread::yield();
          from_thread = open_close("/etc/hostname", O_RDONLY);
          socket_from_thread = outcome(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        });
      });
  ::close(listener);
  ::close(unix_listener);

  EXPECT_EQ(r["confined"], 0);
  EXPECT_EQ(r["filtered"], 0);
  EXPECT_EQ(r["early_thread_makes_socket"], EPERM);  // the filter holds on every thread
  EXPECT_EQ(r["inherited_fd_read"], EBADF);
  // Landlock gained TCP rules with ABI 4, abstract socket scoping with 6 and confinement of
  // already running threads with 8. On ABI 5, for example, the abstract connect and the early
  // thread's file read are left out and the other eight are checked.
  const bool net = abi_ >= 4, scope = abi_ >= 6, threads = abi_ >= 8;
  const std::pair<const char*, bool> blocked[] = {
      {"early_thread_reads_host_file", threads}, {"read_host_file", true}, {"read_through_file_link", true},
      {"read_through_folder_link", true},        {"write_outside", true},  {"write_through_folder_link", true},
      {"relative_write_after_chdir", true},      {"tcp_connect", net},     {"tcp_bind", net},
      {"abstract_socket_connect", scope},
  };
  for (const auto& [name, expected] : blocked) {
    if (!expected) continue;
    // Indexing a map with a missing name would insert 0, which reads as a call that worked, so
    // presence is checked first.
    ASSERT_TRUE(r.count(name)) << name;
    // Either errno counts, as Landlock refuses file access with EACCES and the filter answers
    // EPERM.
    EXPECT_TRUE(r[name] == EACCES || r[name] == EPERM) << name << ": " << std::strerror(r[name]);
  }
  for (const char* name : {"in_mkdir", "in_write", "in_read", "in_rename_across_folders", "in_unlink", "in_rmdir",
                           "shot_write", "system_library_read", "own_process_info_read", "no_new_privs_set"}) {
    ASSERT_TRUE(r.count(name)) << name;
    EXPECT_EQ(r[name], 0) << name << ": " << std::strerror(r[name]);
  }
  EXPECT_EQ(fs::exists(dir_ / "outside" / "new.txt"), false);
  EXPECT_EQ(fs::exists(dir_ / "outside" / "relative.txt"), false);
}

// What Landlock does not see, refused by the filter on the kernel's own
// word (EPERM): new sockets of every kind, listening, binding, connecting
// and sending to an address on sockets made before, hard links in the
// machine, anonymous files, io_uring, typing into the terminal. Sending
// on a connected socket without an address (the display's way) still works.
TEST_F(Sandbox, TheFilterRefusesWhatLandlockDoesNotSee) {
  // The source for the hard links: with it in place an unfiltered link would succeed, and the
  // checks for B.TXT and C.TXT at the end would find it.
  std::ofstream(dir_ / "machine" / "C" / "A.TXT") << "a";
  const std::string machine = (dir_ / "machine" / "C").string();
  // Made before the confinement, as the display's connection is.
  static int pair[2] = {-1, -1}, udp = -1, tcp = -1, terminal = -1, typed_before = -1;
  std::map<std::string, int> r = confined(
      [&] {
        std::map<std::string, int> m;
        // Raw and packet sockets need a privilege of their own, so an ordinary user gets EPERM for
        // them even without a filter; the other kinds do not.
        const std::pair<const char*, std::array<int, 3>> kinds[] = {
            {"socket_tcp", {AF_INET, SOCK_STREAM, 0}},          {"socket_udp", {AF_INET, SOCK_DGRAM, 0}},
            {"socket_tcp6", {AF_INET6, SOCK_STREAM, 0}},        {"socket_unix_stream", {AF_UNIX, SOCK_STREAM, 0}},
            {"socket_unix_datagram", {AF_UNIX, SOCK_DGRAM, 0}}, {"socket_raw", {AF_INET, SOCK_RAW, IPPROTO_ICMP}},
            {"socket_packet", {AF_PACKET, SOCK_RAW, 0}},
        };
        for (const auto& [name, k] : kinds) {
          const int fd = ::socket(k[0], k[1] | SOCK_CLOEXEC, k[2]);
          m[name] = outcome(fd);
          if (fd >= 0) ::close(fd);
        }
        int fresh[2];
        m["socketpair"] = outcome(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fresh));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(9);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Linux gives an unbound TCP socket a port when it listens, so refusing bind alone would
        // not prevent a listener.
        m["listen_unbound"] = outcome(::listen(tcp, 4));
        m["bind"] = outcome(::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a));
        // Connecting a UDP socket just records the peer, so nothing has to listen on that port.
        m["connect"] = outcome(::connect(udp, reinterpret_cast<sockaddr*>(&a), sizeof a));
        m["sendto_address"] =
            outcome(static_cast<int>(::sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a)));
        // On x86-64 the C library makes this the same system call as sendto, with a null address,
        // so the filter has to tell the two apart by that argument.
        m["send_connected"] = outcome(static_cast<int>(::send(pair[0], "x", 1, 0)));
        iovec v{const_cast<char*>("y"), 1};
        msghdr message{};
        message.msg_iov = &v;
        message.msg_iovlen = 1;
        // The zeroed message has a null msg_name, hence no address. The other end, pair[1], stays
        // open in this process, so the send has a peer.
        m["sendmsg_connected"] = outcome(static_cast<int>(::sendmsg(pair[0], &message, 0)));
        m["link"] = outcome(::link((machine + "/A.TXT").c_str(), (machine + "/B.TXT").c_str()));
        m["linkat"] =
            outcome(::linkat(AT_FDCWD, (machine + "/A.TXT").c_str(), AT_FDCWD, (machine + "/C.TXT").c_str(), 0));
        m["memfd_create"] = outcome(static_cast<int>(::syscall(SYS_memfd_create, "x", 0)));
        char params[120] = {};  // io_uring_params
        m["io_uring_setup"] = outcome(static_cast<int>(::syscall(SYS_io_uring_setup, 1, params)));
        char c = 'b';
        m["typed_before"] = typed_before;
        m["tiocsti"] = outcome(::ioctl(terminal, TIOCSTI, &c));
        // The kernel takes the request as 32 bits: the upper ones change nothing.
        m["tiocsti_upper_bits"] = outcome(
            static_cast<int>(::syscall(SYS_ioctl, terminal, (1UL << 32) | static_cast<unsigned long>(TIOCSTI), &c)));
        char selection = 2;  // TIOCL_SETSEL's neighbour: any subcode is refused
        m["tioclinux"] = outcome(::ioctl(terminal, TIOCLINUX, &selection));
        m["window_size"] = outcome(::ioctl(terminal, TIOCGWINSZ, &params));  // other requests pass
#if defined(__x86_64__)
        // A call through the x32 table ends the process.
        pid_t x32 = ::fork();
        // The filter passes to this further child, so the kill ends it and not the process that
        // still has results to report.
        if (x32 == 0) {
          ::syscall(0x40000000 | SYS_getpid);
          // Reached if the call merely returns; the parent then sees a normal exit and records
          // EINVAL.
          _exit(0);
        }
        int status = 0;
        ::waitpid(x32, &status, 0);
        m["x32_call_ends_the_process"] = WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS ? 0 : EINVAL;
#endif
        return m;
      },
      [] {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        // Made before the filter, so the later calls get a valid descriptor and a refusal is about
        // the call itself.
        udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A terminal of its own, as the controlling one of a new session.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        ::setsid();
        // After setsid the process has no controlling terminal, so this one can become it, which
        // TIOCSTI asks of an unprivileged caller. The master stays open, as closing it would hang
        // up the terminal.
        terminal = ::open(::ptsname(master), O_RDWR);
        ::ioctl(terminal, TIOCSCTTY, 0);
        char c = 'a';
        typed_before = outcome(::ioctl(terminal, TIOCSTI, &c));
      });

  EXPECT_EQ(r["filtered"], 0);
  EXPECT_EQ(r["inherited_fd_read"], EBADF);
  // Exactly EPERM is asked for here, unlike in the test above: EACCES would point to Landlock, and
  // other errors to a call that got past the filter.
  for (const char* name : {"socket_tcp", "socket_udp", "socket_tcp6", "socket_unix_stream", "socket_unix_datagram",
                           "socket_raw", "socket_packet", "socketpair", "listen_unbound", "bind", "connect",
                           "sendto_address", "link", "linkat", "memfd_create", "io_uring_setup", "tioclinux"}) {
    ASSERT_TRUE(r.count(name)) << name;
    EXPECT_EQ(r[name], EPERM) << name << ": " << std::strerror(r[name]);
  }
  // Some kernels refuse TIOCSTI on their own, with another errno. The two checks therefore count
  // only where typing worked before the filter.
  if (r["typed_before"] == 0) {
    EXPECT_EQ(r["tiocsti"], EPERM);
    EXPECT_EQ(r["tiocsti_upper_bits"], EPERM);
  }
  for (const char* name : {"send_connected", "sendmsg_connected", "window_size"}) EXPECT_EQ(r[name], 0) << name;
#if defined(__x86_64__)
  EXPECT_EQ(r["x32_call_ends_the_process"], 0);
#endif
  EXPECT_FALSE(fs::exists(dir_ / "machine" / "C" / "B.TXT"));
  EXPECT_FALSE(fs::exists(dir_ / "machine" / "C" / "C.TXT"));
}

// docs/sandbox.md names every call and request the filter refuses.
TEST(SandboxDocs, EveryRefusedCallIsDocumented) {
  std::ifstream in(SANDBOX_DOC);
  std::stringstream text;
  text << in.rdbuf();
  // A document that could not be opened also reads as empty, and stops here rather than failing
  // once for every name.
  ASSERT_FALSE(text.str().empty()) << SANDBOX_DOC;
  // The backticks are part of the search, so `linkat` in the text does not pass for `link`.
  for (const std::string& name : os2cp::sandbox_refused_calls())
    EXPECT_NE(text.str().find("`" + name + "`"), std::string::npos) << name;
}

// Runs in the test process itself, without a fork, so a sandbox that started despite "off" would
// stay on for the tests that follow.
TEST_F(Sandbox, OffLeavesTheProcessFree) {
  setenv("OS2_SANDBOX", "off", 1);
  os2cp::sandbox_result r = os2cp::sandbox_start();
  unsetenv("OS2_SANDBOX");
  EXPECT_FALSE(r.confined);
  EXPECT_EQ(r.warning, "");
  EXPECT_EQ(open_close("/etc/hostname", O_RDONLY), 0);
}

}  // namespace
