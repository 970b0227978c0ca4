/*
 * Creates password accounts and checks passwords at login; both end in create_session for the
 * account's row. Registration does its slow hashing first, then writes user and session in one
 * transaction. Login works in separate steps instead: count the attempt, look up the hash, verify,
 * clear the count, open the session.
 */
#include "auth/password_sign_in.h"

#include <optional>
#include <string>

#include "auth/login_throttle.h"
#include "auth/passwords.h"
#include "auth/sessions.h"
#include "contract/defaults.h"
#include "util/text.h"

namespace orvex::auth {
namespace {

// These limits count bytes of the untrimmed text: a name of 76 two-byte letters is 152 bytes and
// is refused.
constexpr size_t kMaxNameBytes = 150;
constexpr size_t kMaxCountryBytes = 100;
constexpr size_t kMaxPhoneBytes = 40;

std::string trimmed_or(std::string_view value, std::string_view fallback) {
  const auto trimmed = text::trim(value);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

// An empty `hash` means that the account exists but its password_hash is NULL, which differs from
// having no account.
struct StoredPassword {
  int64_t id = 0;
  std::optional<std::string> hash;
};

// The account of an address, or none when there is no such account.
Result<std::optional<StoredPassword>> find_password(const db::Connection& conn, std::string_view mail) {
  auto stmt = conn.prepare("SELECT id,password_hash FROM users WHERE email=?");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(mail); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<StoredPassword>{};
  auto id = stmt->get<int64_t>(0);
  if (!id) return fail(std::move(id.error()));
  auto hash = stmt->get<std::optional<std::string>>(1);
  if (!hash) return fail(std::move(hash.error()));
  return std::optional<StoredPassword>{StoredPassword{*id, std::move(*hash)}};
}

}  // namespace

Result<nlohmann::json> register_account(const db::Connection& conn, const contract::Register& request) {
  auto mail = validate_email(request.email);
  if (!mail) return fail(std::move(mail.error()));
  if (text::trim(request.name).empty() || request.name.size() > kMaxNameBytes ||
      request.country.size() > kMaxCountryBytes || request.phone.size() > kMaxPhoneBytes)
    return fail("Check your name, country and phone number.");
  // Argon2 is slow by design, so it runs before the transaction; inside, it would hold SQLite's
  // write lock and block other writers.
  auto hash = hash_password(request.password);
  if (!hash) return fail(std::move(hash.error()));

  return db::in_transaction(conn, db::TransactionMode::Immediate, [&]() -> Result<nlohmann::json> {
    // Read under the write lock, so two simultaneous registrations cannot both find the table
    // empty and both become owner.
    auto first = conn.query_value<bool>("SELECT NOT EXISTS(SELECT 1 FROM users)");
    if (!first) return fail(std::move(first.error()));
    auto inserted = conn.execute(
        "INSERT INTO users(name,email,password_hash,country,phone,role,approved,business,business_type,address,"
        "created_at) VALUES(?,?,?,?,?,?,1,?,?,?,?)",
        std::string(text::trim(request.name)), *mail, *hash, trimmed_or(request.country, contract::default_country()),
        std::string(text::trim(request.phone)), std::string(*first ? "owner" : "member"),
        trimmed_or(request.business, "Quarno Warehouse"),
        trimmed_or(request.business_type, contract::default_business_type()), std::string(text::trim(request.address)),
        unix_now());
    // A taken address is the usual cause; the constraint text is not for the
    // screen.
    if (!inserted) return fail("Unable to register this email. Try signing in.");
    // A failure here also rolls back the new user, leaving the address free for another try. The
    // row id must be read before any other insert on this connection.
    return create_session(conn, conn.last_insert_rowid());
  });
}

Result<nlohmann::json> login(const db::Connection& conn, std::string_view email, std::string_view password) {
  auto mail = validate_email(email);
  // Input refused here gets the same message as a wrong password and uses up no attempt.
  if (!mail || password.size() > kMaxPasswordBytes) return fail(std::string(kWrongCredentials));
  if (auto counted = count_password_attempt(conn, *mail); !counted) return fail(std::move(counted.error()));

  auto account = find_password(conn, *mail);
  if (!account) return fail(std::move(account.error()));
  const bool has_hash = *account && (*account)->hash;
  std::string stored;
  if (has_hash) {
    stored = *(*account)->hash;
  } else {
    stored = placeholder_hash();
  }
  // The verification stands first so that it runs even without a hash; swapping the operands would
  // skip it and answer sooner. Past this line has_hash is true, so `account` can be dereferenced.
  if (!verify_password(password, stored) || !has_hash) return fail(std::string(kWrongCredentials));

  if (auto cleared = clear_password_attempts(conn, *mail); !cleared) return fail(std::move(cleared.error()));
  return create_session(conn, (*account)->id);
}

}  // namespace orvex::auth
