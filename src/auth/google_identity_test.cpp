/*
 * Drives the three Google identity functions against the fixture's workspace and checks both their
 * answers and the rows they leave in users and sessions. Each test starts by signing in the same
 * identity, which creates the owner in the empty workspace. Later steps build on the rows and
 * tokens of earlier ones, so the order of calls within a test matters. Refusals are compared by
 * their exact text.
 */
#include "auth/google_identity.h"

#include <gtest/gtest.h>

#include "auth/sessions.h"
#include "auth/sign_in.h"
#include "workspace_fixture.h"

namespace orvex::auth {
namespace {

namespace c = contract;
using nlohmann::json;

constexpr const char* kPicture = "https://lh3.googleusercontent.com/a/photo=s96-c";

class GoogleIdentityTest : public orvex::testing::WorkspaceTest {
 protected:
  GoogleIdentity ana(std::optional<std::string> picture = kPicture) {
    return {"sub-ana", " Ana@Example.com ", "Ana G", std::move(picture)};
  }
};

TEST_F(GoogleIdentityTest, FirstIdentityBecomesTheOwnerAndLaterOnlyLinkedAccountsSignIn) {
  auto owner = complete_google_identity(conn_, ana(), std::nullopt);
  ASSERT_TRUE(owner) << owner.error();
  const json& user = (*owner)["user"];
  EXPECT_EQ(user["role"], "owner");
  EXPECT_EQ(user["email"], "ana@example.com");
  EXPECT_EQ(user["google_connected"], true);
  EXPECT_EQ(user["picture"], kPicture);
  EXPECT_EQ(user["business"], "");  // the page asks for the details next

  auto again = complete_google_identity(conn_, ana(), (*owner)["token"].get<std::string>());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["user"]["id"], user["id"]);
  // The session the request carried is replaced.
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 1);

  // The address of an existing account does not link a new Google account.
  auto stranger = complete_google_identity(conn_, {"sub-other", "ana@example.com", "X", std::nullopt}, std::nullopt);
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error(), "Use the original sign-in method for this installation.");
  EXPECT_EQ(count("SELECT count(*) FROM users"), 1);

  // The second of these cases carries the linked subject sub-ana, so a known subject does not
  // excuse a malformed address.
  EXPECT_EQ(complete_google_identity(conn_, {"", "ana@example.com", "X", std::nullopt}, std::nullopt).error(),
            "A verified Google identity is required.");
  EXPECT_EQ(complete_google_identity(conn_, {"sub-ana", "not-an-address", "X", std::nullopt}, std::nullopt).error(),
            "Enter a valid email address.");
}

TEST_F(GoogleIdentityTest, PictureIsRefreshedOnlyOnceTheDetailsAreComplete) {
  ASSERT_TRUE(complete_google_identity(conn_, ana(), std::nullopt));
  const std::string other_picture = "https://lh5.googleusercontent.com/b";
  // The new owner's business is still empty, so this sign-in succeeds but keeps the picture of the
  // first one.
  ASSERT_TRUE(complete_google_identity(conn_, ana(other_picture), std::nullopt));
  EXPECT_EQ(*conn_.query_value<std::string>("SELECT picture FROM users"), kPicture);

  // Filled by SQL rather than through complete_google, which would also replace the session; one
  // letter per column is enough to count as complete.
  ASSERT_TRUE(conn_.execute("UPDATE users SET business='B', phone='P', address='A'"));
  ASSERT_TRUE(complete_google_identity(conn_, ana(other_picture), std::nullopt));
  EXPECT_EQ(*conn_.query_value<std::string>("SELECT picture FROM users"), other_picture);
  // A picture from elsewhere clears the stored one.
  ASSERT_TRUE(complete_google_identity(conn_, ana("http://lh5.googleusercontent.com/b"), std::nullopt));
  // The refused address differs from other_picture only in its scheme, http instead of https, and
  // that is enough to make the column NULL.
  EXPECT_EQ(count("SELECT picture IS NULL FROM users"), 1);
}

TEST_F(GoogleIdentityTest, CompleteGoogleFillsTheDetailsAndReplacesTheSession) {
  auto owner = complete_google_identity(conn_, ana(), std::nullopt);
  ASSERT_TRUE(owner) << owner.error();
  const std::string token = (*owner)["token"];
  // The values fill the members by position: email, name, business, phone, country, business type,
  // address. All are padded, so the checks at the end also prove the trimming.
  c::CompleteGoogle details{" ANA@example.com ", " Ana Perera ", " Ana Stores ", " 077 ", " LK ",
                            " pharmacy ",        " 1 Main St "};

  // Session and address must agree: a live token with another account's address is refused just
  // like the right address without a token.
  auto other = details;
  other.email = "ben@example.com";
  EXPECT_EQ(complete_google(conn_, other, token).error(), "AUTH_REQUIRED");
  EXPECT_EQ(complete_google(conn_, details, std::nullopt).error(), "AUTH_REQUIRED");
  auto nameless = details;
  // Two spaces trim to nothing, so a blank business counts as missing.
  nameless.business = "  ";
  EXPECT_EQ(complete_google(conn_, nameless, token).error(), "Please provide both your full name and business name.");

  // Without a new session the details are not kept either.
  ASSERT_TRUE(conn_.execute_batch(
      "CREATE TRIGGER no_sessions BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT,'sessions refused'); END"));
  EXPECT_EQ(complete_google(conn_, details, token).error(), "sessions refused");
  // The update and the session change roll back together: the business is empty again and the old
  // token still works, which lets the same token be used for the retry below.
  EXPECT_EQ(*conn_.query_value<std::string>("SELECT business FROM users"), "");
  EXPECT_TRUE(auth::session_user(conn_, token));
  ASSERT_TRUE(conn_.execute_batch("DROP TRIGGER no_sessions"));

  auto completed = complete_google(conn_, details, token);
  ASSERT_TRUE(completed) << completed.error();
  const json& user = (*completed)["user"];
  EXPECT_EQ(user["name"], "Ana Perera");
  EXPECT_EQ(user["business"], "Ana Stores");
  EXPECT_EQ(user["phone"], "077");
  EXPECT_EQ(user["country"], "LK");
  EXPECT_EQ(user["business_type"], "pharmacy");
  EXPECT_EQ(user["address"], "1 Main St");
  EXPECT_FALSE(auth::session_user(conn_, token));
  EXPECT_TRUE(auth::session_user(conn_, (*completed)["token"].get<std::string>()));
}

TEST_F(GoogleIdentityTest, LegacyIdentityFromTheGoogleActionNeedsAMasterPasswordFirst) {
  ASSERT_TRUE(complete_google_identity(conn_, ana(), std::nullopt));
  // The id equals the subject of the linked account, so the only thing between this form and a
  // sign-in is the missing device_passwords row.
  const json form = {{"user", {{"id", "sub-ana"}, {"email", "ana@example.com"}, {"name", "Ana G"}}},
                     {"email", "ana@example.com"},
                     {"legacyGoogle", true}};
  auto ticket = continue_google_sign_in(conn_, form, true, std::nullopt);
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_TRUE((*ticket)["setupTicket"].get<std::string>().starts_with("orvex-local."));
  EXPECT_EQ((*ticket)["email"], "ana@example.com");

  // With a master password on this device the same identity signs in.
  ASSERT_TRUE(conn_.execute("INSERT INTO device_passwords VALUES('ana@example.com')"));
  auto signed_in = continue_google_sign_in(conn_, form, true, std::nullopt);
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ((*signed_in)["user"]["email"], "ana@example.com");

  // The ticket form comes back unchanged even though this address now has both a linked account
  // and a device password.
  const json service_ticket = {{"email", "ana@example.com"}, {"setupTicket", "from-the-service"}};
  EXPECT_EQ(*continue_google_sign_in(conn_, service_ticket, true, std::nullopt), service_ticket);
  json no_id = form;
  no_id["user"].erase("id");
  EXPECT_EQ(continue_google_sign_in(conn_, no_id, false, std::nullopt).error(), "Missing portal user ID.");
  // Only the outer email is removed; the one inside user remains and does not stand in for it.
  json no_email = form;
  no_email.erase("email");
  EXPECT_EQ(continue_google_sign_in(conn_, no_email, false, std::nullopt).error(), "Missing email.");
}

}  // namespace
}  // namespace orvex::auth
