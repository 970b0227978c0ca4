// Connections to a loopback port made by another account of the computer:
// a child process that takes the account "nobody" (65534) connects,
// sends nothing and keeps its connections open until the object goes.
// Only root can take another account; elsewhere `open` says why not, for
// the test to skip visibly.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <utility>

namespace orvex::testing {

class OtherAccountConnections {
 public:
  // How the child reaches 127.0.0.1: with an IPv4 socket, or with an IPv6
  // socket through the mapped address ::ffff:127.0.0.1.
  enum class Through { ipv4, ipv6_mapped };

  // `count` connections to `port` of 127.0.0.1, all made by the time this
  // answers; the reason when they could not be.
  static std::expected<OtherAccountConnections, std::string> open(int port, int count,
                                                                  Through through = Through::ipv4) {
    if (::geteuid() != 0) return std::unexpected(std::string("only root can connect as another account"));
    int told[2], hold[2];
    if (::pipe2(told, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(hold, O_CLOEXEC) != 0) {
      ::close(told[0]);
      ::close(told[1]);
      return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }
    const pid_t child = ::fork();
    if (child == 0) {
      // Only system calls from here on: the parent may have other threads.
      ::close(told[0]);
      ::close(hold[1]);
      const auto say = [&](char what) {
        (void)!::write(told[1], &what, 1);
        if (what != 'c') ::_exit(0);
      };
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) say('u');
      for (int i = 0; i < count; ++i) {
        int fd = -1, connected = -1;
        if (through == Through::ipv4) {
          fd = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          address.sin_port = htons(static_cast<uint16_t>(port));
          if (fd >= 0) connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
          fd = ::socket(AF_INET6, SOCK_STREAM, 0);
          sockaddr_in6 address{};
          address.sin6_family = AF_INET6;
          address.sin6_addr.s6_addr[10] = address.sin6_addr.s6_addr[11] = 0xff;
          address.sin6_addr.s6_addr[12] = 127;
          address.sin6_addr.s6_addr[15] = 1;
          address.sin6_port = htons(static_cast<uint16_t>(port));
          if (fd >= 0) connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (fd < 0) say('s');
        if (connected != 0) say('n');
      }
      say('c');
      char byte;
      while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(told[1]);
    ::close(hold[0]);
    char what = 0;
    ssize_t got;
    while ((got = ::read(told[0], &what, 1)) < 0 && errno == EINTR) {
    }
    ::close(told[0]);
    OtherAccountConnections connections(child, hold[1]);
    if (child < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
    if (got == 1 && what == 'c') return connections;
    return std::unexpected(std::string(what == 'u'   ? "the child could not take the account nobody"
                                       : what == 's' ? "the child could not make a socket"
                                       : what == 'n' ? "the child could not connect"
                                                     : "the child ended without a word"));
  }

  OtherAccountConnections(OtherAccountConnections&& other) noexcept
      : child_(std::exchange(other.child_, -1)), hold_(std::exchange(other.hold_, -1)) {}
  OtherAccountConnections& operator=(OtherAccountConnections&&) = delete;
  // Closes the connections: the child ends once its hold is let go.
  ~OtherAccountConnections() {
    if (hold_ >= 0) ::close(hold_);
    if (child_ > 0)
      while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
      }
  }

 private:
  OtherAccountConnections(pid_t child, int hold) : child_(child), hold_(hold) {}
  pid_t child_ = -1;
  int hold_ = -1;
};

}  // namespace orvex::testing
