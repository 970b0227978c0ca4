// The per-address throttle of password checks: at most five in a window of
// 15 minutes that starts with the first one.
//
// An attempt is counted, and committed, before the password is checked, so
// that neither a crash nor a slow Argon2 computation lets a guess go
// uncounted, and parallel guesses are ordered by SQLite's write lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

inline constexpr std::string_view kTooManyAttempts = "Too many attempts. Try again in 15 minutes.";
inline constexpr int64_t kLoginWindowSeconds = 900;
inline constexpr int64_t kAttemptsPerWindow = 5;

// Purges ended windows, refuses the address when its window is full, and
// otherwise counts one attempt; all in one BEGIN IMMEDIATE transaction.
// `mail` is the normalised address.
Status count_password_attempt(const db::Connection& conn, std::string_view mail);

// Forgets the address's attempts after a correct password.
Status clear_password_attempts(const db::Connection& conn, std::string_view mail);

}  // namespace orvex::auth
