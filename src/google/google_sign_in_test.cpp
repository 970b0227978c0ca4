/*
 * Checks the form encoding, the PKCE challenge and the whole sign-in over real loopback
 * connections, with scripted browsers in place of the system's. As `google_sign_in` blocks the
 * test's thread, `open` of PlayingBrowser and HoldingBrowser takes the port and state from the
 * address and starts a thread that acts as the client. What that thread recorded is read through
 * `seen` or `answers`, which join it first, so a test calls them after `google_sign_in` has
 * returned.
 */
#include "google/google_sign_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "google/callback_page.h"
#include "google/form_encoding.h"
#include "loopback_client.h"
#include "temp_dir.h"

namespace orvex::google {
namespace {

using namespace std::chrono_literals;
using testing::close_connection;
using testing::receive_bytes;
using testing::send_bytes;

TEST(Pkce, ChallengeOfTheStandardsExample) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(FormEncoding, EncodesAndDecodesByTheFormRules) {
  // The last text is given its length of 2 because it begins with a NUL byte, at which a plain
  // literal would end.
  const std::pair<std::string, std::string> encoded[] = {
      {"AZaz09*-._", "AZaz09*-._"},         {"a b", "a+b"},
      {"~", "%7E"},                         {"/?:&=+%#", "%2F%3F%3A%26%3D%2B%25%23"},
      {"!'()", "%21%27%28%29"},             {"\xC3\xA9", "%C3%A9"},
      {std::string("\x00\x7F", 2), "%00%7F"},
  };
  for (const auto& [text, form] : encoded) EXPECT_EQ(form_encode(text), form) << text;

  // The address in "redirect_uri" is a value like any other, so its ":" and "/" are escaped, and
  // the spaces of the scope become "+".
  EXPECT_EQ(authorization_address("12-ab.apps", "http://127.0.0.1:5/callback", "st", "ch"),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=12-ab.apps&redirect_uri=http%3A%2F%2F127.0.0.1%"
            "3A5%2Fcallback&response_type=code&scope=openid+email+profile&state=st&code_challenge=ch&code_challenge_"
            "method=S256&prompt=select_account");

  using Map = std::map<std::string, std::string>;
  // Empty pieces between "&" are skipped, while "=v" is a pair with an empty name. A piece is
  // split at its first "=", so "k==" gives k the value "=", and "y" without one gets an empty
  // value.
  const std::pair<std::string, Map> decoded[] = {
      {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}}},
      {"code=a%2Fb+c%2B", {{"code", "a/b c+"}}},
      {"x=%zz%4&y", {{"x", "%zz%4"}, {"y", ""}}},
      {"&&=v&k==", {{"", "v"}, {"k", "="}}},
      {"bad=%FF", {{"bad", "\xEF\xBF\xBD"}}},
      {"", {}},
  };
  for (const auto& [query, pairs] : decoded) EXPECT_EQ(form_decode(query), pairs) << query;
}

// What the browser did on one connection and what it got back.
struct Seen {
  std::string response;
  bool cut_short = false;  // the connection ended before all bytes were sent
};

enum class Pace { at_once, one_byte_at_a_time };

struct Visit {
  std::string request;  // "{state}" stands for the state of the address
  Pace pace = Pace::at_once;
};

// Plays the browser: reads the authorization address it is given and
// visits the loopback listener with the requests of the test, one
// connection after another, each read to its end.
class PlayingBrowser final : public Browser {
 public:
  explicit PlayingBrowser(std::vector<Visit> visits) : visits_(std::move(visits)) {}
  // Joins for tests that leave early through a failed ASSERT: the thread uses this object's
  // members, and destroying a std::thread that is still joinable ends the program.
  ~PlayingBrowser() override {
    if (thread_.joinable()) thread_.join();
  }

  Status open(const std::string& address) override {
    address_ = address;
    query_ = form_decode(address.substr(address.find('?') + 1));
    const std::string& redirect = query_["redirect_uri"];
    port_ = std::stoi(redirect.substr(redirect.rfind(':') + 1));
    // Started last, once the port and the query are set. The thread fills `seen_` without a lock;
    // the join in `seen` is what makes reading it sound.
    thread_ = std::thread([this] {
      for (const auto& visit : visits_) seen_.push_back(visit_once(visit));
    });
    return {};
  }
  bool failed() override { return false; }

  // Waits for every visit to end.
  const std::vector<Seen>& seen() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }
  std::map<std::string, std::string>& query() { return query_; }
  int port() const { return port_; }

 private:
  Seen visit_once(const Visit& visit) {
    std::string bytes = visit.request;
    // The search starts over after each replacement, so every "{state}" in a request is filled in,
    // not only the first.
    for (size_t at = bytes.find("{state}"); at != std::string::npos; at = bytes.find("{state}"))
      bytes.replace(at, 7, query_["state"]);
    Seen seen;
    const int fd = connect_to(port_);
    // Still yields an entry, so the entries of `seen_` stay in step with the visits.
    if (fd < 0) return seen;
    for (size_t sent = 0; sent < bytes.size();) {
      const size_t piece = visit.pace == Pace::at_once ? bytes.size() - sent : 1;
      const ssize_t n = send_bytes(fd, bytes.data() + sent, piece);
      if (n <= 0) {
        // The listener has closed its side. Reading goes on below all the same, to collect an
        // answer that came before the close.
        seen.cut_short = true;
        break;
      }
      sent += static_cast<size_t>(n);
      if (visit.pace == Pace::one_byte_at_a_time) std::this_thread::sleep_for(20ms);
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = receive_bytes(fd, buffer, sizeof buffer);
      // The end of the stream and an error both stop the reading, so a connection dropped without
      // an answer leaves an empty response.
      if (n <= 0) break;
      seen.response.append(buffer, static_cast<size_t>(n));
    }
    close_connection(fd);
    return seen;
  }

 public:
  // Public and static because HoldingBrowser and the tests of a closed port use it too; a negative
  // result means that no connection was made.
  static int connect_to(int port) { return testing::connect_to_loopback(port); }

 private:
  std::vector<Visit> visits_;
  std::vector<Seen> seen_;
  std::string address_;
  std::map<std::string, std::string> query_;
  int port_ = 0;
  std::thread thread_;
};

// The white space around the client identifier is there on purpose: a later test expects it to be
// gone from the address. The 20 s wait leaves ample room for several connections that each use up
// their 400 ms of reading.
GoogleSettings short_budgets() {
  GoogleSettings settings;
  settings.client_id = "  12-ab.apps.example \n";
  settings.callback_wait = 20s;
  settings.connection_read = 400ms;
  settings.connection_write = 400ms;
  return settings;
}

// Spelled out here again, so that a change to the bytes the program sends makes these tests fail.
constexpr std::string_view kBadRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
// Begins with the space that ends the request target, so a row's request is written without one.
const std::string kHeaders = " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";

// A single call of `google_sign_in` serves all the rows. Only the last visit is a valid callback,
// so getting its code back shows that none of the earlier ones ended the wait.
TEST(GoogleSignIn, RequestsThatAreNotTheCallbackLeaveTheWaitGoingOn) {
  struct Row {
    Visit visit;
    std::string_view answer;  // empty: closed without an answer
  };
  // "GET /callback?pad=" has 18 characters, so the pad is 8,174 long and fills the line up to the
  // limit exactly.
  const std::string pad(8192 - std::string("GET /callback?pad=").size(), 'a');
  // The rows answered with kBadRequest have a target that could be parsed but a wrong method, path
  // or state. Those with an empty answer fail earlier: the target cannot be parsed, the line is
  // not UTF-8, or it does not come within the reading budget.
  const std::vector<Row> rows = {
      {{"POST /callback?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"get /callback?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"GET /callback/?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"GET /callback/.?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"GET /favicon.ico" + kHeaders}, kBadRequest},
      {{"GET /callback?state=wrong&code=x" + kHeaders}, kBadRequest},
      {{"GET /callback?code=x" + kHeaders}, kBadRequest},
      {{"GET /callback?state={state}&state=old&code=x" + kHeaders}, kBadRequest},
      {{"GET /callback#?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"GET /%63allback?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"GET //evil/callback?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"GET http://127.0.0.1/callback?state={state}&code=x" + kHeaders}, kBadRequest},
      {{"GET\r\n\r\n"}, kBadRequest},
      {{"GET /callback?pad=" + pad + "&state={state}&code=x\r\n\r\n"}, kBadRequest},  // the state lies past 8,192 bytes
      {{"GET :99999/callback?state={state}&code=x" + kHeaders}, ""},
      {{"GET :8o/callback?state={state}&code=x" + kHeaders}, ""},
      {{"GET @/callback?state={state}&code=x" + kHeaders}, ""},
      {{"GET .5/callback?state={state}&code=x" + kHeaders}, ""},
      {{"GET %zz/callback?state={state}&code=x" + kHeaders}, ""},
      {{"GET @[::1/callback?state={state}&code=x" + kHeaders}, ""},
      {{"GET /callback?state={state}&code=\xFF" + kHeaders}, ""},
      {{"GET /callback?state={state}&code=x"}, ""},  // silent after a part of a line
      {{""}, ""},                                    // silent from the start
  };
  std::vector<Visit> visits;
  for (const auto& row : rows) visits.push_back(row.visit);
  // A local process dribbling a line is cut off at the reading budget
  // counted from accept, however short the gaps between its bytes.
  visits.push_back({"GET /callback?state={state}&code=x&pad=" + std::string(200, 'a'), Pace::one_byte_at_a_time});
  visits.push_back({"GET /callback?state={state}&code=it-works" + kHeaders});

  PlayingBrowser browser(visits);
  auto result = google_sign_in(short_budgets(), browser);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->code, "it-works");
  const auto& seen = browser.seen();
  // The rows, the dribbled request and the valid callback.
  ASSERT_EQ(seen.size(), rows.size() + 2);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(seen[i].response, rows[i].answer) << rows[i].visit.request;
  EXPECT_EQ(seen[rows.size()].response, "");
  // The dribbled request is 275 bytes long with its 43-character state; at 20 ms a byte it would
  // need over 5 s, far more than the 400 ms budget.
  EXPECT_TRUE(seen[rows.size()].cut_short);
  EXPECT_EQ(seen.back().response, callback_page(true));
}

// Opens one connection that it leaves open, sending `first` on it, then
// sends the callback on a second one and waits for its answer until
// `answer_by` after sending it; reads what the first one got at the end.
class HoldingBrowser final : public Browser {
 public:
  HoldingBrowser(std::string first, std::chrono::milliseconds answer_by)
      : first_(std::move(first)), answer_by_(answer_by) {}
  ~HoldingBrowser() override {
    if (thread_.joinable()) thread_.join();
  }

  Status open(const std::string& address) override {
    auto query = form_decode(address.substr(address.find('?') + 1));
    const std::string& redirect = query["redirect_uri"];
    const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
    const std::string callback = "GET /callback?state=" + query["state"] + "&code=right-after" + kHeaders;
    // The port and the callback are captured by value, because the thread outlives this call of
    // `open`.
    thread_ = std::thread([this, port, callback] {
      // Connected first, so that it is ahead of the callback in the listener's queue.
      const int held = PlayingBrowser::connect_to(port);
      if (!first_.empty()) send_bytes(held, first_.data(), first_.size());
      const int fd = PlayingBrowser::connect_to(port);
      send_bytes(fd, callback.data(), callback.size());
      // Read before the held connection is touched again: closing that one earlier would free the
      // listener, and the test would no longer show that the budget does.
      callback_answer_ = read_to_end(fd, std::chrono::steady_clock::now() + answer_by_);
      close_connection(fd);
      first_answer_ = read_to_end(held, std::chrono::steady_clock::now() + 10s);
      close_connection(held);
    });
    return {};
  }
  bool failed() override { return false; }

  // What each connection got; nullopt when it was not answered and closed
  // by its deadline.
  std::pair<std::optional<std::string>, std::optional<std::string>> answers() {
    if (thread_.joinable()) thread_.join();
    return {first_answer_, callback_answer_};
  }

 private:
  // Gives the bytes once the peer has closed, or nullopt when the deadline passes first, even if
  // some bytes had come by then.
  static std::optional<std::string> read_to_end(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string bytes;
    for (;;) {
      // Rounded up, so that the last part of a millisecond, say 0.4 ms, is waited for as 1 ms and
      // not taken as 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!testing::readable_within(fd, left)) return std::nullopt;
      char buffer[65536];
      const ssize_t n = receive_bytes(fd, buffer, sizeof buffer);
      if (n <= 0) return bytes;
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }

  std::string first_;
  std::chrono::milliseconds answer_by_;
  std::optional<std::string> first_answer_;
  std::optional<std::string> callback_answer_;
  std::thread thread_;
};

// A connection that sends nothing, or that is answered and then kept open,
// holds the wait no longer than the 2 s reading budget: the callback sent
// right behind it is answered within 3 s.
TEST(GoogleSignIn, AConnectionLeftOpenHoldsTheWaitOnlyForTheReadingBudget) {
  struct Row {
    std::string first;
    std::string_view answer;  // what the held connection gets before it is closed
  };
  const std::vector<Row> rows = {
      {"", ""},                                      // silent
      {"GET /favicon.ico" + kHeaders, kBadRequest},  // lingering after its answer
  };
  for (const auto& row : rows) {
    GoogleSettings settings;  // the real reading and writing budgets
    settings.client_id = "12-ab.apps.example";
    settings.callback_wait = 20s;
    // The 3 s lie between the 2 s reading budget and the 7 s that reading and writing come to
    // together. If the refusal were allowed the writing budget as well, the callback behind it
    // could come too late.
    HoldingBrowser browser(row.first, 3s);
    auto result = google_sign_in(settings, browser);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->code, "right-after");
    const auto [first, callback] = browser.answers();
    ASSERT_TRUE(callback) << "the callback behind \"" << row.first << "\" was not answered within 3 s";
    EXPECT_EQ(*callback, callback_page(true));
    // A connection that was never closed is nullopt, which does not equal the empty answer; the
    // silent one must therefore really have been closed.
    EXPECT_EQ(first, row.answer) << row.first;
  }
}

TEST(GoogleSignIn, TheCallbackEndsTheWaitWithTheWholePage) {
  struct Row {
    std::string request;
    std::string code;  // the result's code, or
    std::string message;  // its failure
  };
  // An empty code marks a row that must fail with its message. The 3,000 extra bytes of the first
  // row are never judged, yet must be drained: closing a TCP connection with unread input can
  // reset it and lose the page. Later rows have dot segments, plain or escaped, and a backslash
  // that still lead to "/callback", and U+3000, which ends the target as a space does. An "error"
  // pair wins over a code, even with an empty value.
  const std::vector<Row> rows = {
      {"GET /callback?state={state}&code=abc" + kHeaders + std::string(3000, 'h'), "abc", ""},
      {"GET /callback?state=old&code=x&state={state}&code=a%2Fb+c" + kHeaders, "a/b c", ""},
      {"GET /x/../callback?state={state}&code=dots" + kHeaders, "dots", ""},
      {"GET /x/y/%2e%2E/.%2E/./callback?state={state}&code=encoded-dots" + kHeaders, "encoded-dots", ""},
      {"GET \\callback?state={state}&code=backslash" + kHeaders, "backslash", ""},
      {"GET @localhost:8080/callback?state={state}&code=userinfo#frag" + kHeaders, "userinfo", ""},
      {"GET /callback?state={state}&code=wide\xE3\x80\x80HTTP/1.1\r\n\r\n", "wide", ""},
      {"GET /callback?state={state}&code=abc&error=access_denied" + kHeaders, "", "Google sign-in was cancelled or declined."},
      {"GET /callback?state={state}&error=" + kHeaders, "", "Google sign-in was cancelled or declined."},
      {"GET /callback?state={state}&code=" + kHeaders, "", "Google did not return an authorization code."},
      {"GET /callback?state={state}" + kHeaders, "", "Google did not return an authorization code."},
  };
  for (const auto& row : rows) {
    // A new browser and call for each row, since a request with the right state ends the wait
    // whether it succeeds or not.
    PlayingBrowser browser({{row.request}});
    auto result = google_sign_in(short_budgets(), browser);
    // Also joins the thread, which uses the query while it fills in the state; `query` is read
    // only after this.
    const auto& seen = browser.seen();
    ASSERT_EQ(seen.size(), 1u);
    // The page has to agree with the result: the success page goes with a code, the other one with
    // each failure.
    EXPECT_EQ(seen[0].response, callback_page(!row.code.empty())) << row.request;
    if (row.code.empty()) {
      ASSERT_FALSE(result) << row.request;
      EXPECT_EQ(result.error(), row.message);
      continue;
    }
    ASSERT_TRUE(result) << row.request << ": " << result.error();
    EXPECT_EQ(result->code, row.code);
    // The redirect address, client and challenge sent to Google match the result.
    auto& query = browser.query();
    EXPECT_EQ(result->redirect_uri, "http://127.0.0.1:" + std::to_string(browser.port()) + "/callback");
    EXPECT_EQ(query["redirect_uri"], result->redirect_uri);
    EXPECT_EQ(query["client_id"], "12-ab.apps.example");
    EXPECT_EQ(query["state"].size(), 43u);
    // 43 characters are what 32 bytes take in Base64 without "=" (256 bits at 6 each, rounded up),
    // and the shortest verifier that RFC 7636 allows.
    EXPECT_EQ(result->code_verifier.size(), 43u);
    // Google compares this challenge with the verifier when the code is exchanged, so the two must
    // belong together.
    EXPECT_EQ(query["code_challenge"], pkce_challenge(result->code_verifier));
    // Once the call has returned, the port is closed.
    EXPECT_LT(PlayingBrowser::connect_to(browser.port()), 0);
  }
}

TEST(GoogleSignIn, OnlyTheFirst8192BytesOfALineAreJudged) {
  // The 8,193rd byte is not UTF-8; had it been read, the line would be dropped.
  std::string line = "GET /callback?state={state}&code=first-8192&pad=";
  // The 7 characters of "{state}" become 43 when sent, so the text of 48 counts as 84 and 8,108
  // letters bring it to 8,192. No line end is sent: reaching the limit is enough to end the line.
  line += std::string(8192 - (line.size() - 7 + 43), 'a');
  PlayingBrowser browser({{line + "\xFF"}});
  auto result = google_sign_in(short_budgets(), browser);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->code, "first-8192");
}

TEST(GoogleSignIn, NoCallbackByTheDeadlineTimesOutAndClosesThePort) {
  auto settings = short_budgets();
  settings.callback_wait = 300ms;
  // Makes no visits, but still learns the port from the address, which the last check needs.
  PlayingBrowser browser({});
  auto result = google_sign_in(settings, browser);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Google sign-in timed out. Please try again.");
  EXPECT_LT(PlayingBrowser::connect_to(browser.port()), 0);
}

class FailingBrowser final : public Browser {
 public:
  explicit FailingBrowser(bool at_once) : at_once_(at_once) {}
  Status open(const std::string&) override {
    if (at_once_) return fail("no browser");
    return {};
  }
  // False for the first two polls and true from the third, so the failure is found inside the
  // waiting loop and not at `open`. With `at_once_` set, `open` fails and this is not reached.
  bool failed() override { return !at_once_ && ++polls_ > 2; }

 private:
  bool at_once_;
  int polls_ = 0;
};

TEST(GoogleSignIn, ABrowserThatCannotBeOpenedEndsTheCall) {
  for (bool at_once : {true, false}) {
    FailingBrowser browser(at_once);
    auto result = google_sign_in(short_budgets(), browser);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Unable to open your browser for Google sign-in.");
  }

  // Without xdg-open on the PATH the system browser cannot be opened.
  testing::TempDir empty;
  const char* old = std::getenv("PATH");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string kept = old ? old : "";
  setenv("PATH", empty.path().c_str(), 1);
  auto browser = system_browser();
  auto result = google_sign_in(short_budgets(), *browser);
  // Put back before the checks, since a failed ASSERT leaves the test at once and later tests
  // would run with the empty directory as their PATH.
  setenv("PATH", kept.c_str(), 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Unable to open your browser for Google sign-in.");
}

}  // namespace
}  // namespace orvex::google
