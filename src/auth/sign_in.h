// The `auth` command: one sign-in action carried out on the request's
// connection.
//
// The request service calls this without any session check, since signing
// in is how a person gets a session; each action that needs a signed-in
// person checks the session itself. Keeps nothing between calls.
#pragma once

#include <optional>
#include <string>

#include "contract/request.h"
#include "contract/request_result.h"
#include "google/google_settings.h"
#include "storage/sqlite.h"

namespace orvex::auth {

// With the Google settings this program was built with.
RequestResult handle_auth(db::Connection& conn, contract::Action action, std::optional<std::string> session);

RequestResult handle_auth(db::Connection& conn, contract::Action action, std::optional<std::string> session,
                          const google::GoogleSettings& settings);

}  // namespace orvex::auth
