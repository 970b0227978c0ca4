#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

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

// Whether a socket's address as the diagnostics give it, of an IPv4 or an
// IPv6 socket, is `ipv4`: an IPv6 socket shows it mapped, ::ffff:a.b.c.d.
bool is_address(uint8_t family, const uint32_t (&given)[4], in_addr ipv4) {
  if (family == AF_INET) return given[0] == ipv4.s_addr;
  return family == AF_INET6 && given[0] == 0 && given[1] == 0 && given[2] == htonl(0xffff) &&
         given[3] == ipv4.s_addr;
}

// The account that owns the TCP socket at `from` connected to `to`, as
// the kernel's socket diagnostics tell it: one exact lookup of that pair
// of ends. A client's IPv6 socket that reached our IPv4 listener through a
// mapped address is found all the same, under its IPv4 ends. Nothing when
// there is no such socket or the kernel does not say.
std::optional<uid_t> owner_of_socket(const sockaddr_in& from, const sockaddr_in& to) {
  const Descriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag.valid()) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.header.nlmsg_seq = 1;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = ~0u;
  ask.request.id.idiag_sport = from.sin_port;
  ask.request.id.idiag_dport = to.sin_port;
  ask.request.id.idiag_src[0] = from.sin_addr.s_addr;
  ask.request.id.idiag_dst[0] = to.sin_addr.s_addr;
  ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return std::nullopt;
  // The kernel answers while it takes the request; the wait only bounds a
  // kernel that would not.
  alignas(nlmsghdr) char answer[8192];
  ssize_t got;
  do {
    if (!wait_for(diag.get(), POLLIN, Clock::now() + std::chrono::seconds(1))) return std::nullopt;
    got = ::recv(diag.get(), answer, sizeof answer, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg)))) return std::nullopt;
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_seq != ask.header.nlmsg_seq ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)) || header->nlmsg_len > static_cast<size_t>(got))
    return std::nullopt;
  inet_diag_msg found;
  std::memcpy(&found, NLMSG_DATA(header), sizeof found);
  if (found.id.idiag_sport != from.sin_port || found.id.idiag_dport != to.sin_port ||
      !is_address(found.idiag_family, found.id.idiag_src, from.sin_addr) ||
      !is_address(found.idiag_family, found.id.idiag_dst, to.sin_addr))
    return std::nullopt;
  // A socket that no process holds open any more (its owner closed it,
  // and it may live on only as a record of its last packets, which the
  // kernel shows as user 0's) speaks for no account.
  if (found.idiag_inode == 0) return std::nullopt;
  return found.idiag_uid;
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

// The peer's end is a socket of some account on this computer: the one
// whose local address is our connection's remote one and the other way
// round.
LoopbackConnection::PeerAccount LoopbackConnection::peer_account() const {
  sockaddr_in ours{}, theirs{};
  socklen_t ours_size = sizeof ours, theirs_size = sizeof theirs;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&ours), &ours_size) != 0 ||
      ::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&theirs), &theirs_size) != 0 ||
      ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
    return PeerAccount::unknown;
  const auto owner = owner_of_socket(theirs, ours);
  if (!owner) return PeerAccount::unknown;
  return *owner == ::geteuid() ? PeerAccount::this_account : PeerAccount::another_account;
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
