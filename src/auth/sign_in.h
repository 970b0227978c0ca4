// The `auth` command: one sign-in action carried out on the request's
// connection.
//
// The request service calls this without any session check, since signing
// in is how a person gets a session; each action that needs a signed-in
// person checks the session itself. Keeps nothing between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/request.h"
#include "contract/request_result.h"
#include "storage/sqlite.h"

namespace orvex::auth {

inline constexpr std::string_view kGoogleUnavailable = "Google sign-in is not available yet.";

RequestResult handle_auth(db::Connection& conn, contract::Action action, std::optional<std::string> session);

}  // namespace orvex::auth
