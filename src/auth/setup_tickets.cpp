/*
 * Issues one-time tickets for a verified identity, redeems them, and stores new local passwords.
 * `issue_setup_ticket` saves the ticket's hash with the address, the identity as JSON text and an
 * expiry; `consume_local_ticket` deletes the matching row and rebuilds the identity form from it.
 * `set_local_password` then replaces the hash and clears tickets, device mark and sessions in a
 * single transaction, so a failure at one step undoes the earlier ones.
 */
#include "auth/setup_tickets.h"

#include "auth/account_store.h"
#include "auth/secrets.h"
#include "auth/sessions.h"

namespace orvex::auth {
namespace {

// Gives no value for a non-object, a missing member or a member that is not text, so callers need
// no type checks and no exception arises from odd input.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<nlohmann::json> issue_setup_ticket(const db::Connection& conn, const nlohmann::json& identity_form) {
  if (auto ready = ensure_password_tables(conn); !ready) return fail(std::move(ready.error()));
  const std::string ticket = std::string(kLocalTicketPrefix) + new_random_token();
  if (auto purged = conn.execute("DELETE FROM google_password_setup WHERE expires<=?", unix_now()); !purged)
    return fail(std::move(purged.error()));

  const nlohmann::json* user = nullptr;
  nlohmann::json email = nullptr;
  if (identity_form.is_object()) {
    if (auto it = identity_form.find("user"); it != identity_form.end()) user = &*it;
    if (auto it = identity_form.find("email"); it != identity_form.end()) email = *it;
  }
  // Invalid UTF-8 in the identity is replaced, since `dump` would otherwise throw. A form without
  // a user is stored as the JSON text "null", which still parses when the ticket is used.
  const std::string identity =
      user ? user->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : std::string("null");
  // The hash covers the whole ticket, prefix included, so redeeming needs the full string. A
  // ticket issued at second 1000 expires at 1600 and last works at 1599. A form without a text
  // address binds no value, which the table refuses.
  if (auto stored = conn.execute("INSERT INTO google_password_setup VALUES(?,?,?,?)", hash_token(ticket),
                                 text_member(identity_form, "email"), identity, unix_now() + kSetupTicketSeconds);
      !stored)
    return fail(std::move(stored.error()));
  return nlohmann::json{{"setupTicket", ticket}, {"email", std::move(email)}};
}

Result<nlohmann::json> consume_local_ticket(const db::Connection& conn, std::string_view ticket,
                                            std::string_view email) {
  if (auto ready = ensure_password_tables(conn); !ready) return fail(std::move(ready.error()));
  // Finding and removing the proof in one statement makes a ticket work once
  // even when two requests present it together.
  auto stmt = conn.prepare(
      "DELETE FROM google_password_setup WHERE proof=? AND email=? COLLATE NOCASE AND expires>? RETURNING identity");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(hash_token(ticket), email, unix_now()); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  // A wrong address, an expired ticket and an already used one share this answer, and none of them
  // deletes a row.
  if (!*row) return fail("Sign in with Google again to set your password.");
  auto identity = stmt->get<std::string>(0);
  if (!identity) return fail(std::move(identity.error()));
  // The identity is copied out before this because a column can be read only while its row is
  // current. Running the statement to its end completes the DELETE.
  if (auto done = stmt->run(); !done) return fail(std::move(done.error()));

  nlohmann::json user;
  try {
    user = nlohmann::json::parse(*identity);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return nlohmann::json{{"user", std::move(user)}, {"email", std::string(email)}, {"legacyGoogle", true}};
}

Status set_local_password(const db::Connection& conn, std::string_view email, std::string_view hash, bool record_device,
                          const std::optional<std::string>& keep_session) {
  return db::in_transaction(conn, db::TransactionMode::Immediate, [&]() -> Status {
    if (auto ready = ensure_password_tables(conn); !ready) return ready;
    auto changed = conn.execute("UPDATE users SET password_hash=? WHERE email=?", hash, email);
    if (!changed) return fail(std::move(changed.error()));
    // No matching account means nothing to change; failing here stops before the deletes below.
    if (*changed != 1) return fail(std::string(kAuthRequired));
    if (auto voided = conn.execute("DELETE FROM google_password_setup WHERE email=? COLLATE NOCASE", email); !voided)
      return fail(std::move(voided.error()));
    // Clearing the mark first serves both cases: it stays cleared when `record_device` is false,
    // and the insert below finds no earlier mark for this address.
    if (auto cleared = conn.execute("DELETE FROM device_passwords WHERE email=?", email); !cleared)
      return fail(std::move(cleared.error()));
    if (record_device) {
      if (auto marked = conn.execute("INSERT INTO device_passwords VALUES(?)", email); !marked)
        return fail(std::move(marked.error()));
    }
    // With no session to keep, the comparison text is one that no token hash equals, so all of the
    // account's sessions end.
    const std::string kept = keep_session ? hash_token(*keep_session) : std::string();
    if (auto ended = conn.execute(
            "DELETE FROM sessions WHERE user_id=(SELECT id FROM users WHERE email=?) AND token_hash<>?", email, kept);
        !ended)
      return fail(std::move(ended.error()));
    return {};
  });
}

}  // namespace orvex::auth
