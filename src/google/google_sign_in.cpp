/*
 * Runs the browser step of the OAuth code flow on the calling thread. The listener is opened
 * first, because its port is part of the redirect address; then the state and the verifier are
 * drawn, the browser is started, and connections are taken one at a time. A connection without the
 * right state is refused or dropped and the wait goes on; the first one with it ends the call, as
 * a success or a failure. Only the challenge passes through the browser: the verifier stays here
 * until it is returned with the code.
 */
#include "google/google_sign_in.h"

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "google/callback_page.h"
#include "google/callback_target.h"
#include "google/form_encoding.h"
#include "platform/browser_opener.h"
#include "platform/loopback_listener.h"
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
  // False until `open` has succeeded, since there is no launch to ask before that.
  bool failed() override { return launch_ && launch_->failed(); }

 private:
  std::optional<platform::BrowserLaunch> launch_;
};

struct Callback {
  std::map<std::string, std::string> query;
};

// Handles one accepted connection: the callback's query when it is the
// callback (the page has then been written), else nothing. Any other
// connection gives the wait back by the end of its reading budget, however
// long its peer keeps it open, so that the callback behind it is answered
// at once.
std::optional<Callback> handle_connection(platform::LoopbackConnection& connection, const GoogleSettings& settings,
                                         const std::string& state) {
  const auto accepted = Clock::now();
  const auto read_by = accepted + settings.connection_read;
  // Only the request line is judged, and of it at most kLineLimit bytes. A line that does not come
  // in time or is not UTF-8 is dropped without an answer.
  const auto line = connection.read_line(kLineLimit, read_by);
  if (!line || !text::is_valid_utf8(*line)) return std::nullopt;
  const auto words = text::words(*line);
  // A line such as "GET" alone has no second word; the empty target then goes the same way as
  // other wrong paths and is refused.
  const auto target = parse_callback_target(words.size() >= 2 ? words[1] : std::string_view());
  if (!target) return std::nullopt;
  auto query = form_decode(target->query);
  // The last value of a repeated name counts: "state=old&state=S" is compared as S,
  // "state=S&state=old" as old.
  const auto sent_state = query.find("state");
  if (!line->starts_with("GET ") || target->path != "/callback" || sent_state == query.end() ||
      !tokens::same_token(sent_state->second, state)) {
    // The refusal gets only what is left of the reading budget; the writing budget is added for
    // the real callback alone.
    connection.answer_and_close(kBadRequest, read_by);
    return std::nullopt;
  }
  const auto code = query.find("code");
  // An "error" pair outweighs a code, even when its value is empty. `google_sign_in` applies the
  // same tests to the returned query; change both together, or the page and the result will
  // disagree.
  const bool success = !query.contains("error") && code != query.end() && !code->second.empty();
  connection.answer_and_close(callback_page(success), read_by + settings.connection_write);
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
  auto listener = platform::LoopbackListener::open();
  if (!listener) {
    if (listener.error().address_refused) return fail("Unable to start Google callback.");
    return fail(std::move(listener.error().message));
  }
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
  const std::string state = tokens::new_random_token();
  std::string verifier = tokens::new_random_token();
  const std::string address =
      authorization_address(trimmed_client_id(settings), redirect_uri, state, pkce_challenge(verifier));

  if (!browser.open(address)) return fail("Unable to open your browser for Google sign-in.");
  // Counted from here, so the time taken to start the browser does not shorten the wait.
  const auto deadline = Clock::now() + settings.callback_wait;

  for (;;) {
    // Looked at between connections only: a callback accepted just before the deadline is still
    // handled to its end and can succeed.
    if (Clock::now() > deadline) return fail("Google sign-in timed out. Please try again.");
    if (browser.failed()) return fail("Unable to open your browser for Google sign-in.");
    std::optional<platform::LoopbackConnection> connection;
    const auto waiting = listener->accept(connection);
    if (waiting == platform::LoopbackListener::Waiting::failed)
      return fail("Unable to receive the Google sign-in callback.");
    if (waiting == platform::LoopbackListener::Waiting::none) {
      std::this_thread::sleep_for(kIdlePause);
      continue;
    }
    std::optional<Callback> callback = handle_connection(*connection, settings, state);
    // Ends the connection before the next one is accepted; a dropped one is closed here.
    connection.reset();
    if (!callback) continue;
    if (callback->query.contains("error")) return fail("Google sign-in was cancelled or declined.");
    const auto code = callback->query.find("code");
    if (code == callback->query.end() || code->second.empty())
      return fail("Google did not return an authorization code.");
    return GoogleAuthorization{code->second, std::move(verifier), redirect_uri};
  }
}

}  // namespace orvex::google
