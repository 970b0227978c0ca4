#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "util/text.h"

namespace orvex::platform {
namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int wait = milliseconds_until(deadline);
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, wait);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || Clock::now() >= deadline) return false;
  }
}

// accept(2) on Linux passes on errors of the pending connection; they
// are no reason to give up the wait.
bool worth_another_pass(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> LoopbackConnection::read_line(size_t limit, Clock::time_point deadline) {
  const int fd = fd_.get();
  std::string line(limit, '\0');
  size_t size = 0;
  while (size < limit) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t got = ::recv(fd, line.data() + size, limit - size, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    const auto fresh = std::string_view(line).substr(size, static_cast<size_t>(got));
    if (const size_t lf = fresh.find('\n'); lf != std::string_view::npos) {
      size += lf + 1;
      break;
    }
    size += static_cast<size_t>(got);
  }
  line.resize(size);
  return line;
}

std::optional<std::string> LoopbackConnection::read_until(std::string_view end, size_t limit,
                                                          Clock::time_point deadline) {
  const int fd = fd_.get();
  std::string bytes(limit, '\0');
  size_t size = 0;
  while (size < limit) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t got = ::recv(fd, bytes.data() + size, limit - size, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (got == 0) return std::nullopt;
    // The end may straddle the previous read.
    const size_t from = size >= end.size() ? size - end.size() + 1 : 0;
    size += static_cast<size_t>(got);
    if (const size_t at = std::string_view(bytes).substr(0, size).find(end, from); at != std::string_view::npos) {
      bytes.resize(at + end.size());
      return bytes;
    }
  }
  return std::nullopt;
}

bool LoopbackConnection::write(std::string_view bytes, Clock::time_point deadline) {
  const int fd = fd_.get();
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// A peer that never closes costs the whole time up to the deadline.
void LoopbackConnection::answer_and_close(std::string_view answer, Clock::time_point deadline) {
  const int fd = fd_.get();
  if (!write(answer, deadline)) return;
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  while (wait_for(fd, POLLIN, deadline)) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
  }
}

std::expected<LoopbackListener, ListenError> LoopbackListener::open() {
  Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(ListenError{true, text::os_error_text(errno)});
  const int fd = socket.get();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
    return std::unexpected(ListenError{true, text::os_error_text(errno)});
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return std::unexpected(ListenError{false, text::os_error_text(errno)});
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(ListenError{false, text::os_error_text(errno)});
  return LoopbackListener(std::move(socket), ntohs(address.sin_port));
}

bool LoopbackListener::wait(Clock::time_point deadline) const {
  for (;;) {
    pollfd entry{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready >= 0) return true;
    if (errno != EINTR) return false;
  }
}

LoopbackListener::Waiting LoopbackListener::accept(std::optional<LoopbackConnection>& connection) {
  const int client = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return worth_another_pass(errno) ? Waiting::none : Waiting::failed;
  connection.emplace(LoopbackConnection(Descriptor(client)));
  return Waiting::connection;
}

}  // namespace orvex::platform
