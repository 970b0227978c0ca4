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

// The check that a write of a signed-in request runs inside its own
// transaction: the session still belongs to the same approved account
// (else "AUTH_REQUIRED") and, when `owner_message` is not empty, that
// account is still the owner (else `owner_message`). The session is checked
// once before a request's handler runs and again here, under the database
// lock, because a restore may replace the workspace in between.
db::TransactionCheck session_check(std::optional<std::string> session, int64_t user_id,
                                   std::string owner_message = {});

// Installs `session_check` on the connection for the rest of its request.
void keep_checking_session(db::Connection& conn, const std::optional<std::string>& session,
                           const contract::User& user, std::string owner_message = {});

// Ends the session of the token, if there is one; no token, or one that
// is no longer stored, is not an error.
Status end_session(const db::Connection& conn, const std::optional<std::string>& session);

}  // namespace orvex::auth
