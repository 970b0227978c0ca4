#include "shell/window/held_answers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <glib.h>

#include "platform/loopback_listener.h"
#include "util/tokens.h"

namespace orvex::shell {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kAnswerPath = "/answer/";
constexpr std::string_view kDropQuery = "?drop";
// A page that neither reads nor drops its answers (a page that broke) must
// not make the program grow: past this many the oldest is forgotten. The
// page reads its large answers one at a time, so a name still wanted is
// never this far behind.
constexpr size_t kHeldAnswerLimit = 4;
// Each WebSocket message carries this much of the answer: large enough
// that the web process handles a few dozen messages for tens of
// megabytes, small enough that the page's worker can read as they come.
constexpr size_t kMessageBytes = 1 << 20;
constexpr size_t kHeadLimit = 32 * 1024;
// A client that does not send its request at once is not the page.
constexpr auto kHeadWait = 5s;
// The page reads as fast as the bytes come; a stalled reader must not
// keep the next answer waiting for long.
constexpr auto kAnswerWait = 60s;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Whether the comma-separated header value holds `token`, ignoring case.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (lower(trimmed(value.substr(0, comma))) == token) return true;
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return false;
}

// One WebSocket frame header for a final frame of `size` bytes, unmasked
// as a server sends it.
std::string frame_header(unsigned char opcode, uint64_t size) {
  std::string header(1, static_cast<char>(0x80 | opcode));
  if (size < 126) {
    header += static_cast<char>(size);
  } else if (size <= 0xffff) {
    header += static_cast<char>(126);
    header += static_cast<char>(size >> 8);
    header += static_cast<char>(size & 0xff);
  } else {
    header += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((size >> shift) & 0xff);
  }
  return header;
}

std::string refusal(const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

}  // namespace

std::expected<AnswerRequest, std::string> read_answer_request(std::string_view head, std::string_view host,
                                                              std::string_view origin) {
  const auto bad = std::unexpected(std::string("400 Bad Request"));
  const size_t line_end = head.find('\n');
  if (line_end == std::string_view::npos) return bad;
  const std::string_view request_line = trimmed(head.substr(0, line_end));
  if (!request_line.starts_with("GET ") || !request_line.ends_with(" HTTP/1.1")) return bad;
  std::string_view target = request_line.substr(4, request_line.size() - 4 - 9);

  std::optional<std::string_view> host_seen, origin_seen, upgrade, connection, version, key;
  bool repeated = false;
  for (std::string_view rest = head.substr(line_end + 1); !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return bad;
    const std::string name = lower(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    for (auto [field, slot] : {std::pair{"host", &host_seen}, {"origin", &origin_seen}, {"upgrade", &upgrade},
                               {"connection", &connection}, {"sec-websocket-version", &version},
                               {"sec-websocket-key", &key}})
      if (name == field) {
        repeated = repeated || slot->has_value();
        *slot = value;
      }
  }
  // Only the page, and only through this listener's own address: a
  // document of any other origin, or a name that rebinds to 127.0.0.1,
  // learns nothing, not even whether a name is held.
  if (repeated || host_seen != host || origin_seen != origin) return std::unexpected(std::string("403 Forbidden"));

  AnswerRequest request;
  request.drop = target.ends_with(kDropQuery);
  if (request.drop) target.remove_suffix(kDropQuery.size());
  if (!target.starts_with(kAnswerPath)) return std::unexpected(std::string("404 Not Found"));
  request.name = std::string(target.substr(kAnswerPath.size()));
  if (request.drop) return request;
  if (!upgrade || lower(*upgrade) != "websocket" || !connection || !lists_token(*connection, "upgrade") ||
      version != "13" || !key || key->empty())
    return bad;
  request.websocket_key = std::string(*key);
  return request;
}

std::string websocket_accept(std::string_view key) {
  const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  guint8 digest[20];
  gsize size = sizeof digest;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  g_checksum_get_digest(sum, digest, &size);
  g_checksum_free(sum);
  gchar* encoded = g_base64_encode(digest, size);
  std::string accept = encoded;
  g_free(encoded);
  return accept;
}

struct HeldAnswers::State {
  std::string origin;
  std::string host;  // "127.0.0.1:<port>"
  std::mutex mutex;
  // By one-time name: the order in which each was held, and its text.
  std::map<std::string, std::pair<uint64_t, std::string>, std::less<>> answers;
  uint64_t held = 0;
  std::atomic<bool> stop = false;
  std::thread server;

  std::optional<std::string> take(const std::string& name) {
    std::lock_guard lock(mutex);
    const auto found = answers.find(name);
    if (found == answers.end()) return std::nullopt;
    std::string text = std::move(found->second.second);
    answers.erase(found);
    return text;
  }

  void serve(platform::LoopbackConnection& connection) {
    // Another account's client is closed unread: one that sends nothing
    // would otherwise hold the socket for the whole wait for a head, and a
    // stream of them would keep the page from its answers. Where the
    // system cannot tell the owner, the connection is served as any other:
    // nothing is read without a held name, which only the page knows.
    if (connection.peer_account() == platform::LoopbackConnection::PeerAccount::another_account) return;
    const auto head = connection.read_until("\r\n\r\n", kHeadLimit, Clock::now() + kHeadWait);
    if (!head) return;
    auto request = read_answer_request(*head, host, origin);
    if (!request) return connection.answer_and_close(refusal(request.error()), Clock::now() + kHeadWait);
    std::optional<std::string> text = take(request->name);
    if (!text) return connection.answer_and_close(refusal("404 Not Found"), Clock::now() + kHeadWait);
    if (request->drop) return connection.answer_and_close(refusal("204 No Content"), Clock::now() + kHeadWait);

    const auto deadline = Clock::now() + kAnswerWait;
    const std::string upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: " +
                                websocket_accept(request->websocket_key) + "\r\n\r\n";
    if (!connection.write(upgrade, deadline)) return;
    const std::string_view bytes = *text;
    for (size_t at = 0; at < bytes.size(); at += kMessageBytes) {
      const std::string_view part = bytes.substr(at, kMessageBytes);
      if (!connection.write(frame_header(0x2, part.size()), deadline) || !connection.write(part, deadline)) return;
    }
    text.reset();
    // The normal close (status 1000) tells the page that it has it all.
    connection.answer_and_close(frame_header(0x8, 2) + "\x03\xe8", Clock::now() + kHeadWait);
  }

  void run(platform::LoopbackListener listener) {
    while (!stop) {
      if (!listener.wait(Clock::now() + 250ms)) return;
      std::optional<platform::LoopbackConnection> connection;
      const auto waiting = listener.accept(connection);
      if (waiting == platform::LoopbackListener::Waiting::failed) return;
      if (connection) serve(*connection);
    }
  }
};

std::unique_ptr<HeldAnswers> HeldAnswers::start(std::string origin) {
  auto listener = platform::LoopbackListener::open();
  if (!listener) return nullptr;
  auto state = std::make_shared<State>();
  state->origin = std::move(origin);
  state->host = "127.0.0.1:" + std::to_string(listener->port());
  state->server = std::thread([state = state.get(), listener = std::move(*listener)]() mutable {
    state->run(std::move(listener));
  });
  return std::unique_ptr<HeldAnswers>(new HeldAnswers(std::move(state)));
}

HeldAnswers::~HeldAnswers() {
  state_->stop = true;
  if (state_->server.joinable()) state_->server.join();
}

std::string HeldAnswers::source() const { return "ws://" + state_->host; }

std::string HeldAnswers::hold(std::string text) {
  std::string name = tokens::new_random_token();
  if (name.empty()) return {};
  std::string address = source() + std::string(kAnswerPath) + name;
  std::lock_guard lock(state_->mutex);
  state_->answers[std::move(name)] = {++state_->held, std::move(text)};
  while (state_->answers.size() > kHeldAnswerLimit) {
    auto oldest = state_->answers.begin();
    for (auto it = state_->answers.begin(); it != state_->answers.end(); ++it)
      if (it->second.first < oldest->second.first) oldest = it;
    state_->answers.erase(oldest);
  }
  return address;
}

void HeldAnswers::forget_all() {
  std::lock_guard lock(state_->mutex);
  state_->answers.clear();
}

}  // namespace orvex::shell
