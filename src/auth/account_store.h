// The account tables as the sign-in code uses them.
//
// `users`, `sessions` and `login_attempts` come from the schema migrations;
// `device_passwords` and `google_password_setup` are created on demand by
// `ensure_password_tables`. This file turns their rows into records; the
// flows live beside it (sessions, password_sign_in, setup_tickets, ...).
// Stateless; each call works on the caller's connection.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "contract/responses.h"
#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

// Creates `device_passwords` and `google_password_setup` when missing; safe
// inside an open transaction.
Status ensure_password_tables(const db::Connection& conn);

// One row of the session query (id, name, email, role, picture,
// google_connected, business, phone, country, business_type, address).
Result<contract::User> read_user_row(const db::Statement& row);

// One row (id, name, email) of the pending query as {id, name, email}.
Result<nlohmann::json> map_pending_user_row(const db::Statement& row);

}  // namespace orvex::auth
