// Sessions: creating them, resolving a token to the signed-in user, ending
// one, and the owner check.
//
// A session of an approved account never expires; one created while the
// account waits for approval lives 12 hours. Only the hash of a token is
// stored (secrets.h). Stateless; each call works on the caller's connection
// and, when the caller has one open, inside its transaction.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "contract/responses.h"
#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

inline constexpr std::string_view kAuthRequired = "AUTH_REQUIRED";
inline constexpr std::string_view kOwnerRequired = "Owner access required.";
inline constexpr int64_t kNeverExpires = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kWaitingSessionSeconds = 43200;

// Whole seconds since the Unix epoch; a clock before the epoch reads 0.
int64_t unix_now();

// A new session for the account: {token, user} when it is approved, the
// pending form {pending, pending_token, pending_account} when it waits.
Result<nlohmann::json> create_session(const db::Connection& conn, int64_t account_id);

// The user of a live session of an approved account, or "AUTH_REQUIRED".
Result<contract::User> session_user(const db::Connection& conn, const std::optional<std::string>& session);

// `session_user`, and the role must be "owner" ("Owner access required.").
Result<contract::User> require_owner(const db::Connection& conn, const std::optional<std::string>& session);

// Ends the session of the token, if there is one; no token, or one that
// is no longer stored, is not an error.
Status end_session(const db::Connection& conn, const std::optional<std::string>& session);

}  // namespace orvex::auth
