// The remembered session in a real Secret Service (GNOME Keyring on a
// private session bus, started by tests/keyring/session.sh), checked from
// outside with secret-tool; and sign-in where no Secret Service answers or
// the one that answers has no default collection.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "desktop_requests.h"
#include "shell/credentials/credential_store.h"
#include "temp_dir.h"

namespace orvex::testing {
namespace {

using nlohmann::json;

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// The secret as secret-tool sees it ("" when there is none).
std::string stored_secret() {
  return shell_output("secret-tool lookup service com.quarnosolutions.orvex.session account " + store_account() +
                      " 2>/dev/null");
}

int session_rows() {
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open(storage::database_path()->c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sessions", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      rows = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

bool mode_is(const char* mode) {
  const char* m = std::getenv("ORVEX_KEYRING_MODE");
  return m && std::string(m) == mode;
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mode_is("keyring")) GTEST_SKIP() << "run by tests/keyring/session.sh keyring";
  }
  ScopedDataHome home;
  std::unique_ptr<shell::CredentialStore> store = shell::user_credential_store();
};

TEST_F(Keyring, RemembersRestoresAndForgetsTheSession) {
  const json signed_up = run_desktop(auth_request(register_action("ann@example.com")), *store);
  ASSERT_TRUE(signed_up.contains("token")) << signed_up;
  const std::string ann = signed_up["token"];
  EXPECT_EQ(stored_secret(), ann);

  // A restart: `me` without a session gets the remembered one back.
  const json me = run_desktop(auth_request({{"action", "me"}}), *store);
  EXPECT_EQ(me["token"], ann) << me;
  EXPECT_EQ(me["user"]["email"], "ann@example.com");

  // A later sign-in replaces the entry; a logout with another token leaves it.
  run_desktop(auth_request(register_action("bob@example.com", "Bob")), *store);
  const json bob_login = run_desktop(auth_request(login_action("bob@example.com")), *store);
  const std::string bob = bob_login["token"];
  EXPECT_EQ(stored_secret(), bob);
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, ann), *store), json(nullptr));
  EXPECT_EQ(stored_secret(), bob);

  // The logout carrying the remembered token forgets it.
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, bob), *store), json(nullptr));
  EXPECT_EQ(stored_secret(), "");
  EXPECT_EQ(run_desktop(auth_request({{"action", "me"}}), *store), json({{"error", "AUTH_REQUIRED"}}));
}

// A locked collection (a desktop that signs its user in without a password
// leaves the login keyring so) keeps nothing, as no store does: signing in
// works and is not remembered, the entry it holds stays as it was, and
// logging out has nothing to forget.
TEST_F(Keyring, LockedCollectionSignsInUnremembered) {
  const json signed_up = run_desktop(auth_request(register_action("ann@example.com")), *store);
  ASSERT_TRUE(signed_up.contains("token"));
  ASSERT_EQ(stored_secret(), signed_up["token"]);
  shell_output(
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/aliases/default']\" >/dev/null 2>&1");

  EXPECT_EQ(run_desktop(auth_request({{"action", "me"}}), *store), json({{"error", "AUTH_REQUIRED"}}));
  const json login = run_desktop(auth_request(login_action("ann@example.com")), *store);
  ASSERT_TRUE(login.contains("token")) << login;
  EXPECT_EQ(session_rows(), 2);
  const json me = run_desktop(auth_request({{"action", "me"}}, login["token"]), *store);
  EXPECT_EQ(me["token"], login["token"]);
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, login["token"]), *store), json(nullptr));
  EXPECT_EQ(session_rows(), 1);
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, signed_up["token"]), *store), json(nullptr));
  EXPECT_EQ(session_rows(), 0);
}

// Signing in where nothing can be remembered: it still works, the next
// start finds no session (the page shows its sign-in screen), and logging
// out has nothing to forget.
void sign_in_unremembered(shell::CredentialStore& store) {
  const json signed_up = run_desktop(auth_request(register_action("ann@example.com")), store);
  ASSERT_TRUE(signed_up.contains("token")) << signed_up;
  EXPECT_EQ(stored_secret(), "");
  const json me = run_desktop(auth_request({{"action", "me"}}), store);
  EXPECT_EQ(me, json({{"error", "AUTH_REQUIRED"}}));
  const json with_session = run_desktop(auth_request({{"action", "me"}}, signed_up["token"]), store);
  EXPECT_EQ(with_session["token"], signed_up["token"]);
  EXPECT_EQ(run_desktop(auth_request({{"action", "logout"}}, signed_up["token"]), store), json(nullptr));
}

// Without a Secret Service (no session bus, or none on it).
TEST(NoStore, SignInSucceedsUnremembered) {
  if (!mode_is("absent")) GTEST_SKIP() << "run by tests/keyring/session.sh no-bus or no-secret-service";
  ScopedDataHome home;
  auto store = shell::user_credential_store();
  sign_in_unremembered(*store);
}

// The object path the Secret Service's "default" alias names ("/": none).
std::string default_alias() {
  return shell_output(
      "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
      "--method org.freedesktop.Secret.Service.ReadAlias default 2>&1");
}

// A Secret Service that answers but has no default collection: the store
// is taken as absent, and no collection is made behind the person's back.
TEST(NoCollection, SignInSucceedsUnremembered) {
  if (!mode_is("no-collection")) GTEST_SKIP() << "run by tests/keyring/session.sh no-collection";
  const std::string none = "(objectpath '/',)\n";
  ASSERT_EQ(default_alias(), none);
  ScopedDataHome home;
  auto store = shell::user_credential_store();
  sign_in_unremembered(*store);
  EXPECT_EQ(default_alias(), none);
  EXPECT_EQ(shell_output("secret-tool search --all service com.quarnosolutions.orvex.session 2>&1"), "");
}

}  // namespace
}  // namespace orvex::testing
