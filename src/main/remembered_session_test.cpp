/*
 * Runs bridge requests against an in-memory credential store and checks both the JSON answer and
 * the entry left in the store. Tests start from a session made by signing up through the bridge,
 * or from an empty store, then send `me`, `login`, `logout` or `restore_backup` requests with and
 * without a session. Store faults are armed on the same `store` object the request uses, so a test
 * can fail one step at a time. The last test checks the account name derived from a database path,
 * which needs neither store nor request.
 */
#include "main/remembered_session.h"

#include <gtest/gtest.h>

#include "desktop_requests.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace orvex::desktop {
namespace {

using nlohmann::json;
using testing::auth_request;
using testing::login_action;
using testing::MemoryCredentialStore;
using testing::register_action;
using testing::run_desktop;
using Step = MemoryCredentialStore::Step;

// GoogleTest builds a new fixture object for each test, so entries, read counts and armed faults
// in `store` do not carry over from one test to the next.
class RememberedSession : public ::testing::Test {
 protected:
  // Registers the owner through the bridge; the token is remembered.
  std::string sign_up() {
    const json answer = run_desktop(auth_request(register_action("ann@example.com")), store);
    EXPECT_TRUE(answer.contains("token")) << answer;
    // Falls back to an empty string when the token is missing, since the expectation above records
    // the failure but lets the test go on.
    return answer.value("token", "");
  }
  // Looks straight into the map instead of asking the store, so the check neither adds to `reads`
  // nor trips an armed fault.
  std::optional<std::string> remembered() const {
    const auto it = store.secrets.find(testing::store_account());
    if (it == store.secrets.end()) return std::nullopt;
    return it->second;
  }
  // Asks with a second, empty store, so the answer depends on the session itself and not on the
  // entry or the faults of `store`.
  bool live(const std::string& token) {
    MemoryCredentialStore other;
    return !run_desktop(auth_request({{"action", "me"}}, token), other).contains("error");
  }

  testing::ScopedDataHome home;
  MemoryCredentialStore store;
};

TEST_F(RememberedSession, StartUpRequestGetsTheRememberedSession) {
  const std::string token = sign_up();
  EXPECT_EQ(remembered(), token);
  const json me = run_desktop(auth_request({{"action", "me"}}), store);
  EXPECT_EQ(me["token"], token);
  EXPECT_EQ(me["user"]["email"], "ann@example.com");

  // A session sent with the request wins and the store is not read.
  store.reads = 0;
  // The second sign-in replaces the entry, so the page's token and the remembered one now differ.
  // `me` with the first token must answer that token and leave the second in the store. The zero
  // count covers the sign-in as well as the `me`.
  const std::string second = run_desktop(auth_request(login_action("ann@example.com")), store)["token"];
  EXPECT_EQ(run_desktop(auth_request({{"action", "me"}}, token), store)["token"], token);
  EXPECT_EQ(store.reads, 0);
  EXPECT_EQ(remembered(), second);

  // An empty session is a session: the store is not read and the service
  // decides.
  EXPECT_EQ(run_desktop(auth_request({{"action", "me"}}, ""), store), json({{"error", "AUTH_REQUIRED"}}));
  EXPECT_EQ(store.reads, 0);
}

TEST_F(RememberedSession, DeadOrMissingEntryLeavesThePageSignedOut) {
  EXPECT_EQ(run_desktop(auth_request({{"action", "me"}}), store), json({{"error", "AUTH_REQUIRED"}}));
  sign_up();
  // Overwrites the entry behind the store's back with text that belongs to no session. The answer
  // is the same as with no entry, and the dead entry is left in place, not erased.
  store.secrets[testing::store_account()] = "a token of a session that is gone";
  EXPECT_EQ(run_desktop(auth_request({{"action", "me"}}), store), json({{"error", "AUTH_REQUIRED"}}));
  EXPECT_EQ(remembered(), "a token of a session that is gone");
}

TEST_F(RememberedSession, LogoutForgetsOnlyItsOwnSession) {
  const std::string first = sign_up();
  const std::string second = run_desktop(auth_request(login_action("ann@example.com")), store)["token"];
  // The entry holds `second` by now, so logging out `first` succeeds (a null answer) without
  // touching it. A logout without a session also leaves it alone; only the logout that carries
  // `second` removes it.
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, first), store), json(nullptr));
  EXPECT_EQ(remembered(), second);
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}), store), json(nullptr));
  EXPECT_EQ(remembered(), second);
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, second), store), json(nullptr));
  EXPECT_EQ(remembered(), std::nullopt);
}

TEST_F(RememberedSession, RestoreForgetsTheSessionItCarried) {
  const std::string token = sign_up();
  const json backup = run_desktop({{"command", "export_backup"}, {"session", token}}, store);
  // Stops the test here because indexing a const JSON object with a missing key, as the restore
  // request below would, is undefined behaviour. The message is cut to 200 characters because a
  // backup can be long.
  ASSERT_TRUE(backup.contains("data_base64")) << backup.dump().substr(0, 200);
  const json restored =
      run_desktop({{"command", "restore_backup"}, {"data_base64", backup["data_base64"]}, {"session", token}}, store);
  EXPECT_FALSE(restored.contains("error")) << restored;
  EXPECT_EQ(remembered(), std::nullopt);
}

struct StoreFault {
  const char* name;
  Step step;
  shell::StoreFailure failure;
  bool vanish = false;
};

// Each step of the store failing, on each road that uses it: the exact
// text, and what the request did or did not change.
TEST_F(RememberedSession, StoreFailuresReachThePage) {
  // The two failures surface differently: the platform one reaches the page as its bare
  // description, while the locked one follows a phrase naming what was being done, such as "Unable
  // to remember this sign-in: ".
  const auto platform = shell::platform_failure("Windows error code 5");
  const auto locked = shell::no_access("the default collection is locked");

  // Restoring: nothing reaches the request service.
  const std::string token = sign_up();
  for (const auto& [failure, expected] : std::vector<std::pair<StoreFault, std::string>>{
           {{"open", Step::open, platform}, platform.description},
           {{"read", Step::read, locked}, "Unable to restore the workspace session: " + locked.description},
           {{"encoding", Step::read, shell::bad_encoding()},
            "Unable to restore the workspace session: Data is not UTF-8 encoded"}}) {
    store.failing_step = failure.step;
    store.failure = failure.failure;
    EXPECT_EQ(run_desktop(auth_request({{"action", "me"}}), store), json({{"error", expected}})) << failure.name;
  }

  // Remembering: the sign-in fails, its new session is ended, and the
  // earlier entry stays.
  for (const auto& [failure, expected] : std::vector<std::pair<StoreFault, std::string>>{
           {{"open", Step::open, platform}, platform.description},
           {{"write", Step::write, locked}, "Unable to remember this sign-in: " + locked.description}}) {
    store.failing_step = failure.step;
    store.failure = failure.failure;
    EXPECT_EQ(run_desktop(auth_request(login_action("ann@example.com")), store), json({{"error", expected}}))
        << failure.name;
    EXPECT_EQ(remembered(), token) << failure.name;
  }
  store.failing_step.reset();
  // Only the session of the failed sign-in is ended; the one from `sign_up` must still work.
  EXPECT_TRUE(live(token));

  // Forgetting after a logout: the logout has happened all the same.
  for (const auto& [failure, expected] : std::vector<std::pair<StoreFault, std::string>>{
           {{"read", Step::read, platform}, platform.description},
           {{"delete", Step::remove, platform}, platform.description},
           {{"vanished", Step::open, platform, true}, std::string(shell::kNoEntryText)}}) {
    // Clears the fault of the previous round so that this sign-in can be remembered; the new fault
    // is armed only afterwards and so meets the logout alone.
    store.failing_step.reset();
    const std::string session = run_desktop(auth_request(login_action("ann@example.com")), store)["token"];
    // The vanished case arms no step, so the `open` in its row goes unused. Its entry disappears
    // before the delete instead, and the message is the one for a missing entry.
    store.failing_step = failure.vanish ? std::nullopt : std::optional(failure.step);
    store.failure = failure.failure;
    store.vanish_before_delete = failure.vanish;
    EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, session), store), json({{"error", expected}}))
        << failure.name;
    EXPECT_FALSE(live(session)) << failure.name;
  }
}

// A failed request leaves the store as it was.
TEST_F(RememberedSession, FailedRequestsLeaveTheStoreAlone) {
  const std::string token = sign_up();
  store.failing_step = Step::open;  // would fail any store use
  EXPECT_EQ(run_desktop(auth_request({{"action", "login"}, {"email", "ann@example.com"}, {"password", "wrong password!"}}),
                        store)
                .contains("error"),
            true);
  // The exact text matters: it shows that the service's own answer came through and no store
  // failure took its place.
  EXPECT_EQ(run_desktop({{"command", "snapshot"}, {"session", "not a session"}}, store),
            json({{"error", "AUTH_REQUIRED"}}));
  EXPECT_EQ(remembered(), token);
}

// The path is only hashed as text, so the files need not exist. SHA-256 gives 32 bytes at two
// hexadecimal digits each, hence 64 characters.
TEST(SessionAccount, IsTheHexDigestOfThePathText) {
  const std::string a = session_account("/home/ann/.local/share/com.quarnosolutions.orvex/inventory.sqlite3");
  const std::string b = session_account("/home/bob/.local/share/com.quarnosolutions.orvex/inventory.sqlite3");
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  // SHA-256 of "" is well known.
  EXPECT_EQ(session_account(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A path that is not UTF-8 is taken with U+FFFD in place of the bad byte.
  EXPECT_EQ(session_account("/data/\xff"), session_account("/data/\xef\xbf\xbd"));
}

}  // namespace
}  // namespace orvex::desktop
