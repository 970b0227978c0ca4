/*
 * Turns a Google identity into a session. continue_google_sign_in reads an untyped form and either
 * hands it back, issues a setup ticket, or passes an identity to complete_google_identity, which
 * creates the first owner or finds the linked account. complete_google later stores the details of
 * the account behind the current session. Both completing functions validate their input first,
 * then write the account and the session within one immediate transaction.
 */
#include "auth/google_identity.h"

#include "auth/account_store.h"
#include "auth/passwords.h"
#include "auth/sessions.h"
#include "auth/setup_tickets.h"
#include "google/picture_url.h"
#include "util/text.h"

namespace orvex::auth {
namespace {

// Null means the name is absent or the value is no object, so callers can chain lookups without
// checking types. The pointer refers into the given JSON and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A member of another type counts as absent: a numeric id gives no text and is not converted.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
  const auto* value = member(object, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

struct LinkedAccount {
  int64_t id = 0;
  bool details_complete = false;
};

// Three outcomes: an error when the query fails, an empty optional when no user has this sub, and
// otherwise the account. The match is on the Google id alone, never on the email.
Result<std::optional<LinkedAccount>> find_linked_account(const db::Connection& conn, std::string_view sub) {
  auto stmt = conn.prepare("SELECT id, business, phone, address FROM users WHERE google_sub=?");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(sub); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<LinkedAccount>{};
  auto id = stmt->get<int64_t>(0);
  if (!id) return fail(std::move(id.error()));
  LinkedAccount account{*id, true};
  for (int col = 1; col <= 3; ++col) {
    auto value = stmt->get<std::optional<std::string>>(col);
    if (!value) return fail(std::move(value.error()));
    // A null or whitespace-only business, phone or address is enough to make the details
    // incomplete.
    if (!*value || blank(**value)) account.details_complete = false;
  }
  return std::optional<LinkedAccount>{account};
}

}  // namespace

Result<nlohmann::json> continue_google_sign_in(const db::Connection& conn, const nlohmann::json& form,
                                               bool from_google_action, const std::optional<std::string>& session) {
  // A form that already carries a ticket goes back unchanged, before any database work.
  if (text_member(form, "setupTicket")) return form;

  const nlohmann::json* user = member(form, "user");
  // A JSON null stands in for a missing user, so the lookups below find nothing instead of
  // following a null pointer. It is static because account keeps a reference to it.
  static const nlohmann::json kNoUser;
  const nlohmann::json& account = user ? *user : kNoUser;
  auto sub = text_member(account, "id");
  auto email = text_member(form, "email");
  const auto* legacy = member(form, "legacyGoogle");
  if (from_google_action && legacy && legacy->is_boolean() && legacy->get<bool>()) {
    // The query below names device_passwords, which may not exist yet, and would then fail to
    // prepare.
    if (auto ready = auth::ensure_password_tables(conn); !ready) return fail(std::move(ready.error()));
    // A password stored for the email is not enough; the user with that email must also be linked
    // to this sub.
    auto has_master_password = conn.query_value<bool>(
        "SELECT EXISTS(SELECT 1 FROM device_passwords JOIN users USING(email) WHERE email=? AND google_sub=?)", email,
        sub);
    if (!has_master_password) return fail(std::move(has_master_password.error()));
    // Without a master password the form becomes a setup ticket, ahead of the checks for sub and
    // email. With one, the sign-in goes on as usual.
    if (!*has_master_password) return auth::issue_setup_ticket(conn, form);
  }

  if (!sub) return fail("Missing portal user ID.");
  if (!email) return fail("Missing email.");
  // A missing name becomes empty text, while a missing picture stays absent. sub and email are
  // moved from here and must not be read afterwards.
  GoogleIdentity identity{std::move(*sub), std::move(*email), text_member(account, "name").value_or(""),
                          text_member(account, "picture")};
  return complete_google_identity(conn, identity, session);
}

Result<nlohmann::json> complete_google_identity(const db::Connection& conn, const GoogleIdentity& identity,
                                                const std::optional<std::string>& session) {
  if (identity.sub.empty()) return fail("A verified Google identity is required.");
  auto mail = auth::validate_email(identity.email);
  if (!mail) return fail(std::move(mail.error()));
  const auto picture = google::is_google_picture_url(identity.picture);

  // Immediate mode takes SQLite's write lock at the start, so two first sign-ins cannot both find
  // the installation without an owner and each create one.
  return db::in_transaction(conn, db::TransactionMode::Immediate, [&]() -> Result<nlohmann::json> {
    auto ownerless = conn.query_value<bool>("SELECT NOT EXISTS(SELECT 1 FROM users WHERE role='owner')");
    if (!ownerless) return fail(std::move(ownerless.error()));
    if (*ownerless) {
      auto created = conn.execute(
          "INSERT INTO users(name,email,google_sub,picture,role,approved,created_at) VALUES(?,?,?,?,'owner',1,?)",
          identity.name, *mail, identity.sub, picture, auth::unix_now());
      if (!created) return fail(std::move(created.error()));
      // The row id belongs to the connection's latest insert, so it must be read before anything
      // else is inserted.
      return auth::create_session(conn, conn.last_insert_rowid());
    }

    auto account = find_linked_account(conn, identity.sub);
    if (!account) return fail(std::move(account.error()));
    // Once there is an owner, an unknown identity is turned away here; no further account is
    // created.
    if (!*account) return fail("Use the original sign-in method for this installation.");
    // An account still missing its details keeps its row as it is until
    // `complete_google` fills them in.
    if ((*account)->details_complete) {
      if (auto updated = conn.execute("UPDATE users SET picture=?, approved=1 WHERE id=?", picture, (*account)->id);
          !updated)
        return fail(std::move(updated.error()));
    }
    // The new session is created before the old one ends, so a failure to create it returns before
    // the old session is touched.
    auto result = auth::create_session(conn, (*account)->id);
    if (!result) return result;
    if (auto ended = auth::end_session(conn, session); !ended) return fail(std::move(ended.error()));
    return result;
  });
}

Result<nlohmann::json> complete_google(db::Connection& conn, const contract::CompleteGoogle& request,
                                       const std::optional<std::string>& session) {
  auto mail = auth::validate_email(request.email);
  if (!mail) return fail(std::move(mail.error()));
  // Phone and address may be blank here, but find_linked_account then goes on reporting the
  // details as incomplete.
  if (blank(request.name) || blank(request.business))
    return fail("Please provide both your full name and business name.");
  auto user = auth::session_user(conn, session);
  if (!user) return fail(std::move(user.error()));
  // The email only confirms which account is meant; the session decides it, and the update below
  // uses the session user's id.
  if (user->email != *mail) return fail(std::string(auth::kAuthRequired));
  auth::keep_checking_session(conn, session, *user);

  return db::in_transaction(conn, db::TransactionMode::Immediate, [&]() -> Result<nlohmann::json> {
    auto trimmed = [](std::string_view s) { return std::string(text::trim(s)); };
    if (auto updated =
            conn.execute("UPDATE users SET name=?,business=?,phone=?,country=?,business_type=?,address=? WHERE id=?",
                         trimmed(request.name), trimmed(request.business), trimmed(request.phone),
                         trimmed(request.country), trimmed(request.business_type), trimmed(request.address), user->id);
        !updated)
      return fail(std::move(updated.error()));
    // As in complete_google_identity, the caller leaves with a new session in place of the one it
    // came with.
    auto result = auth::create_session(conn, user->id);
    if (!result) return result;
    if (auto ended = auth::end_session(conn, session); !ended) return fail(std::move(ended.error()));
    return result;
  });
}

}  // namespace orvex::auth
