/*
 * Exercises reading and saving the warehouse profile through `handle_profile_action`, on the
 * connection the workspace fixture provides. Accounts come from the real registration path, and
 * the first one registered is the owner whose row the profile reads and writes. The tests cover a
 * workspace without an owner, replacing details and logo, rollback when the logo write fails, and
 * the transaction check that refuses a save once the session or role has changed.
 */
#include "auth/profile.h"

#include <gtest/gtest.h>

#include "auth/sessions.h"
#include "auth/sign_in.h"
#include "workspace_fixture.h"

namespace orvex::auth {
namespace {

namespace c = contract;
using nlohmann::json;

class ProfileTest : public orvex::testing::WorkspaceTest {
 protected:
  // Registers without a session and returns the new session token. Uses EXPECT because a fatal
  // ASSERT cannot be used in a function that returns a value; after a failure the caller gets an
  // empty string instead of a dereferenced error.
  std::string register_account(const std::string& name, const std::string& email, const std::string& business) {
    c::Register r{name, email, "correct horse battery", "LK", "0771234567", business, "retail", "1 Main St"};
    auto result = handle_auth(conn_, r, std::nullopt);
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? (*result)["token"].get<std::string>() : std::string();
  }

  RequestResult read() { return handle_profile_action(conn_, c::ReadProfile{}); }
  RequestResult save(c::SaveProfile profile) { return handle_profile_action(conn_, std::move(profile)); }
};

TEST_F(ProfileTest, ReadingNeedsAnOwner) {
  // No account is registered yet, so the owner query steps to no row and the read reports that as
  // an error rather than as an empty profile.
  auto empty = read();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Query returned no rows");
}

TEST_F(ProfileTest, AnswersTheOwnersDetailsAndTheStoredLogo) {
  const std::string owner = register_account("Ana", "ana@example.com", "Ana Stores");
  // A second account that is not the owner, to show that neither the read nor the save touches its
  // business.
  register_account("Ben", "ben@example.com", "Ben's Own Shop");

  auto before = read();
  ASSERT_TRUE(before) << before.error();
  // No logo row exists before the first save, so the logo comes from the `coalesce` fallback in
  // the read query.
  EXPECT_EQ(*before, json({{"name", "Ana Stores"}, {"phone", "0771234567"}, {"address", "1 Main St"}, {"logo", ""}}));

  // Texts are kept exactly as sent, surrounding spaces included.
  auto saved = save({" Ana Wholesale ", " 011 ", " 2 Harbour Rd ", "data:image/png;base64,AAAA"});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, json({{"success", true}}));
  EXPECT_EQ(*read(), json({{"name", " Ana Wholesale "},
                           {"phone", " 011 "},
                           {"address", " 2 Harbour Rd "},
                           {"logo", "data:image/png;base64,AAAA"}}));

  // The details are the owner's own columns, so the owner's user shows them.
  auto me = handle_auth(conn_, c::Me{}, owner);
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ((*me)["user"]["business"], " Ana Wholesale ");
  EXPECT_EQ((*me)["user"]["phone"], " 011 ");
  EXPECT_EQ((*me)["user"]["address"], " 2 Harbour Rd ");

  // A second save replaces the logo; an empty one is stored as empty.
  ASSERT_TRUE(save({"Ana Stores", "077", "1 Main St", ""}));
  EXPECT_EQ((*read())["logo"], "");
  // Both saves insert with key 1, so the second hits the conflict clause and updates the row
  // instead of adding another.
  EXPECT_EQ(*conn_.query_value<int64_t>("SELECT count(*) FROM warehouse_profile"), 1);
  // The member's own business is not the profile.
  EXPECT_EQ(*conn_.query_value<std::string>("SELECT business FROM users WHERE email='ben@example.com'"),
            "Ben's Own Shop");
}

TEST_F(ProfileTest, FailedSaveChangesNothing) {
  register_account("Ana", "ana@example.com", "Ana Stores");
  // This save has to come first: the trigger below fires on UPDATE only, and the upsert takes its
  // update branch only when the logo row already exists.
  ASSERT_TRUE(save({"Ana Stores", "077", "1 Main St", "old logo"}));
  // A logo the table refuses must take the business details back with it.
  ASSERT_TRUE(conn_.execute_batch(
      "CREATE TRIGGER refuse_logo BEFORE UPDATE ON warehouse_profile BEGIN SELECT RAISE(ABORT,'logo refused'); END"));
  auto refused = save({"New Name", "999", "Elsewhere", "new logo"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "logo refused");
  // The users row had already been updated when the logo was refused, so the old name and phone
  // here prove a rollback, not just an early exit.
  EXPECT_EQ(*read(), json({{"name", "Ana Stores"}, {"phone", "077"}, {"address", "1 Main St"}, {"logo", "old logo"}}));
  EXPECT_FALSE(conn_.in_transaction());
}

// The session and the owner rule that let a save in are checked again
// inside its transaction: an owner demoted, or a session ended, since the
// first check saves nothing.
TEST_F(ProfileTest, SaveRechecksSessionAndOwnerInsideItsTransaction) {
  const std::string owner = register_account("Ana", "ana@example.com", "Ana Stores");
  auto user = session_user(conn_, owner);
  ASSERT_TRUE(user) << user.error();
  const std::string owner_rule = "Only the workspace owner can change the warehouse profile.";
  // From here on, a transaction on `conn_` must pass the session and owner check for Ana's
  // account.
  keep_checking_session(conn_, owner, *user, owner_rule);
  const json before = *read();

  struct Case {
    const char* what;
    const char* change;
    const char* undo;
    std::string message;
  };
  // Each change is undone before the next case, so a refusal has one cause. In the last case the
  // session points to Eve, who is also an owner; the role rule would pass her, and it is the
  // account id, 2 against the expected 1, that refuses the save.
  const Case cases[] = {
      {"demoted", "UPDATE users SET role='member'", "UPDATE users SET role='owner'", owner_rule},
      {"session ended", "CREATE TABLE kept AS SELECT * FROM sessions; DELETE FROM sessions",
       "INSERT INTO sessions SELECT * FROM kept; DROP TABLE kept", "AUTH_REQUIRED"},
      {"session of another account",
       "INSERT INTO users(id,name,email,role,created_at) VALUES(2,'Eve','eve@example.com','owner',1);"
       "UPDATE sessions SET user_id=2",
       "UPDATE sessions SET user_id=1; DELETE FROM users WHERE id=2", "AUTH_REQUIRED"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn_.execute_batch(c.change)) << c.what;
    auto refused = save({"New Name", "999", "Elsewhere", "new logo"});
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error(), c.message) << c.what;
    ASSERT_TRUE(conn_.execute_batch(c.undo)) << c.what;
  }
  EXPECT_EQ(*read(), before);
  // The same save succeeds with the check still installed, so the refusals came from the changed
  // rows and not from the input.
  EXPECT_TRUE(save({"New Name", "999", "Elsewhere", "new logo"}));
}

}  // namespace
}  // namespace orvex::auth
