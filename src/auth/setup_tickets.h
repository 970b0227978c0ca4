// Local setup tickets and the storing of a new local password.
//
// A local ticket ("orvex-local." and a 43-character random proof) stands
// for one verified Google identity for ten minutes and works once; the
// database keeps only its hash. `set_local_password` is the last step of
// every password change: it also voids open tickets and ends every other
// session of the account. Stateless.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

inline constexpr std::string_view kLocalTicketPrefix = "orvex-local.";
inline constexpr int64_t kSetupTicketSeconds = 600;

// Stores the proof of a new ticket for the identity form {user, email,
// legacyGoogle} and answers {"setupTicket": ticket, "email": form's email}.
Result<nlohmann::json> issue_setup_ticket(const db::Connection& conn, const nlohmann::json& identity_form);

// Uses up a live ticket issued for `email` (letter case aside) and answers
// the identity form it stood for, with `legacyGoogle` true.
Result<nlohmann::json> consume_local_ticket(const db::Connection& conn, std::string_view ticket,
                                            std::string_view email);

// Replaces the account's password hash, voids its open tickets, sets or
// clears its device mark, and ends all its sessions but `keep_session`;
// in one BEGIN IMMEDIATE transaction. "AUTH_REQUIRED" when no account has
// the address.
Status set_local_password(const db::Connection& conn, std::string_view email, std::string_view hash, bool record_device,
                          const std::optional<std::string>& keep_session);

}  // namespace orvex::auth
