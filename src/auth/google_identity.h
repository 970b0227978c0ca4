// Turning a verified Google identity into a workspace session.
//
// The Google road ends in a form: the ticket form {email, setupTicket} (a
// master password must be set first) or the identity form {user, email,
// legacyGoogle}. `continue_google_sign_in` decides what a form leads to;
// `complete_google_identity` finds the account linked to the identity (or,
// in a workspace without an owner, creates the owner) and opens a session.
// Google sign-in never creates a second account. Stateless; the writes of
// each call run in one BEGIN IMMEDIATE transaction.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "contract/request.h"
#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

struct GoogleIdentity {
  std::string sub;  // the Google account's subject identifier
  std::string email;
  std::string name;
  std::optional<std::string> picture;
};

// The answer for a form: the ticket form unchanged, a local setup ticket
// (only `from_google_action`, for a legacy identity without a master
// password on this device), or the sign-in result.
Result<nlohmann::json> continue_google_sign_in(const db::Connection& conn, const nlohmann::json& form,
                                               bool from_google_action, const std::optional<std::string>& session);

Result<nlohmann::json> complete_google_identity(const db::Connection& conn, const GoogleIdentity& identity,
                                                const std::optional<std::string>& session);

// The signed-in account supplies its business details; answers a sign-in
// result with a new session in place of the one the request carried.
Result<nlohmann::json> complete_google(db::Connection& conn, const contract::CompleteGoogle& request,
                                       const std::optional<std::string>& session);

}  // namespace orvex::auth
