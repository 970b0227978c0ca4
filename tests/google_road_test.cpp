// The whole Google road in process and once through a test build of the
// console bridge: the real `xdg-open` starts a fake browser (a shell script
// that follows Google's address straight back to the loopback callback
// with curl), and a fake account service answers over HTTPS on 127.0.0.1.
// Each test runs with a private HOME and XDG folders and no display, so
// xdg-open takes the browser from BROWSER.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include "auth/account_store.h"
#include "auth/google_identity.h"
#include "auth/sign_in.h"
#include "db_fixtures.h"
#include "eventually.h"
#include "google/callback_page.h"
#include "google/form_encoding.h"
#include "google/google_sign_in.h"
#include "https_feed.h"
#include "program_runner.h"
#include "workspace_fixture.h"

namespace orvex::auth {
namespace {

namespace c = contract;
using nlohmann::json;
using testing::FeedAnswer;
using testing::FeedRequest;

// The tests that set a password through Google use this one, so a later c::Login with the same
// constant shows that the new password is really in force.
constexpr const char* kMasterPassword = "a long master password";

// Plays the person's browser: notes the address and its own descriptors,
// then goes straight back to the redirect address with the state and the
// code "road-code", as Google would after the person chose an account.
constexpr const char* kBrowserScript = R"(#!/bin/sh
printf '%s' "$1" > "$ROAD_DIR/address"
find /proc/$$/fd/ -mindepth 1 -fprintf "$ROAD_DIR/descriptors" '%f -> %l\n'

query=${1#*\?}
value() { printf '%s' "$query" | tr '&' '\n' | sed -n "s/^$1=//p" | head -n 1; }
redirect=$(value redirect_uri | sed 's/%3A/:/g; s/%2F/\//g')
curl -s --noproxy '*' -o "$ROAD_DIR/page.part" "$redirect?state=$(value state)&code=road-code"
mv "$ROAD_DIR/page.part" "$ROAD_DIR/page"
)";

// Sets and clears environment variables for the life of the object.
class ScopedEnvironment {
 public:
  // Only the first call for a name saves the old value. The fixture sets BROWSER in SetUp and a
  // test may set it again; the destructor still puts back what was there before the object, not
  // the fixture's script. An empty optional removes the variable.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      // The text is copied at once, because the pointer from getenv may no longer hold the old
      // value after the setenv or unsetenv below.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  ~ScopedEnvironment() {
    // A variable that did not exist before is removed again rather than set to an empty string,
    // since programs can tell the two apart.
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  // The value of each touched variable before its first change; an empty optional means it was not
  // set.
  std::map<std::string, std::optional<std::string>> saved_;
};

// A file that cannot be opened reads as an empty string, so a caller's comparison fails instead of
// the read throwing.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The browser's open descriptors, one "number -> target" a line, each
// line with a line feed before it.
std::string browser_descriptors(const std::filesystem::path& dir) { return "\n" + read_file(dir / "descriptors"); }

// Standard streams on the null device, and nothing of ours beside them.
void expect_nothing_inherited(const std::filesystem::path& dir) {
  // The line feed put before the text lets each search below match a whole line, the first one
  // included: "\n0 -> /dev/null\n" is not found in a line "10 -> /dev/null".
  const std::string descriptors = browser_descriptors(dir);
  for (const char* fd : {"\n0 -> /dev/null\n", "\n1 -> /dev/null\n", "\n2 -> /dev/null\n"})
    EXPECT_NE(descriptors.find(fd), std::string::npos) << descriptors;
  // Linux names such descriptors "socket:[number]" and "pipe:[number]", so the bare prefix finds
  // any of them. Other lines are allowed, as the shell may keep its own script open.
  EXPECT_EQ(descriptors.find("socket:"), std::string::npos) << descriptors;
  EXPECT_EQ(descriptors.find("pipe:"), std::string::npos) << descriptors;
}

// A test sets the service's replies with answer(), sends a request through auth() on the
// connection conn_, then looks at three places: the result, the workspace (dump and count) and the
// bodies the service received (posted). The fake browser leaves its notes in dir_.
class GoogleRoadTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only leaves that function. This wrapper ends the derived
    // one too, before it uses a folder that may not exist.
    ASSERT_NO_FATAL_FAILURE(WorkspaceTest::SetUp());
    const auto script = dir_ / "browser.sh";
    std::ofstream(script) << kBrowserScript;
    // The stream of the line above is a temporary that closes at the end of its statement, so the
    // script is complete here. A new file has no execute permission, and without it the script
    // could not be started as the browser.
    chmod(script.c_str(), 0755);
    for (const char* folder : {"home", "config", "data", "xdg"}) std::filesystem::create_directories(dir_ / folder);
    // The script reads ROAD_DIR to know where to write its files "address", "descriptors" and
    // "page".
    env_.set("ROAD_DIR", dir_.path().string());
    env_.set("BROWSER", script.string());
    env_.set("HOME", (dir_ / "home").string());
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    // Both system-wide search paths lead to the same empty folder, so browser choices installed on
    // the machine do not reach the test.
    env_.set("XDG_CONFIG_DIRS", (dir_ / "xdg").string());
    env_.set("XDG_DATA_DIRS", (dir_ / "xdg").string());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS"})
      env_.set(name, std::nullopt);
  }

  google::GoogleSettings settings() const {
    google::GoogleSettings settings;
    // The spaces around the identifier are deliberate: the first test expects it without them both
    // in Google's address and in the exchange sent to the service.
    settings.client_id = " road-client.apps.example ";
    settings.service_origin = service_.base();
    settings.trust_file = service_.trust_file();
    return settings;
  }

  // Runs one request in this process with freshly built settings. The session is the token a
  // sign-in returned, or nothing for a caller who is not signed in.
  RequestResult auth(c::Action action, std::optional<std::string> session = std::nullopt) {
    return handle_auth(conn_, std::move(action), std::move(session), settings());
  }

  // Sets the reply for an operation until the next call for the same one replaces it:
  // "auth/google/exchange" is served at /api/orvex/auth/google/exchange. The lock is needed
  // because the service looks replies up on its own thread.
  void answer(const std::string& operation, int status, const std::string& body) {
    std::lock_guard lock(mutex_);
    answers_["/api/orvex/" + operation] = FeedAnswer{status, body};
  }

  // The bodies the service received for an operation, in order.
  std::vector<json> posted(const std::string& operation) const {
    // The requests come as a copy, so the service may go on recording meanwhile. A body that is
    // not JSON makes the parse throw, which fails the test.
    std::vector<json> bodies;
    for (const auto& request : service_.requests())
      if (request.path == "/api/orvex/" + operation) bodies.push_back(json::parse(request.body));
    return bodies;
  }

  // A Google-linked owner "ana" with a session; answers its token.
  std::string google_owner() {
    // This links the identity directly, without browser or service, so it adds nothing to
    // posted(). Calling it again signs the same owner in once more and gives a second token, which
    // the tests use to have several sessions.
    auto owner = complete_google_identity(conn_, {"sub-ana", "ana@example.com", "Ana", std::nullopt}, std::nullopt);
    EXPECT_TRUE(owner) << (owner ? "" : owner.error());
    return owner ? (*owner)["token"].get<std::string>() : std::string();
  }

  ScopedEnvironment env_;
  // Guards answers_, which the test's thread writes and the service's thread reads.
  mutable std::mutex mutex_;
  std::map<std::string, FeedAnswer> answers_;
  // Declared last so that it is destroyed first: its destructor joins the serving thread, whose
  // handler uses mutex_ and answers_, while both still exist.
  testing::HttpsFeed service_{[this](const FeedRequest& request) {
    std::lock_guard lock(mutex_);
    const auto it = answers_.find(request.path);
    // A path without a prepared reply gets a 404, so a call the test did not expect shows up as an
    // error.
    return it == answers_.end() ? FeedAnswer{404, R"({"error":"no such operation"})"} : it->second;
  }};
};

TEST_F(GoogleRoadTest, TheFirstGoogleSignInOfAnEmptyWorkspaceCreatesTheOwner) {
  answer("auth/google/exchange", 200,
         R"({"user":{"id":"sub-ana","email":"Ana@Example.com","name":"Ana",)"
         R"("picture":"https://lh3.googleusercontent.com/a/p","googleConnected":true}})");
  auto result = auth(c::Google{});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["user"]["role"], "owner");
  EXPECT_EQ((*result)["user"]["email"], "ana@example.com");
  EXPECT_EQ((*result)["user"]["picture"], "https://lh3.googleusercontent.com/a/p");
  EXPECT_EQ((*result)["token"].get<std::string>().size(), 43u);

  // What went to Google and to the service belongs together.
  const std::string address = read_file(dir_ / "address");
  auto query = google::form_decode(address.substr(address.find('?') + 1));
  const auto exchanges = posted("auth/google/exchange");
  ASSERT_EQ(exchanges.size(), 1u);
  const json& exchange = exchanges[0];
  // The four fields are clientId, code, redirectUri and codeVerifier. The exact count makes an
  // additional one fail, such as the resetEmail that belongs to a password reset only.
  EXPECT_EQ(exchange.size(), 4u);
  EXPECT_EQ(exchange["clientId"], "road-client.apps.example");
  EXPECT_EQ(query["client_id"], "road-client.apps.example");
  EXPECT_EQ(exchange["code"], "road-code");
  EXPECT_EQ(exchange["redirectUri"], query["redirect_uri"]);
  // The port is left open in the pattern because only the host and the path are fixed.
  EXPECT_TRUE(std::regex_match(query["redirect_uri"], std::regex(R"(http://127\.0\.0\.1:\d+/callback)")));
  // The browser's address carries only the challenge and the service gets the verifier. They must
  // be a pair, or the code could not be redeemed under PKCE.
  EXPECT_EQ(query["code_challenge"], google::pkce_challenge(exchange["codeVerifier"].get<std::string>()));

  // The browser got the whole success page, and nothing of ours but the
  // null device. The sign-in ends once the page is sent; the browser may
  // still be writing it down.
  const std::string page = google::callback_page(true);
  // The script downloads to "page.part" and renames it when curl is done, so once "page" exists it
  // is complete and can be compared without another wait.
  EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir_ / "page"); },
                                         std::chrono::seconds(30)));
  // curl saves the body alone, while callback_page gives the whole HTTP response; adding 4 skips
  // the "\r\n\r\n" that ends its headers.
  EXPECT_EQ(read_file(dir_ / "page"), page.substr(page.find("\r\n\r\n") + 4));
  expect_nothing_inherited(dir_.path());
}

TEST_F(GoogleRoadTest, AServiceTicketLeadsThroughTheMasterPasswordToASession) {
  // Two sessions are opened beforehand so that the test can show that setting the master password
  // ends both.
  const std::string first = google_owner();
  const std::string second = google_owner();
  const std::string before = testing::dump(conn_);

  answer("auth/google/exchange", 200,
         R"({"setupTicket":"svc-ticket","email":"ana@example.com","user":{"id":"sub-ana"},"extra":1})");
  auto ticket = auth(c::Google{});
  ASSERT_TRUE(ticket) << ticket.error();
  // Only the address and the ticket are passed on; the service's "user" and "extra" fields must
  // not appear.
  EXPECT_EQ(*ticket, json({{"email", "ana@example.com"}, {"setupTicket", "svc-ticket"}}));
  EXPECT_EQ(testing::dump(conn_), before);  // a ticket writes nothing

  answer("auth/google/master-password", 200,
         R"({"success":true,"user":{"id":"sub-ana","email":"ana@example.com","name":"Ana","googleConnected":true}})");
  auto signed_in = auth(c::SetMasterPassword{" Ana@Example.com", kMasterPassword, "svc-ticket"});
  ASSERT_TRUE(signed_in) << signed_in.error();
  // The service receives the address exactly as typed, with its leading space and capitals,
  // although the local account is still found by it.
  EXPECT_EQ(posted("auth/google/master-password"),
            std::vector<json>{json({{"email", " Ana@Example.com"}, {"password", kMasterPassword},
                                    {"setupTicket", "svc-ticket"}})});
  const std::string token = (*signed_in)["token"];
  EXPECT_TRUE(auth(c::Me{}, token));
  for (const auto& old : {first, second}) EXPECT_EQ(auth(c::Me{}, old).error(), "AUTH_REQUIRED");
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);
  // The service has no reply prepared for a login, so this can succeed only with what the
  // workspace itself stored.
  EXPECT_TRUE(auth(c::Login{"ana@example.com", kMasterPassword}));

  // A refusal of the service is the answer, and changes nothing.
  answer("auth/google/master-password", 403, R"({"error":"This setup link has expired."})");
  // Taken after the login above, so that the comparison covers the refused request alone.
  const std::string settled = testing::dump(conn_);
  EXPECT_EQ(auth(c::SetMasterPassword{"ana@example.com", kMasterPassword, "svc-ticket"}).error(),
            "This setup link has expired.");
  EXPECT_EQ(testing::dump(conn_), settled);
}

// The exchange reply here lacks "googleConnected", which is what sets it apart from a finished
// sign-in. No reply is prepared for the master-password operation, so the second step has to
// succeed without the service.
TEST_F(GoogleRoadTest, ALegacyIdentityIsAskedForALocalMasterPassword) {
  google_owner();
  answer("auth/google/exchange", 200, R"({"user":{"id":"sub-ana","email":"ana@example.com","name":"Ana"}})");
  auto ticket = auth(c::Google{});
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ((*ticket)["email"], "ana@example.com");
  EXPECT_TRUE((*ticket)["setupTicket"].get<std::string>().starts_with("orvex-local."));

  auto signed_in = auth(c::SetMasterPassword{"ana@example.com", kMasterPassword, (*ticket)["setupTicket"]});
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(count("SELECT count(*) FROM device_passwords WHERE email='ana@example.com'"), 1);
}

// The Google identity has the same address as the password account. A matching address alone must
// not let it take over the workspace.
TEST_F(GoogleRoadTest, AWorkspaceOwnedByAPasswordAccountRefusesAndKeepsItsData) {
  c::Register owner;
  owner.name = "Olga";
  owner.email = "olga@example.com";
  owner.password = "olga's long password";
  ASSERT_TRUE(auth(owner));
  const std::string before = testing::dump(conn_);
  answer("auth/google/exchange", 200,
         R"({"user":{"id":"sub-ana","email":"olga@example.com","name":"Ana","googleConnected":true}})");
  EXPECT_EQ(auth(c::Google{}).error(), "Use the original sign-in method for this installation.");
  EXPECT_EQ(testing::dump(conn_), before);

  // The error text in the service's body reaches the caller unchanged, even with a status of 500.
  answer("auth/google/exchange", 500, R"({"error":"The code was already used."})");
  EXPECT_EQ(auth(c::Google{}).error(), "The code was already used.");
  EXPECT_EQ(testing::dump(conn_), before);
}

TEST_F(GoogleRoadTest, AGoogleLinkedAccountResetsItsPasswordThroughGoogle) {
  // One reply of the service to the exchange and what the reset must make of it. device_recorded
  // marks the case without a service ticket, where the new password is noted in device_passwords
  // instead.
  struct Row {
    const char* exchange;
    const char* outcome;  // empty: the password changes
    bool device_recorded = false;
  };
  // The first two rows succeed, one with a service ticket and one with the matching identity
  // alone. The others have a different Google id, a different address with or without a ticket,
  // "googleConnected" given as false, and no address at all.
  const Row rows[] = {
      {R"({"setupTicket":"reset-ticket","email":"ANA@example.com"})", ""},
      {R"({"user":{"id":"sub-ana","email":"ana@example.com"}})", "", true},
      {R"({"user":{"id":"sub-other","email":"ana@example.com"}})", "Use the original Google account."},
      {R"({"user":{"id":"sub-bob","email":"bob@example.com"}})", "Use the original Google account."},
      {R"({"setupTicket":"reset-ticket","email":"bob@example.com"})", "Use the original Google account."},
      {R"({"user":{"id":"sub-ana","email":"ana@example.com","googleConnected":false}})",
       "The portal needs its password reset update."},
      {R"({"user":{"id":"sub-ana"}})", "Incomplete portal sign-in response."},
  };
  answer("auth/google/master-password", 200, R"({"success":true})");
  for (const Row& row : rows) {
    conn_.set_transaction_check({});  // each row is a request of its own
    ASSERT_TRUE(conn_.execute_batch("DELETE FROM sessions; DELETE FROM users;"));
    // The table must exist before it can be emptied below and counted later, also in rows where no
    // password is recorded in it.
    ASSERT_TRUE(ensure_password_tables(conn_));
    ASSERT_TRUE(conn_.execute_batch("DELETE FROM device_passwords;"));
    // The reset is made with the first session, which must survive it; the other one must end.
    const std::string token = google_owner();
    const std::string other = google_owner();
    const std::string before = testing::dump(conn_);
    // The service keeps its requests across all rows, so each row compares against the counts from
    // before its own reset.
    const size_t exchanges = posted("auth/google/exchange").size();
    const size_t confirmations = posted("auth/google/master-password").size();
    answer("auth/google/exchange", 200, row.exchange);

    // The request leaves the address empty: the account comes from the session, as the resetEmail
    // check below shows.
    auto reset = auth(c::ResetPassword{"", kMasterPassword}, token);
    ASSERT_EQ(posted("auth/google/exchange").size(), exchanges + 1) << row.exchange;
    EXPECT_EQ(posted("auth/google/exchange").back()["resetEmail"], "ana@example.com");
    // Looks at the first character of the text, which is the terminating zero for an empty
    // outcome, so this branch is for the refusals.
    if (*row.outcome) {
      ASSERT_FALSE(reset) << row.exchange;
      EXPECT_EQ(reset.error(), row.outcome) << row.exchange;
      EXPECT_EQ(testing::dump(conn_), before) << row.exchange;
      // A refused identity must not get as far as sending the new password to the service.
      EXPECT_EQ(posted("auth/google/master-password").size(), confirmations) << row.exchange;
      continue;
    }
    ASSERT_TRUE(reset) << row.exchange << ": " << reset.error();
    EXPECT_EQ(*reset, json({{"success", true}}));
    EXPECT_TRUE(auth(c::Me{}, token));
    EXPECT_EQ(auth(c::Me{}, other).error(), "AUTH_REQUIRED");
    EXPECT_TRUE(auth(c::Login{"ana@example.com", kMasterPassword}));
    EXPECT_EQ(count("SELECT count(*) FROM device_passwords WHERE email='ana@example.com'"), row.device_recorded ? 1 : 0);
    if (!row.device_recorded) {
      EXPECT_EQ(posted("auth/google/master-password").back(),
                json({{"email", "ana@example.com"}, {"password", kMasterPassword}, {"setupTicket", "reset-ticket"}}));
    }
  }
}

TEST_F(GoogleRoadTest, ABrowserThatCannotStartEndsTheSignInAtOnce) {
  // This program does nothing but exit with a failure, so xdg-open has no browser that starts.
  // Without a quick end the sign-in would wait for a callback that nobody sends.
  env_.set("BROWSER", "/bin/false");
  EXPECT_EQ(auth(c::Google{}).error(), "Unable to open your browser for Google sign-in.");
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(count("SELECT count(*) FROM users"), 0);
}

TEST_F(GoogleRoadTest, TheConsoleBridgeSignsInThroughGoogle) {
  answer("auth/google/exchange", 200,
         R"({"user":{"id":"sub-ana","email":"ana@example.com","name":"Ana","googleConnected":true}})");
  // The bridge is a separate process and cannot see the fixture's settings(), so the same service
  // is described to it through the environment.
  const std::vector<std::string> environment = {"ORVEX_TEST_GOOGLE_ORIGIN=" + service_.base(),
                                                "ORVEX_TEST_GOOGLE_TRUST=" + service_.trust_file(),
                                                "ORVEX_TEST_GOOGLE_CLIENT_ID=road-client.apps.example"};
  auto run = testing::run_program("stockpipe_google_test", R"({"command":"auth","auth":{"action":"config"}})",
                                  environment);
  EXPECT_EQ(run.out, "{\"data\":{\"google_configured\":true}}\n");

  run = testing::run_program("stockpipe_google_test", R"({"command":"auth","auth":{"action":"google"}})", environment);
  ASSERT_EQ(run.status, 0);
  const json answer = json::parse(run.out);
  ASSERT_TRUE(answer.contains("data")) << run.out;
  EXPECT_EQ(answer["data"]["user"]["role"], "owner");
  EXPECT_EQ(answer["data"]["user"]["email"], "ana@example.com");
  // The browser inherited nothing of the bridge: not its answer pipe above all.
  expect_nothing_inherited(dir_.path());

  // Without the settings the bridge offers no Google sign-in and opens nothing.
  run = testing::run_program("stockpipe_google_test", R"({"command":"auth","auth":{"action":"google"}})");
  EXPECT_EQ(run.out, "{\"error\":\"Google sign-in is not available yet.\"}\n");
  // The one exchange is from the run with the settings; the last run added none.
  EXPECT_EQ(posted("auth/google/exchange").size(), 1u);
}

}  // namespace
}  // namespace orvex::auth
