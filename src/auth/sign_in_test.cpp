/*
 * Drives handle_auth the way a client would and then reads the tables to check what each call left
 * behind. Every test starts from the fixture's workspace connection, registers the accounts it
 * needs and passes the returned tokens back as sessions. Time is never waited for: tests move
 * expires_at or reset_at with SQL instead. Registration order matters, since the first account
 * becomes the owner and later ones are members. Exact error texts are compared, so rewording a
 * message in the auth code means changing it here too.
 */
#include "auth/sign_in.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/passwords.h"
#include "auth/secrets.h"
#include "auth/sessions.h"
#include "workspace_fixture.h"

namespace orvex::auth {
namespace {

namespace c = contract;
using nlohmann::json;

// Long enough for the 12-character minimum, so tests that use it fail only for the reason they are
// about.
constexpr const char* kPassword = "correct horse battery";
// The 15 minutes are the 900 seconds checked against reset_at in the throttle test.
constexpr const char* kTooMany = "Too many attempts. Try again in 15 minutes.";
constexpr const char* kWrong = "Email or password is incorrect.";

// Builds a registration that is accepted as it stands. Tests spoil or blank single fields of it,
// so a refusal can be traced to the changed field.
c::Register registration(std::string name, std::string email, std::string password = kPassword) {
  c::Register r;
  r.name = std::move(name);
  r.email = std::move(email);
  r.password = std::move(password);
  r.country = "LK";
  r.business_type = "retail";
  return r;
}

class SignInTest : public orvex::testing::WorkspaceTest {
 protected:
  // A build without Google settings, whatever this build holds.
  RequestResult auth(c::Action action, std::optional<std::string> session = std::nullopt) {
    return handle_auth(conn_, std::move(action), std::move(session), google_);
  }

  // Left empty by default, which means Google is not configured. GoogleTest builds a new fixture
  // object for each test, so a test may fill this in without affecting the next.
  google::GoogleSettings google_;

  // Registers and answers the new session's token.
  std::string register_account(const std::string& name, const std::string& email) {
    // EXPECT is used because ASSERT needs a function returning void. On failure the empty string
    // goes back, and as a session it is refused with AUTH_REQUIRED.
    auto result = auth(registration(name, email));
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? (*result)["token"].get<std::string>() : std::string();
  }

  RequestResult login(const std::string& email, const std::string& password) { return auth(c::Login{email, password}); }

  // An account waiting for approval, as only a database written elsewhere
  // holds one: inserted after this connection's approving open.
  int64_t insert_waiting_account(const std::string& email) {
    // Uses the shared test password, so login gets past the password check and reaches the
    // approval step. Callers register an owner first, who can then approve this account.
    auto hash = hash_password(kPassword);
    EXPECT_TRUE(
        conn_.execute("INSERT INTO users(name,email,password_hash,role,approved,created_at) "
                      "VALUES('Wen Waiting',?,?,'member',0,0)",
                      email, *hash));
    // The rowid of the row just inserted is the user id that Approve expects.
    return conn_.last_insert_rowid();
  }
};

// Covers trimming, lower-casing and defaults in one registration. Business, country and business
// type are sent blank, and the answer must carry the default values, while name, email, phone and
// address come back without their outer spaces.
TEST_F(SignInTest, FirstRegistrationOwnsTheWorkspaceAndLaterOnesAreMembers) {
  c::Register first = registration("  Ana Owner ", "  Ana@Example.COM ");
  first.business = "   ";
  first.country = "";
  first.business_type = " ";
  first.phone = " 0771234567 ";
  first.address = " 1 Main St ";
  auto owner = auth(first);
  ASSERT_TRUE(owner) << owner.error();
  const std::string token = (*owner)["token"];
  // 32 bytes are 256 bits, which at six bits per character take 43 characters of unpadded
  // base64url. The alphabet checked next is that encoding's.
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // Refers into the owner result, which therefore has to stay alive until the comparison at the
  // end of the test.
  const json& user = (*owner)["user"];
  EXPECT_EQ(user["role"], "owner");
  EXPECT_EQ(user["name"], "Ana Owner");
  EXPECT_EQ(user["email"], "ana@example.com");
  EXPECT_EQ(user["business"], "Quarno Warehouse");
  EXPECT_EQ(user["country"], "LK");
  EXPECT_EQ(user["business_type"], "retail");
  EXPECT_EQ(user["phone"], "0771234567");
  EXPECT_EQ(user["address"], "1 Main St");
  EXPECT_EQ(user["google_connected"], false);
  EXPECT_TRUE(user["picture"].is_null());

  // Only the token's hash is stored, and the password only as Argon2.
  EXPECT_EQ(*conn_.query_value<std::string>("SELECT token_hash FROM sessions"), hash_token(token));
  EXPECT_EQ(*conn_.query_value<int64_t>("SELECT expires_at FROM sessions"), kNeverExpires);
  EXPECT_TRUE(conn_.query_value<std::string>("SELECT password_hash FROM users")->starts_with("$argon2id$"));

  // The second registration gets the other role and a token of its own.
  auto member = auth(registration("Ben", "ben@example.com"));
  ASSERT_TRUE(member) << member.error();
  EXPECT_EQ((*member)["user"]["role"], "member");
  EXPECT_EQ((*member)["token"].get<std::string>().size(), 43u);
  EXPECT_NE((*member)["token"], token);

  auto me = auth(c::Me{}, token);
  ASSERT_TRUE(me) << me.error();
  // Registration and `me` must describe the user identically, field by field.
  EXPECT_EQ((*me)["user"], user);
}

TEST_F(SignInTest, RegistrationRulesAndTheirMessages) {
  register_account("Ana", "ana@example.com");
  const std::string bad_email = "Enter a valid email address.";
  const std::string bad_details = "Check your name, country and phone number.";
  const std::string bad_password = "Use a password of at least 12 characters and at most 1,024 bytes.";
  struct Case {
    const char* what;
    c::Register request;
    std::string message;
  };
  // Starts each case from a valid registration for Ben and applies one change, so a refusal can
  // only come from that field. The numeric cases sit one past each limit, such as 151 bytes where
  // 150 are allowed.
  auto with = [](auto change) {
    c::Register r = registration("Ben", "ben@example.com");
    change(r);
    return r;
  };
  const Case cases[] = {
      {"address taken, other case", with([](c::Register& r) { r.email = " ANA@example.com"; }),
       "Unable to register this email. Try signing in."},
      {"no dot after @", with([](c::Register& r) { r.email = "ben@example"; }), bad_email},
      {"nothing before @", with([](c::Register& r) { r.email = "@example.com"; }), bad_email},
      {"two @", with([](c::Register& r) { r.email = "ben@x@example.com"; }), bad_email},
      {"space inside", with([](c::Register& r) { r.email = "ben b@example.com"; }), bad_email},
      {"blank name", with([](c::Register& r) { r.name = " \t "; }), bad_details},
      {"name of 151 bytes", with([](c::Register& r) { r.name = std::string(151, 'n'); }), bad_details},
      {"country of 101 bytes", with([](c::Register& r) { r.country = std::string(101, 'c'); }), bad_details},
      {"phone of 41 bytes", with([](c::Register& r) { r.phone = std::string(41, '1'); }), bad_details},
      {"password of 11 characters", with([](c::Register& r) { r.password = "elevenchars"; }), bad_password},
      {"password of 1,025 bytes", with([](c::Register& r) { r.password = std::string(1025, 'p'); }), bad_password},
  };
  // Inside this loop `c` is the case and hides the namespace alias of the same name.
  for (const auto& c : cases) {
    auto result = auth(c.request);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
  }
  // Nothing of a refused registration stays behind.
  EXPECT_EQ(count("SELECT count(*) FROM users"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);

  // The limits themselves are accepted, and a password counts characters.
  auto edge = with([](c::Register& r) {
    r.name = std::string(150, 'n');
    r.phone = std::string(40, '1');
    r.country = std::string(100, 'c');
    // Twelve characters, the fewest allowed, though each takes three bytes in UTF-8 and the whole
    // password 36.
    r.password = "€€€€€€€€€€€€";
  });
  auto accepted = auth(edge);
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_TRUE(login("ben@example.com", "€€€€€€€€€€€€"));
}

// Five wrong guesses are each answered as an ordinary failure; the sixth call is refused even with
// the right password.
TEST_F(SignInTest, FiveWrongPasswordsLockTheAddressForTheWindow) {
  register_account("Ana", "ana@example.com");
  // Taken before the first attempt, and after_first just after it. The window's end must lie
  // between these two times plus 900 seconds, which stays true however slow the password hashing
  // is.
  const int64_t first_attempt = unix_now();
  int64_t after_first = 0;
  for (int i = 0; i < 5; ++i) {
    // Letter case and spaces do not make another address for the throttle.
    auto result = login(i % 2 ? " ANA@example.com" : "ana@example.com", "wrong password!");
    if (i == 0) after_first = unix_now();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kWrong);
  }
  // The alternating spellings all landed in one row, which also lets the next query read reset_at
  // without a WHERE clause.
  EXPECT_EQ(count("SELECT attempts FROM login_attempts WHERE email='ana@example.com'"), 5);
  const int64_t window_end = count("SELECT reset_at FROM login_attempts");
  // The window is fixed by the first attempt; later ones leave it alone.
  EXPECT_GE(window_end, first_attempt + 900);
  EXPECT_LE(window_end, after_first + 900);

  auto locked = login("ana@example.com", kPassword);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), kTooMany);
  EXPECT_EQ(count("SELECT attempts FROM login_attempts"), 5);  // a refusal is not counted

  // Shortly before the end the lock still holds; at the end it is gone.
  ASSERT_TRUE(conn_.execute("UPDATE login_attempts SET reset_at=?", unix_now() + 60));
  EXPECT_EQ(login("ana@example.com", kPassword).error(), kTooMany);
  // An end equal to the current time already counts as past, so the lock can be tested without
  // waiting.
  ASSERT_TRUE(conn_.execute("UPDATE login_attempts SET reset_at=?", unix_now()));
  auto signed_in = login("ana@example.com", kPassword);
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ((*signed_in)["token"].get<std::string>().size(), 43u);
  // A successful login removes the row entirely rather than setting it to zero.
  EXPECT_EQ(count("SELECT count(*) FROM login_attempts"), 0);
}

// Follows the counter through both outcomes: three failures leave 3, a success deletes the row,
// and the next failure starts again at 1.
TEST_F(SignInTest, AttemptIsCountedBeforeThePasswordIsCheckedAndSuccessClearsIt) {
  register_account("Ana", "ana@example.com");
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(login("ana@example.com", "wrong password!"));
  EXPECT_EQ(count("SELECT attempts FROM login_attempts"), 3);
  ASSERT_TRUE(login("ana@example.com", kPassword));
  EXPECT_EQ(count("SELECT count(*) FROM login_attempts"), 0);
  ASSERT_FALSE(login("ana@example.com", "wrong password!"));
  EXPECT_EQ(count("SELECT attempts FROM login_attempts"), 1);

  // A fifth attempt in the window with the right password still signs in.
  ASSERT_TRUE(conn_.execute("UPDATE login_attempts SET attempts=4"));
  // With 4 stored, this call is the fifth and still allowed. Refusal begins when 5 are already
  // stored.
  EXPECT_TRUE(login("ana@example.com", kPassword));
}

// If any of these cases had its own message, a caller could learn which addresses have accounts or
// which of them have no password.
TEST_F(SignInTest, LoginsThatCannotSucceedAllAnswerTheSameText) {
  register_account("Ana", "ana@example.com");
  // An account made through Google has no password to check.
  ASSERT_TRUE(
      conn_.execute("INSERT INTO users(name,email,google_sub,role,created_at) "
                    "VALUES('Gia','gia@example.com','sub-gia','member',0)"));
  // The third case differs from the real password only in its capital C, so password comparison
  // must respect case, unlike addresses.
  const std::pair<std::string, std::string> cases[] = {
      {"nobody@example.com", kPassword},
      {"gia@example.com", kPassword},
      {"ana@example.com", "Correct horse battery"},
      {"not an address", kPassword},
      {"ana@example.com", std::string(1025, 'p')},
  };
  for (const auto& [email, password] : cases) {
    auto result = login(email, password);
    ASSERT_FALSE(result) << email;
    EXPECT_EQ(result.error(), kWrong) << email;
  }
  // Unknown addresses are throttled like known ones; refusals before the
  // address is known are not counted at all.
  EXPECT_EQ(count("SELECT attempts FROM login_attempts WHERE email='nobody@example.com'"), 1);
  // One row each for nobody, gia and ana. The malformed address left none.
  EXPECT_EQ(count("SELECT count(*) FROM login_attempts"), 3);
}

TEST_F(SignInTest, MeLogoutAndConfig) {
  // Google sign-in is offered only when the build carries both settings.
  struct Case {
    const char* client_id;
    const char* origin;
    bool configured;
  };
  // Both settings must hold something other than spaces: a client id of two spaces counts as
  // missing, while spaces around a real value are accepted.
  for (const Case& row : {Case{"", "", false}, Case{"123-abc.apps.example", "", false},
                        Case{"", "https://accounts.example", false}, Case{"  ", "https://accounts.example", false},
                        Case{" 123-abc.apps.example ", "https://accounts.example", true}}) {
    google_.client_id = row.client_id;
    google_.service_origin = row.origin;
    // The made-up session "abc" shows that Config answers without checking a session at all.
    for (const auto& session : {std::optional<std::string>{}, std::optional<std::string>{"abc"}}) {
      auto config = auth(c::Config{}, session);
      ASSERT_TRUE(config);
      EXPECT_EQ(*config, json({{"google_configured", row.configured}})) << row.client_id << " / " << row.origin;
    }
  }
  // Clears the last row's values so the rest of the test runs without Google settings again.
  google_ = {};
  EXPECT_EQ(auth(c::Me{}).error(), "AUTH_REQUIRED");
  // An empty token is refused just like a missing one.
  EXPECT_EQ(auth(c::Me{}, "").error(), "AUTH_REQUIRED");

  const std::string token = register_account("Ana", "ana@example.com");
  std::string altered = token;
  // Picks a replacement that is certain to differ, even when the token already begins with 'A'.
  altered[0] = altered[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(auth(c::Me{}, altered).error(), "AUTH_REQUIRED");

  // `me` makes the session it was called with permanent again.
  ASSERT_TRUE(conn_.execute("UPDATE sessions SET expires_at=?", unix_now() + 100));
  auto me = auth(c::Me{}, token);
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ((*me)["user"]["email"], "ana@example.com");
  EXPECT_EQ(count("SELECT expires_at FROM sessions"), kNeverExpires);

  // An expired session no longer resolves.
  ASSERT_TRUE(conn_.execute("UPDATE sessions SET expires_at=?", unix_now()));
  EXPECT_EQ(auth(c::Me{}, token).error(), "AUTH_REQUIRED");
  // Makes the session live again, so that the logout below has a real session to end.
  ASSERT_TRUE(conn_.execute("UPDATE sessions SET expires_at=?", kNeverExpires));

  // The second round finds the session already gone and must still answer null, which lets a
  // client repeat a logout without an error.
  for (int i = 0; i < 2; ++i) {
    auto out = auth(c::Logout{}, token);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->is_null());
  }
  EXPECT_TRUE(auth(c::Logout{})->is_null());
  EXPECT_EQ(auth(c::Me{}, token).error(), "AUTH_REQUIRED");
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
}

// Walks one account from its waiting sign-in through polling, the owner's approval and the
// exchange for a full session. It also checks who may list and approve.
TEST_F(SignInTest, WaitingAccountFollowsTheApprovalPaths) {
  const std::string owner = register_account("Ana", "ana@example.com");
  const std::string member = register_account("Ben", "ben@example.com");
  const int64_t waiting_id = insert_waiting_account("wen@example.com");

  // Brackets the sign-in so the ticket's lifetime of 43,200 seconds, which is 12 hours, can be
  // checked without knowing the exact second it was created.
  const int64_t before = unix_now();
  auto pending_sign_in = login("wen@example.com", kPassword);
  const int64_t after = unix_now();
  ASSERT_TRUE(pending_sign_in) << pending_sign_in.error();
  // A waiting account gets pending_token instead of token, so a client cannot mistake it for a
  // finished sign-in.
  EXPECT_EQ(pending_sign_in->count("token"), 0u);
  EXPECT_EQ((*pending_sign_in)["pending"], true);
  EXPECT_EQ((*pending_sign_in)["pending_account"], json({{"name", "Wen Waiting"}, {"email", "wen@example.com"}}));
  const std::string ticket = (*pending_sign_in)["pending_token"];
  EXPECT_EQ(ticket.size(), 43u);
  const int64_t expires = count("SELECT expires_at FROM sessions WHERE user_id=" + std::to_string(waiting_id));
  EXPECT_GE(expires, before + 43200);
  EXPECT_LE(expires, after + 43200);

  // The ticket has a row in sessions, but that row must not work as a session while its account is
  // unapproved.
  EXPECT_EQ(auth(c::Me{}, ticket).error(), "AUTH_REQUIRED");
  // Polling must not use up the ticket, because the same one is exchanged further down.
  auto still_waiting = auth(c::ApprovalStatus{ticket});
  ASSERT_TRUE(still_waiting) << still_waiting.error();
  EXPECT_EQ(*still_waiting, json({{"pending", true}}));

  // A missing session and a session without the owner role are told apart: AUTH_REQUIRED for the
  // first, the owner message for the second.
  EXPECT_EQ(auth(c::Pending{}).error(), "AUTH_REQUIRED");
  EXPECT_EQ(auth(c::Pending{}, member).error(), "Owner access required.");
  EXPECT_EQ(auth(c::Approve{waiting_id}, member).error(), "Owner access required.");
  EXPECT_EQ(auth(c::Approve{waiting_id}).error(), "AUTH_REQUIRED");
  auto waiting = auth(c::Pending{}, owner);
  ASSERT_TRUE(waiting) << waiting.error();
  EXPECT_EQ(*waiting, json::parse(R"([{"id":)" + std::to_string(waiting_id) +
                                  R"(,"name":"Wen Waiting","email":"wen@example.com"}])"));

  // Unknown ids and approved accounts change nothing.
  EXPECT_TRUE(auth(c::Approve{9999}, owner)->is_null());
  // The owner answers for Wen here, and the list then has to be empty instead of still naming the
  // account.
  auto approved = auth(c::Approve{waiting_id}, owner);
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_TRUE(approved->is_null());
  EXPECT_EQ(*auth(c::Pending{}, owner), json::array());

  auto exchanged = auth(c::ApprovalStatus{ticket});
  ASSERT_TRUE(exchanged) << exchanged.error();
  const std::string token = (*exchanged)["token"];
  EXPECT_EQ((*exchanged)["user"]["email"], "wen@example.com");
  EXPECT_TRUE(auth(c::Me{}, token));
  // The waiting session was used up by the exchange.
  EXPECT_EQ(auth(c::ApprovalStatus{ticket}).error(),
            "This approval check has expired. Sign in again to check your account.");
}

TEST_F(SignInTest, ApprovalCheckExpiresWithItsSession) {
  register_account("Ana", "ana@example.com");
  insert_waiting_account("wen@example.com");
  auto pending_sign_in = login("wen@example.com", kPassword);
  ASSERT_TRUE(pending_sign_in) << pending_sign_in.error();
  const std::string ticket = (*pending_sign_in)["pending_token"];
  ASSERT_TRUE(conn_.execute("UPDATE sessions SET expires_at=? WHERE token_hash=?", unix_now(), hash_token(ticket)));
  const std::string expired = "This approval check has expired. Sign in again to check your account.";
  EXPECT_EQ(auth(c::ApprovalStatus{ticket}).error(), expired);
  // A ticket that never existed gets the same text as an expired one.
  EXPECT_EQ(auth(c::ApprovalStatus{"unknown"}).error(), expired);

  // A new sign-in purges every expired session.
  register_account("Ben", "ben@example.com");
  // The refused check above did not delete the expired row. Ben's registration does, as it creates
  // a session.
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE token_hash='" + hash_token(ticket) + "'"), 0);
}

// Follows the order of the checks: session first, then the new password, then the current one. The
// first field of ResetPassword is the current password and the second the new one.
TEST_F(SignInTest, ResetPasswordNeedsTheCurrentPassword) {
  const std::string token = register_account("Ana", "ana@example.com");
  auto second = login("ana@example.com", kPassword);
  ASSERT_TRUE(second);
  const std::string other = (*second)["token"];
  const std::string next = "a brand new passphrase";

  EXPECT_EQ(auth(c::ResetPassword{kPassword, next}).error(), "AUTH_REQUIRED");
  EXPECT_EQ(auth(c::ResetPassword{kPassword, "elevenchars"}, token).error(),
            "Use a password of at least 12 characters and at most 1,024 bytes.");
  // 300 bytes pass the general 1,024-byte limit, so the narrower reset limit is what refuses them.
  EXPECT_EQ(auth(c::ResetPassword{kPassword, std::string(300, 'p')}, token).error(),
            "Use at most 256 bytes for the password.");
  EXPECT_EQ(count("SELECT count(*) FROM login_attempts"), 0);  // no guess was made yet

  auto wrong = auth(c::ResetPassword{"not my password", next}, token);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Your current password is incorrect.");
  EXPECT_EQ(count("SELECT attempts FROM login_attempts WHERE email='ana@example.com'"), 1);
  EXPECT_TRUE(auth(c::Me{}, other));  // a refused change ends nothing

  auto changed = auth(c::ResetPassword{kPassword, next}, token);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, json({{"success", true}}));
  // The session that made the change survives, while the account's other session ends.
  EXPECT_TRUE(auth(c::Me{}, token));
  EXPECT_EQ(auth(c::Me{}, other).error(), "AUTH_REQUIRED");
  // The earlier wrong guess had left 1, and the correct current password cleared it.
  EXPECT_EQ(count("SELECT count(*) FROM login_attempts"), 0);
  EXPECT_EQ(login("ana@example.com", kPassword).error(), kWrong);
  EXPECT_TRUE(login("ana@example.com", next));
}

// Guesses made through a password change count towards the same limit as logins. Otherwise a
// stolen session could be used to try passwords without end.
TEST_F(SignInTest, GuessingTheCurrentPasswordIsThrottled) {
  const std::string token = register_account("Ana", "ana@example.com");
  for (int i = 0; i < 5; ++i)
    ASSERT_FALSE(auth(c::ResetPassword{"guess number " + std::to_string(i), "new passphrase!"}, token));
  // The new password is acceptable and the current one correct, so only the throttle can refuse
  // this call. The login after it is locked by the same counter.
  EXPECT_EQ(auth(c::ResetPassword{kPassword, "new passphrase!"}, token).error(), kTooMany);
  EXPECT_EQ(login("ana@example.com", kPassword).error(), kTooMany);
}

// Makes every session insert fail through a trigger, then checks that registration and exchange
// undo what they had already written.
TEST_F(SignInTest, FailedSignInWritesLeaveNothingBehind) {
  const std::string owner = register_account("Ana", "ana@example.com");
  insert_waiting_account("wen@example.com");
  auto pending_sign_in = login("wen@example.com", kPassword);
  ASSERT_TRUE(pending_sign_in) << pending_sign_in.error();
  const std::string ticket = (*pending_sign_in)["pending_token"];
  // Approves Wen directly, so the exchange goes past the pending answer and reaches the session
  // insert that the trigger refuses.
  ASSERT_TRUE(conn_.execute("UPDATE users SET approved=1"));
  ASSERT_TRUE(conn_.execute_batch(
      "CREATE TRIGGER no_sessions BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT,'sessions refused'); END"));

  EXPECT_EQ(auth(registration("Ben", "ben@example.com")).error(), "sessions refused");
  // Ben's user row must not outlast the session that failed, or his address would be reported as
  // taken on the next try.
  EXPECT_EQ(count("SELECT count(*) FROM users WHERE email='ben@example.com'"), 0);

  // The waiting session is only used up together with its replacement.
  EXPECT_EQ(auth(c::ApprovalStatus{ticket}).error(), "sessions refused");
  // Ana's session and Wen's waiting one.
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 2);
  // A transaction left open would make the next one fail to begin, as SQLite does not nest them.
  EXPECT_FALSE(conn_.in_transaction());

  ASSERT_TRUE(conn_.execute_batch("DROP TRIGGER no_sessions"));
  // The same ticket works once inserts succeed, which shows the failed exchange did not consume
  // it.
  auto exchanged = auth(c::ApprovalStatus{ticket});
  ASSERT_TRUE(exchanged) << exchanged.error();
  EXPECT_TRUE(auth(c::Me{}, owner));
}

TEST_F(SignInTest, WithoutGoogleSettingsTheGoogleRoutesAreNotOffered) {
  auto google = auth(c::Google{});
  ASSERT_FALSE(google);
  EXPECT_EQ(google.error(), "Google sign-in is not available yet.");
  EXPECT_EQ(count("SELECT count(*) FROM users"), 0);

  // The password of a Google-linked account is confirmed through Google.
  const std::string token = register_account("Ana", "ana@example.com");
  // A google_sub is enough to make the account count as linked. The reset then takes the Google
  // path before it looks at the current password, which is why an empty one can be sent.
  ASSERT_TRUE(conn_.execute("UPDATE users SET google_sub='sub-ana'"));
  EXPECT_EQ(auth(c::ResetPassword{"", "a brand new passphrase"}, token).error(),
            "Google sign-in is not available yet.");
  // This ticket lacks the local prefix, so it goes to the account service path, which has no
  // settings to work with.
  EXPECT_EQ(auth(c::SetMasterPassword{"ana@example.com", "a brand new passphrase", "service-ticket"}).error(),
            "Google sign-in is not available yet.");
  // Neither refused change touched the stored password, and linking an account does not stop it
  // from signing in with that password.
  EXPECT_TRUE(login("ana@example.com", kPassword));
}

}  // namespace
}  // namespace orvex::auth
