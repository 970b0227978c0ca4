#include "google/google_sign_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "google/callback_page.h"
#include "google/callback_target.h"
#include "google/form_encoding.h"
#include "platform/browser_opener.h"
#include "platform/descriptor.h"
#include "util/text.h"
#include "util/tokens.h"

namespace orvex::google {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr size_t kLineLimit = 8192;
constexpr auto kIdlePause = std::chrono::milliseconds(100);

class SystemBrowser final : public Browser {
 public:
  Status open(const std::string& address) override {
    auto launch = platform::BrowserLaunch::open(address);
    if (!launch) return fail(std::move(launch.error()));
    launch_.emplace(std::move(*launch));
    return {};
  }
  bool failed() override { return launch_ && launch_->failed(); }

 private:
  std::optional<platform::BrowserLaunch> launch_;
};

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

// The bytes up to and including the first line feed, at most 8,192 in
// all; the end of input also ends the line. Nothing when reading fails or
// the line is not complete by the deadline.
std::optional<std::string> read_request_line(int fd, Clock::time_point deadline) {
  std::string line(kLineLimit, '\0');
  size_t size = 0;
  while (size < kLineLimit) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t got = ::recv(fd, line.data() + size, kLineLimit - size, 0);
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

// Writes the answer, half-closes, and reads what the browser still sends
// until it closes too or the deadline passes. A socket closed with unread
// bytes makes Linux reset the connection, and the browser would show an
// error instead of the page. A peer that never closes costs the whole time
// up to the deadline. Failures are ignored: the wait goes on.
void answer_and_close(int fd, std::string_view answer, Clock::time_point deadline) {
  while (!answer.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return;
    const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return;
    }
    answer.remove_prefix(static_cast<size_t>(sent));
  }
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  while (wait_for(fd, POLLIN, deadline)) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return;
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

struct Callback {
  std::map<std::string, std::string> query;
};

struct Listener {
  std::optional<platform::Descriptor> socket;
  int port = 0;
};

Result<Listener> listen_on_loopback() {
  Listener listener;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("Unable to start Google callback.");
  listener.socket.emplace(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0)
    return fail("Unable to start Google callback.");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(text::os_error_text(errno));
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail(text::os_error_text(errno));
  listener.port = ntohs(address.sin_port);
  return listener;
}

// Handles one accepted connection: the callback's query when it is the
// callback (the page has then been written), else nothing. Any other
// connection gives the wait back by the end of its reading budget, however
// long its peer keeps it open, so that the callback behind it is answered
// at once.
std::optional<Callback> handle_connection(int fd, const GoogleSettings& settings, const std::string& state) {
  const auto accepted = Clock::now();
  const auto read_by = accepted + settings.connection_read;
  const auto line = read_request_line(fd, read_by);
  if (!line || !text::is_valid_utf8(*line)) return std::nullopt;
  const auto words = text::words(*line);
  const auto target = parse_callback_target(words.size() >= 2 ? words[1] : std::string_view());
  if (!target) return std::nullopt;
  auto query = form_decode(target->query);
  const auto sent_state = query.find("state");
  if (!line->starts_with("GET ") || target->path != "/callback" || sent_state == query.end() ||
      !tokens::same_token(sent_state->second, state)) {
    answer_and_close(fd, kBadRequest, read_by);
    return std::nullopt;
  }
  const auto code = query.find("code");
  const bool success = !query.contains("error") && code != query.end() && !code->second.empty();
  answer_and_close(fd, callback_page(success), read_by + settings.connection_write);
  return Callback{std::move(query)};
}

}  // namespace

std::unique_ptr<Browser> system_browser() { return std::make_unique<SystemBrowser>(); }

std::string pkce_challenge(std::string_view verifier) { return tokens::url_sha256(verifier); }

std::string authorization_address(std::string_view client_id, std::string_view redirect_uri, std::string_view state,
                                  std::string_view challenge) {
  return std::string(kAuthorizationEndpoint) + "?" +
         form_encode_pairs({{"client_id", std::string(client_id)},
                            {"redirect_uri", std::string(redirect_uri)},
                            {"response_type", "code"},
                            {"scope", "openid email profile"},
                            {"state", std::string(state)},
                            {"code_challenge", std::string(challenge)},
                            {"code_challenge_method", "S256"},
                            {"prompt", "select_account"}});
}

Result<GoogleAuthorization> google_sign_in(const GoogleSettings& settings, Browser& browser) {
  auto listener = listen_on_loopback();
  if (!listener) return fail(std::move(listener.error()));
  const int fd = listener->socket->get();
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port) + "/callback";
  const std::string state = tokens::new_random_token();
  std::string verifier = tokens::new_random_token();
  const std::string address =
      authorization_address(trimmed_client_id(settings), redirect_uri, state, pkce_challenge(verifier));

  if (!browser.open(address)) return fail("Unable to open your browser for Google sign-in.");
  const auto deadline = Clock::now() + settings.callback_wait;

  for (;;) {
    if (Clock::now() > deadline) return fail("Google sign-in timed out. Please try again.");
    if (browser.failed()) return fail("Unable to open your browser for Google sign-in.");
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (!worth_another_pass(errno)) return fail("Unable to receive the Google sign-in callback.");
      std::this_thread::sleep_for(kIdlePause);
      continue;
    }
    std::optional<Callback> callback;
    {
      const platform::Descriptor connection(client);
      callback = handle_connection(client, settings, state);
    }
    if (!callback) continue;
    if (callback->query.contains("error")) return fail("Google sign-in was cancelled or declined.");
    const auto code = callback->query.find("code");
    if (code == callback->query.end() || code->second.empty())
      return fail("Google did not return an authorization code.");
    return GoogleAuthorization{code->second, std::move(verifier), redirect_uri};
  }
}

}  // namespace orvex::google
