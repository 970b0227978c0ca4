// The body of every `inventory_request` call: runs the request through the
// request service and keeps the page's session across restarts in the
// user's credential store.
//
// An `auth` `me` request without a session gets the remembered token; an
// answer that hands out a `token` is remembered; `logout` and
// `restore_backup` forget the entry when it holds the token they carried.
// It blocks the calling thread for the whole request (a blocking-pool
// thread of the bridge). Concurrent calls share nothing but the database
// and the store; the last write to the entry wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "contract/request.h"
#include "shell/credentials/credential_store.h"
#include "util/result.h"

namespace orvex::desktop {

inline constexpr std::string_view kSessionService = "com.quarnosolutions.orvex.session";

// The store account of a database file: the lowercase hexadecimal SHA-256
// of the path's text (ill-formed UTF-8 replaced by U+FFFD).
std::string session_account(const std::filesystem::path& database_path);

// The answer's JSON text, or the message the call rejects with.
Result<std::string> run_inventory_request(contract::Request request, shell::CredentialStore& store);

}  // namespace orvex::desktop
