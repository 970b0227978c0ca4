// The Google arms of the sign-in actions that need the browser or the
// maker's account service: the `google` action, `set_master_password`
// with a ticket of the service, and the password reset of a Google-linked
// account.
//
// Each waits for the browser and the service on the request's own thread
// before it opens any transaction: nothing is written until the service
// has answered. A build without Google settings answers "Google sign-in is
// not available yet." and opens nothing. Stateless.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "contract/request.h"
#include "contract/responses.h"
#include "google/google_settings.h"
#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::auth {

inline constexpr std::string_view kGoogleUnavailable = "Google sign-in is not available yet.";

// The exchange's answer as the ticket form {email, setupTicket} or the
// identity form {legacyGoogle, user, email}.
Result<nlohmann::json> exchange_answer_form(const nlohmann::json& answer);

Result<nlohmann::json> google_action(const db::Connection& conn, const google::GoogleSettings& settings,
                                     const std::optional<std::string>& session);

// `set_master_password` with a ticket that the account service issued;
// `hash` is the new password's hash, made before anything was sent.
Result<nlohmann::json> service_master_password(const db::Connection& conn, const google::GoogleSettings& settings,
                                               const contract::SetMasterPassword& request, const std::string& hash,
                                               const std::optional<std::string>& session);

// Stores the master password of the account a Google sign-in has just
// signed in (the identity form's e-mail), keeping only the new session.
Status store_master_password(const db::Connection& conn, const nlohmann::json& form, const nlohmann::json& signed_in,
                             std::string_view hash, bool record_device);

// The new password of the signed-in Google-linked account, confirmed by
// choosing the same Google account in the browser.
Status reset_google_password(const db::Connection& conn, const google::GoogleSettings& settings,
                             const contract::User& user, const std::string& password, const std::string& hash,
                             const std::optional<std::string>& session);

}  // namespace orvex::auth
