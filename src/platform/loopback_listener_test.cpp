#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#include "eventually.h"
#include "other_account_connections.h"

namespace orvex::platform {
namespace {

using namespace std::chrono_literals;
using testing::OtherAccountConnections;
using Through = OtherAccountConnections::Through;

// The next connection the listener accepts, waiting up to 10 s for it.
std::optional<LoopbackConnection> next_connection(LoopbackListener& listener) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::optional<LoopbackConnection> connection;
  while (!connection && std::chrono::steady_clock::now() < deadline && listener.wait(deadline))
    if (listener.accept(connection) == LoopbackListener::Waiting::failed) break;
  return connection;
}

// A client socket of this process connected to `port` of 127.0.0.1, or -1
// with errno set.
int connect_here(int port, Through through) {
  if (through == Through::ipv4) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
  address.sin6_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

struct Route {
  const char* name;
  Through through;
};
constexpr Route kRoutes[] = {{"an IPv4 client", Through::ipv4},
                             {"an IPv6 client through the mapped address", Through::ipv6_mapped}};

// Our own clients, whichever way they reach 127.0.0.1, are this account's
// while they are open; once the client has closed its socket, nobody's.
TEST(LoopbackConnection, APeerOfThisProcessIsThisAccountWhileItIsOpen) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener.has_value()) << listener.error().message;
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    const int client = connect_here(listener->port(), route.through);
    if (client < 0 && route.through == Through::ipv6_mapped)
      GTEST_SKIP() << "no IPv6 socket reaches 127.0.0.1 here: " << std::strerror(errno);
    ASSERT_GE(client, 0) << std::strerror(errno);
    auto connection = next_connection(*listener);
    ASSERT_TRUE(connection.has_value());
    EXPECT_EQ(connection->peer_account(), LoopbackConnection::PeerAccount::this_account);
    ::close(client);
    EXPECT_TRUE(testing::eventually([&] { return connection->peer_account() == LoopbackConnection::PeerAccount::unknown; }, 10s));
  }
}

// Another account's clients are refused, whichever way they reach
// 127.0.0.1.
TEST(LoopbackConnection, APeerOfAnotherAccountIsNotThisAccount) {
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener.has_value()) << listener.error().message;
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    auto other = OtherAccountConnections::open(listener->port(), 1, route.through);
    if (!other) GTEST_SKIP() << "no connection of another account can be made here: " << other.error();
    auto connection = next_connection(*listener);
    ASSERT_TRUE(connection.has_value());
    EXPECT_EQ(connection->peer_account(), LoopbackConnection::PeerAccount::another_account);
  }
}

}  // namespace
}  // namespace orvex::platform
