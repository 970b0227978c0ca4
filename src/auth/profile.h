// The warehouse profile: the business name, phone and address on the
// owner's account row, and a logo in a one-row table of its own.
//
// Who may save is decided by the request service before this is called.
// Stateless; saving runs in one deferred transaction so the details and the
// logo change together.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "contract/request.h"
#include "contract/request_result.h"
#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

RequestResult handle_profile_action(const db::Connection& conn, contract::ProfileAction action);

// {name, phone, address, logo} of the workspace's first owner.
Result<nlohmann::json> read_warehouse_profile(const db::Connection& conn);

// Stores (or replaces) the logo; meant for an open transaction.
Status save_warehouse_logo(const db::Connection& conn, std::string_view logo);

}  // namespace orvex::auth
