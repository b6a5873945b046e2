// FIFOs, sockets and devices made at a host path, for the tests of what the installer
// and the packer refuse to read or write through.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testsupport {

inline bool make_fifo(const std::string& host) { return ::mkfifo(host.c_str(), 0666) == 0; }

// /dev/zero's numbers, so reads would never end. Needs root with CAP_MKNOD.
inline bool make_zero_device(const std::string& host) {
  return ::mknod(host.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
}

// A bound UNIX socket file. Bound through the folder's descriptor: the path
// may be longer than a socket address holds. The file stays after the
// close; with open_fd the socket stays open and is handed over.
inline bool make_socket(const std::string& host, int* open_fd = nullptr) {
  const size_t slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dir, name.c_str());
  const bool bound = dir >= 0 && sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (dir >= 0) ::close(dir);
  if (open_fd != nullptr && bound) {
    *open_fd = sock;
  } else if (sock >= 0) {
    ::close(sock);
  }
  return bound;
}

}  // namespace testsupport
