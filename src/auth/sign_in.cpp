/*
 * Answers one authentication action by dispatching on the type held in the action variant. Both
 * public entry points end in a std::visit whose arms call the helpers here or the registration,
 * login and Google functions declared elsewhere in auth. The helpers work on the caller's
 * connection and pass failures back as a failed RequestResult. Those that act for a signed-in
 * person resolve the session before their own writes. Both password changes hash the new password
 * before they count a login attempt or consume a ticket, so an unacceptable password costs
 * neither.
 */
#include "auth/sign_in.h"

#include "auth/account_store.h"
#include "auth/google_identity.h"
#include "auth/google_road.h"
#include "auth/login_throttle.h"
#include "auth/password_sign_in.h"
#include "auth/passwords.h"
#include "auth/secrets.h"
#include "auth/sessions.h"
#include "auth/setup_tickets.h"
#include "contract/writers.h"

namespace orvex::auth {
namespace {

namespace c = contract;
using Session = std::optional<std::string>;

// Tighter than the 1,024 bytes hash_password accepts, and applied to reset_password alone.
constexpr size_t kMaxResetPasswordBytes = 256;
// One text covers an unknown, an expired and an already exchanged ticket, since all three simply
// find no row.
constexpr std::string_view kApprovalExpired = "This approval check has expired. Sign in again to check your account.";
constexpr std::string_view kWrongCurrentPassword = "Your current password is incorrect.";

// Merges several lambdas into one visitor. The using declaration brings every base's call operator
// into one overload set; without it, a call would be ambiguous between the bases.
template <class... Arms>
struct Overloaded : Arms... {
  using Arms::operator()...;
};

// Returns the session's user and makes the session permanent again. Dereferencing the session
// below relies on session_user having already failed for an absent one.
RequestResult me(db::Connection& conn, const Session& session) {
  auto user = session_user(conn, session);
  if (!user) return fail(std::move(user.error()));
  keep_checking_session(conn, session, *user);
  auto kept = db::in_transaction(conn, db::TransactionMode::Immediate, [&] {
    // The expires_at condition leaves an already permanent session unmatched, so repeated calls do
    // not rewrite its row.
    return conn.execute("UPDATE sessions SET expires_at=? WHERE token_hash=? AND expires_at<?", kNeverExpires,
                        hash_token(*session), kNeverExpires);
  });
  if (!kept) return fail(std::move(kept.error()));
  return nlohmann::json{{"user", c::user_to_json(*user)}};
}

// Exchanges a waiting session for a full one once the account is approved. Until then it can be
// asked repeatedly, because the pending answer changes nothing.
RequestResult approval_status(const db::Connection& conn, const std::string& ticket) {
  // Immediate mode takes the write lock before the read, so no other connection can approve the
  // account or use up the ticket between the check and the exchange.
  auto tx = db::Transaction::begin(conn, db::TransactionMode::Immediate);
  if (!tx) return fail(std::move(tx.error()));
  const std::string ticket_hash = hash_token(ticket);
  auto stmt = conn.prepare(
      "SELECT u.id,u.approved FROM users u JOIN sessions s ON s.user_id=u.id WHERE s.token_hash=? AND "
      "s.expires_at>?");
  if (!stmt) return fail(std::move(stmt.error()));
  // The comparison is strict: with expires_at 1000 and a current time of 1000, the ticket has
  // already expired.
  if (auto bound = stmt->bind_all(ticket_hash, unix_now()); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(std::string(kApprovalExpired));
  auto id = stmt->get<int64_t>(0);
  if (!id) return fail(std::move(id.error()));
  auto approved = stmt->get<bool>(1);
  if (!approved) return fail(std::move(approved.error()));
  // The statement still stands on its row. Replacing it with an empty one releases the read before
  // the writes and the end of the transaction.
  stmt = db::Statement();
  if (!*approved) return nlohmann::json{{"pending", true}};  // the guard rolls back

  // The new session and the deletion of the old one share this transaction. If either fails, the
  // guard undoes both and the ticket can be tried again.
  auto result = create_session(conn, *id);
  if (!result) return result;
  // The waiting session has done its job once it is exchanged.
  if (auto used = conn.execute("DELETE FROM sessions WHERE token_hash=?", ticket_hash); !used)
    return fail(std::move(used.error()));
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  return result;
}

RequestResult logout(const db::Connection& conn, const Session& session) {
  if (auto ended = end_session(conn, session); !ended) return fail(std::move(ended.error()));
  return nlohmann::json(nullptr);
}

// A session alone must not be enough to take over an account: a password
// change needs the present password, checked under the login throttle.
Status check_current_password(const db::Connection& conn, const c::User& user, const std::string& current) {
  // The outer result holds a query failure and the inner optional a NULL password_hash, so the two
  // need separate checks.
  auto stored = conn.query_value<std::optional<std::string>>("SELECT password_hash FROM users WHERE id=?", user.id);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return {};  // nothing to confirm against
  // The attempt is counted before the password is verified, so a wrong guess stays on the counter.
  // The counter is keyed by email and shared with login; only a correct password reaches the line
  // that clears it.
  if (auto counted = count_password_attempt(conn, user.email); !counted) return counted;
  if (!verify_password(current, **stored)) return fail(std::string(kWrongCurrentPassword));
  return clear_password_attempts(conn, user.email);
}

// Replaces the signed-in user's password. The new password is judged before the current one, so a
// password that is too short or too long does not use up an attempt.
RequestResult reset_password(db::Connection& conn, const c::ResetPassword& reset, const Session& session,
                             const google::GoogleSettings& settings) {
  auto user = session_user(conn, session);
  if (!user) return fail(std::move(user.error()));
  keep_checking_session(conn, session, *user);
  auto hash = hash_password(reset.password);
  if (!hash) return fail(std::move(hash.error()));
  // A 300-byte password gets a hash and is stopped here, while one that hash_password itself
  // refuses has already returned with that function's message.
  if (reset.password.size() > kMaxResetPasswordBytes) return fail("Use at most 256 bytes for the password.");
  // A Google-linked account is confirmed by choosing it again in the
  // browser, through the account service.
  if (user->google_connected) {
    if (auto stored = reset_google_password(conn, settings, *user, reset.password, *hash, session); !stored)
      return fail(std::move(stored.error()));
    return nlohmann::json{{"success", true}};
  }
  if (auto confirmed = check_current_password(conn, *user, reset.current); !confirmed)
    return fail(std::move(confirmed.error()));
  // The session is passed along so that the caller stays signed in while the account's other
  // sessions end.
  if (auto stored = set_local_password(conn, user->email, *hash, false, session); !stored)
    return fail(std::move(stored.error()));
  return nlohmann::json{{"success", true}};
}

RequestResult set_master_password(const db::Connection& conn, const c::SetMasterPassword& request,
                                  const Session& session, const google::GoogleSettings& settings) {
  // Hashing first means a refused password returns before the local ticket is consumed, leaving
  // the ticket usable for another try.
  auto hash = hash_password(request.password);
  if (!hash) return fail(std::move(hash.error()));
  // Tickets of the account service go back to the service.
  if (!request.ticket.starts_with(kLocalTicketPrefix))
    return service_master_password(conn, settings, request, *hash, session);

  auto form = consume_local_ticket(conn, request.ticket, request.email);
  if (!form) return fail(std::move(form.error()));
  // The password is stored only after this sign-in succeeds, because storing it needs both the
  // form from the ticket and the sign-in's result.
  auto result = continue_google_sign_in(conn, *form, false, session);
  if (!result) return result;
  if (auto stored = store_master_password(conn, *form, *result, *hash, true); !stored)
    return fail(std::move(stored.error()));
  return result;
}

// Lists unapproved accounts for the owner, lowest id first. With nobody waiting the answer is an
// empty array, not null.
RequestResult pending(const db::Connection& conn, const Session& session) {
  if (auto owner = require_owner(conn, session); !owner) return fail(std::move(owner.error()));
  auto stmt = conn.prepare("SELECT id,name,email FROM users WHERE approved=0 ORDER BY id");
  if (!stmt) return fail(std::move(stmt.error()));
  nlohmann::json list = nlohmann::json::array();
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return list;
    auto waiting = map_pending_user_row(*stmt);
    if (!waiting) return fail(std::move(waiting.error()));
    list.push_back(std::move(*waiting));
  }
}

RequestResult approve(db::Connection& conn, int64_t id, const Session& session) {
  auto owner = require_owner(conn, session);
  if (!owner) return fail(std::move(owner.error()));
  keep_checking_session(conn, session, *owner, std::string(kOwnerRequired));
  auto approved = db::in_transaction(conn, db::TransactionMode::Immediate, [&] {
    // Unknown ids and accounts already approved match no row, which is not an error: the answer is
    // null either way.
    return conn.execute("UPDATE users SET approved=1 WHERE id=? AND approved=0", id);
  });
  if (!approved) return fail(std::move(approved.error()));
  return nlohmann::json(nullptr);
}

}  // namespace

RequestResult handle_auth(db::Connection& conn, contract::Action action, std::optional<std::string> session) {
  return handle_auth(conn, std::move(action), std::move(session), google::build_google_settings());
}

RequestResult handle_auth(db::Connection& conn, contract::Action action, std::optional<std::string> session,
                          const google::GoogleSettings& settings) {
  // std::visit needs an arm for every alternative, so a new action type without one fails to
  // compile. It also needs one common return type, which is why each lambda spells out
  // RequestResult.
  return std::visit(
      Overloaded{
          [&](const c::Config&) -> RequestResult {
            // Offered only when the build carries both Google settings.
            return nlohmann::json{{"google_configured", google::google_configured(settings)}};
          },
          [&](const c::Register& r) -> RequestResult { return register_account(conn, r); },
          [&](const c::CompleteGoogle& r) -> RequestResult { return complete_google(conn, r, session); },
          [&](const c::Login& r) -> RequestResult { return login(conn, r.email, r.password); },
          [&](const c::Me&) -> RequestResult { return me(conn, session); },
          [&](const c::ApprovalStatus& r) -> RequestResult { return approval_status(conn, r.ticket); },
          [&](const c::Logout&) -> RequestResult { return logout(conn, session); },
          [&](const c::Google&) -> RequestResult { return google_action(conn, settings, session); },
          [&](const c::ResetPassword& r) -> RequestResult { return reset_password(conn, r, session, settings); },
          [&](const c::SetMasterPassword& r) -> RequestResult { return set_master_password(conn, r, session, settings); },
          [&](const c::Pending&) -> RequestResult { return pending(conn, session); },
          [&](const c::Approve& r) -> RequestResult { return approve(conn, r.id, session); },
      },
      action);
}

}  // namespace orvex::auth
