/*
 * Follows setup tickets from issue to use, both directly and through the `SetMasterPassword`
 * request, against an owner who has only a Google identity. The tests check single use, address
 * matching, expiry at the exact second, the refusal of a form without an address, and what storing
 * a password clears. Row counts are compared alongside the answers, because a refused call must
 * also leave the right rows behind.
 */
#include "auth/setup_tickets.h"

#include <gtest/gtest.h>

#include "auth/secrets.h"
#include "auth/sessions.h"
#include "auth/sign_in.h"
#include "workspace_fixture.h"

namespace orvex::auth {
namespace {

namespace c = contract;
using nlohmann::json;

constexpr const char* kMasterPassword = "my master passphrase";
constexpr const char* kTicketRefused = "Sign in with Google again to set your password.";

// A workspace whose owner signed up through Google and never set a local
// password, as the Google road leaves it.
class SetupTicketTest : public orvex::testing::WorkspaceTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base `SetUp` returns only from that function; this wrapper stops here
    // too, before `conn_` is used.
    ASSERT_NO_FATAL_FAILURE(WorkspaceTest::SetUp());
    ASSERT_TRUE(
        conn_.execute("INSERT INTO users(name,email,google_sub,role,business,phone,address,created_at) "
                      "VALUES('Ana','ana@example.com','sub-ana','owner','Ana Stores','077','1 Main St',0)"));
  }

  json identity_form(const std::string& email = "ana@example.com") {
    return {
        {"user", {{"id", "sub-ana"}, {"email", email}, {"name", "Ana G"}}}, {"email", email}, {"legacyGoogle", true}};
  }

  std::string issue() {
    auto issued = issue_setup_ticket(conn_, identity_form());
    EXPECT_TRUE(issued) << issued.error();
    EXPECT_EQ((*issued)["email"], "ana@example.com");
    return (*issued)["setupTicket"];
  }

  // Sends the request without a session, so the ticket is the only proof of identity it carries.
  RequestResult set_master(const std::string& email, const std::string& ticket,
                           const std::string& password = kMasterPassword) {
    return handle_auth(conn_, c::SetMasterPassword{email, password, ticket}, std::nullopt);
  }
};

TEST_F(SetupTicketTest, TicketSetsTheMasterPasswordOnceAndSignsIn) {
  const std::string ticket = issue();
  ASSERT_TRUE(ticket.starts_with("orvex-local."));
  // 12 characters of prefix and 43 of random text, 55 in total.
  EXPECT_EQ(ticket.size(), 12u + 43u);
  // Only the proof's hash is kept, with the identity it stands for.
  EXPECT_EQ(*conn_.query_value<std::string>("SELECT proof FROM google_password_setup"), hash_token(ticket));
  // Only the form's "user" member is stored; the address has its own column, and `legacyGoogle` is
  // added again when the ticket is redeemed.
  EXPECT_EQ(json::parse(*conn_.query_value<std::string>("SELECT identity FROM google_password_setup")),
            identity_form()["user"]);

  // A weak password is refused before the ticket is looked at.
  EXPECT_EQ(set_master("ana@example.com", ticket, "too short").error(),
            "Use a password of at least 12 characters and at most 1,024 bytes.");
  // Another address is refused and leaves the ticket usable.
  EXPECT_EQ(set_master("ben@example.com", ticket).error(), kTicketRefused);

  // The address differs from the issued one only in letter case, which the ticket lookup ignores.
  // Success here also shows that the two refusals above did not use the ticket up.
  auto signed_in = set_master("ANA@Example.com", ticket);
  ASSERT_TRUE(signed_in) << signed_in.error();
  const std::string token = (*signed_in)["token"];
  EXPECT_EQ((*signed_in)["user"]["email"], "ana@example.com");
  EXPECT_EQ(count("SELECT count(*) FROM device_passwords WHERE email='ana@example.com'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM google_password_setup"), 0);
  EXPECT_TRUE(session_user(conn_, token));
  // Signing in with the password itself proves that the stored hash matches it, apart from the
  // session the ticket gave.
  EXPECT_TRUE(handle_auth(conn_, c::Login{"ana@example.com", kMasterPassword}, std::nullopt));

  // The first use deleted the row, so the same ticket now finds nothing.
  EXPECT_EQ(set_master("ana@example.com", ticket).error(), kTicketRefused);
}

TEST_F(SetupTicketTest, ExpiredTicketsAreRefusedAndPurged) {
  const std::string ticket = issue();
  // Sets the expiry to the current second, the edge of the rule: a ticket needs an expiry later
  // than now, so an equal one is already refused.
  ASSERT_TRUE(conn_.execute("UPDATE google_password_setup SET expires=?", unix_now()));
  EXPECT_EQ(set_master("ana@example.com", ticket).error(), kTicketRefused);
  EXPECT_EQ(count("SELECT count(*) FROM google_password_setup"), 1);  // refused, not used

  // Issuing purges every expired proof, whatever its address.
  ASSERT_TRUE(conn_.execute("INSERT INTO google_password_setup VALUES('p','ben@example.com','null',1)"));
  // The clock may tick while the ticket is issued, so the expiry is checked against a range. With
  // 1000 before and 1001 after, both 1600 and 1601 are right.
  const int64_t before = unix_now();
  const std::string fresh = issue();
  const int64_t after = unix_now();
  // Ana's expired proof and Ben's are both gone, leaving only the fresh one.
  EXPECT_EQ(count("SELECT count(*) FROM google_password_setup"), 1);
  const int64_t expires = count("SELECT expires FROM google_password_setup");
  EXPECT_GE(expires, before + 600);
  EXPECT_LE(expires, after + 600);
  EXPECT_TRUE(set_master("ana@example.com", fresh));
}

TEST_F(SetupTicketTest, IdentityWithoutAnAddressCannotGetATicket) {
  json form = identity_form();
  // Without the member, the address is bound as NULL, and the table's own constraint refuses the
  // row; its message reaches the caller unchanged.
  form.erase("email");
  auto issued = issue_setup_ticket(conn_, form);
  ASSERT_FALSE(issued);
  EXPECT_NE(issued.error().find("NOT NULL"), std::string::npos) << issued.error();
}

TEST_F(SetupTicketTest, StoringAPasswordEndsEveryOtherSession) {
  // The fixture's only account has id 1. Two sessions are needed to tell the kept one from the
  // others.
  auto first = create_session(conn_, 1);
  auto second = create_session(conn_, 1);
  ASSERT_TRUE(first && second);
  const std::string keep = (*first)["token"];
  // An open ticket and a device mark are put in place so that the call below has both to clear.
  issue();
  ASSERT_TRUE(conn_.execute("INSERT INTO device_passwords VALUES('ana@example.com')"));

  // The hash is stored as given and is not verified here, so its text need not be a real digest.
  ASSERT_TRUE(set_local_password(conn_, "ana@example.com", "$argon2id$stand-in", false, keep));
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);
  EXPECT_TRUE(session_user(conn_, keep));
  EXPECT_EQ(count("SELECT count(*) FROM device_passwords"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM google_password_setup"), 0);

  // The opposite choices: no session is kept, so the one that survived the first call ends too,
  // and the device mark is set.
  ASSERT_TRUE(set_local_password(conn_, "ana@example.com", "$argon2id$stand-in", true, std::nullopt));
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM device_passwords"), 1);

  // The update matches no account, so the call fails before its deletes; the two counts below
  // confirm that Ana's hash and device mark remain.
  auto nobody = set_local_password(conn_, "nobody@example.com", "$argon2id$other", true, std::nullopt);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), "AUTH_REQUIRED");
  EXPECT_EQ(count("SELECT count(*) FROM users WHERE password_hash='$argon2id$stand-in'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM device_passwords"), 1);
}

}  // namespace
}  // namespace orvex::auth
