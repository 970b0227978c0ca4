// Password registration and login.
//
// Registration creates an approved account and signs it in at once; the
// first account of an empty workspace becomes its owner, every later one a
// member. Login checks the password behind the per-address throttle.
// Both answer a sign-in result (sessions.h). Stateless.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "contract/request.h"
#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

inline constexpr std::string_view kWrongCredentials = "Email or password is incorrect.";

Result<nlohmann::json> register_account(const db::Connection& conn, const contract::Register& request);

Result<nlohmann::json> login(const db::Connection& conn, std::string_view email, std::string_view password);

}  // namespace orvex::auth
