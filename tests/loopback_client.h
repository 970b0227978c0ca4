// The client end of a TCP connection to 127.0.0.1, as a browser makes it:
// for tests of the loopback listeners the programs open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvex::testing {

// A connection to `port` of 127.0.0.1, or -1. A read waits at most 10 s, so
// a listener that never answers fails the test instead of hanging it.
inline int connect_to_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send(2) without SIGPIPE.
inline ssize_t send_bytes(int fd, const char* bytes, size_t size) { return ::send(fd, bytes, size, MSG_NOSIGNAL); }

inline ssize_t receive_bytes(int fd, char* buffer, size_t size) { return ::recv(fd, buffer, size, 0); }

// Whether something (bytes or the end) arrives within `wait`.
inline bool readable_within(int fd, std::chrono::milliseconds wait) {
  pollfd entry{fd, POLLIN, 0};
  return wait.count() > 0 && ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

inline void close_connection(int fd) { ::close(fd); }

}  // namespace orvex::testing
