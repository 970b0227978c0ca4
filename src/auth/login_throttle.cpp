/*
 * Keeps one row per address with its attempt count and the time its window ends. Counting and
 * clearing are separate calls, with the password check between them.
 */
#include "auth/login_throttle.h"

#include "auth/sessions.h"

namespace orvex::auth {

Status count_password_attempt(const db::Connection& conn, std::string_view mail) {
  return db::in_transaction(conn, db::TransactionMode::Immediate, [&]() -> Status {
    // Ended windows go first, or an old full count would still refuse the address.
    if (auto purged = conn.execute("DELETE FROM login_attempts WHERE reset_at<=?", unix_now()); !purged)
      return fail(std::move(purged.error()));
    auto count =
        conn.query_value<int64_t>("SELECT coalesce((SELECT attempts FROM login_attempts WHERE email=?),0)", mail);
    if (!count) return fail(std::move(count.error()));
    // The refusal rolls back, so the purge above is undone with it.
    if (*count >= kAttemptsPerWindow) return fail(std::string(kTooManyAttempts));
    // The conflict arm leaves reset_at alone, so later attempts do not extend the window. Counts 0
    // to 4 pass; at 5 the sixth attempt is refused.
    if (auto counted = conn.execute(
            "INSERT INTO login_attempts VALUES(?,1,?) ON CONFLICT(email) DO UPDATE SET attempts=attempts+1", mail,
            unix_now() + kLoginWindowSeconds);
        !counted)
      return fail(std::move(counted.error()));
    return {};
  });
}

Status clear_password_attempts(const db::Connection& conn, std::string_view mail) {
  auto cleared = conn.execute("DELETE FROM login_attempts WHERE email=?", mail);
  if (!cleared) return fail(std::move(cleared.error()));
  return {};
}

}  // namespace orvex::auth
