/*
 * Stores sign-in sessions as rows of token hash, account id and expiry, and resolves presented
 * tokens against them. `create_session` hands out the raw token and stores only its hash, so
 * `session_user` must hash a token again before looking it up. `require_owner` and `session_check`
 * add the role and account rules on top of that lookup, and `keep_checking_session` attaches the
 * check to a connection's transactions.
 */
#include "auth/sessions.h"

#include <chrono>

#include "auth/account_store.h"
#include "auth/secrets.h"
#include "contract/writers.h"

namespace orvex::auth {
namespace {

// The result row goes to `read_user_row`, so a change to the select list must be matched there. A
// session whose expiry equals the current second is already dead, which agrees with the `<=` of
// the purge in `create_session`. The `approved=1` condition keeps a waiting account's session from
// resolving even though its row exists.
constexpr std::string_view kSessionQuery =
    "SELECT u.id,u.name,u.email,u.role,u.picture,u.google_sub IS NOT NULL,\n"
    "coalesce(u.business,''),coalesce(u.phone,''),coalesce(u.country,'LK'),\n"
    "coalesce(u.business_type,'retail'),coalesce(u.address,'')\n"
    "FROM users u JOIN sessions s ON s.user_id=u.id\n"
    "WHERE s.token_hash=? AND s.expires_at>? AND u.approved=1";

}  // namespace

int64_t unix_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

Result<nlohmann::json> create_session(const db::Connection& conn, int64_t account_id) {
  auto approved = conn.query_value<bool>("SELECT approved FROM users WHERE id=?", account_id);
  if (!approved) return fail(std::move(approved.error()));

  const std::string token = new_random_token();
  if (auto purged = conn.execute("DELETE FROM sessions WHERE expires_at<=?", unix_now()); !purged)
    return fail(std::move(purged.error()));
  // The expiry follows the approval state at this moment: a waiting account at second 1000 gets
  // 1000 + 43200 = 44200, while an approved one gets the largest int64, which the purge does not
  // reach.
  const int64_t expires = *approved ? kNeverExpires : unix_now() + kWaitingSessionSeconds;
  if (auto inserted = conn.execute("INSERT INTO sessions VALUES(?,?,?)", hash_token(token), account_id, expires);
      !inserted)
    return fail(std::move(inserted.error()));

  // Reading the user back by token also confirms that the new session resolves. The waiting branch
  // cannot do this, because the session query demands approval, so it reads name and email from
  // the account row.
  if (*approved) {
    auto user = session_user(conn, token);
    if (!user) return fail(std::move(user.error()));
    return nlohmann::json{{"token", token}, {"user", contract::user_to_json(*user)}};
  }
  auto stmt = conn.prepare("SELECT name,email FROM users WHERE id=?");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(account_id); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(std::string(db::kNoRows));
  auto name = stmt->get<std::string>(0);
  if (!name) return fail(std::move(name.error()));
  auto email = stmt->get<std::string>(1);
  if (!email) return fail(std::move(email.error()));
  return nlohmann::json{{"pending", true},
                        {"pending_token", token},
                        {"pending_account", {{"name", std::move(*name)}, {"email", std::move(*email)}}}};
}

// A missing token is refused before any query; an unknown token, an expired session and an
// unapproved account all end in the same "AUTH_REQUIRED".
Result<contract::User> session_user(const db::Connection& conn, const std::optional<std::string>& session) {
  if (!session) return fail(std::string(kAuthRequired));
  auto stmt = conn.prepare(kSessionQuery);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(hash_token(*session), unix_now()); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(std::string(kAuthRequired));
  return read_user_row(*stmt);
}

Result<contract::User> require_owner(const db::Connection& conn, const std::optional<std::string>& session) {
  auto user = session_user(conn, session);
  // Session errors pass through unchanged, so the owner message appears only for a user who is
  // signed in.
  if (user && user->role != "owner") return fail(std::string(kOwnerRequired));
  return user;
}

db::TransactionCheck session_check(std::optional<std::string> session, int64_t user_id, std::string owner_message) {
  // The closure owns copies of the session and message because it runs later, after this call's
  // arguments are gone; the connection is passed in when it runs.
  return [session = std::move(session), user_id,
          owner_message = std::move(owner_message)](const db::Connection& conn) -> Status {
    auto user = session_user(conn, session);
    if (!user) return fail(std::move(user.error()));
    // The token may be live yet belong to a different account than the one the request began with.
    if (user->id != user_id) return fail(std::string(kAuthRequired));
    if (!owner_message.empty() && user->role != "owner") return fail(owner_message);
    return {};
  };
}

void keep_checking_session(db::Connection& conn, const std::optional<std::string>& session,
                           const contract::User& user, std::string owner_message) {
  conn.set_transaction_check(session_check(session, user.id, std::move(owner_message)));
}

Status end_session(const db::Connection& conn, const std::optional<std::string>& session) {
  if (!session) return {};
  auto ended = conn.execute("DELETE FROM sessions WHERE token_hash=?", hash_token(*session));
  if (!ended) return fail(std::move(ended.error()));
  return {};
}

}  // namespace orvex::auth
