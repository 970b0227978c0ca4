/*
 * Gets an authorization from the browser, has the account service exchange it, and reduces the
 * answer to a ticket form or an identity form. That form then either goes to
 * continue_google_sign_in or confirms who is resetting a password. Browser and service steps come
 * before the database writes, so a failure in them leaves the workspace as it was. Errors pass up
 * as messages.
 */
#include "auth/google_road.h"

#include "auth/google_identity.h"
#include "auth/setup_tickets.h"
#include "google/account_service.h"
#include "google/google_sign_in.h"

namespace orvex::auth {
namespace {

using nlohmann::json;

constexpr std::string_view kIncomplete = "Incomplete portal sign-in response.";
constexpr std::string_view kOriginalAccount = "Use the original Google account.";

// The result points into `object` and must not outlive it. A key holding JSON null gives a pointer
// to that null, not nullptr, so callers still have to check the type.
const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Accepts nullptr, so a result of member can be passed straight in. It has to come before get_ref,
// which throws on a value of another type.
bool is_text(const json* value) { return value && value->is_string(); }

// The identity form of an answer whose `user` has a non-empty e-mail.
Result<json> identity_form(const json& answer, bool legacy_google) {
  // A missing user, a user that is not an object and an empty email all end in the same message,
  // because member answers nullptr for the first two.
  const json* user = member(answer, "user");
  const json* email = user ? member(*user, "email") : nullptr;
  if (!is_text(email) || email->get_ref<const std::string&>().empty()) return fail(std::string(kIncomplete));
  return json{{"legacyGoogle", legacy_google}, {"user", *user}, {"email", *email}};
}

bool same_ascii_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The browser step and the code exchange; `reset_email` is sent for a
// password reset.
Result<json> sign_in_and_exchange(const google::GoogleSettings& settings, const std::optional<std::string>& reset_email) {
  const auto browser = google::system_browser();
  auto authorization = google::google_sign_in(settings, *browser);
  if (!authorization) return fail(std::move(authorization.error()));
  // The verifier and redirect address must come from the same authorization as the code: under
  // OAuth with PKCE a code is exchanged only together with the pair it was requested with.
  json body{{"clientId", std::string(google::trimmed_client_id(settings))},
            {"code", authorization->code},
            {"codeVerifier", authorization->code_verifier},
            {"redirectUri", authorization->redirect_uri}};
  // An ordinary sign-in leaves the key out altogether instead of sending null.
  if (reset_email) body["resetEmail"] = *reset_email;
  auto answer = google::account_service_post(settings, "auth/google/exchange", body);
  if (!answer) return fail(std::move(answer.error()));
  return exchange_answer_form(*answer);
}

Result<json> post_master_password(const google::GoogleSettings& settings, const std::string& email,
                                  const std::string& password, const std::string& ticket) {
  return google::account_service_post(settings, "auth/google/master-password",
                                      json{{"email", email}, {"password", password}, {"setupTicket", ticket}});
}

}  // namespace

Result<json> exchange_answer_form(const json& answer) {
  // The ticket wins when an answer holds both a ticket and a user. If either the ticket or the
  // email is not text, the answer is read as an identity instead.
  const json* ticket = member(answer, "setupTicket");
  const json* email = member(answer, "email");
  if (is_text(ticket) && is_text(email)) return json{{"email", *email}, {"setupTicket", *ticket}};
  // The presence of the key decides, not its value: a user with googleConnected false gives
  // legacyGoogle false, and a user without the key gives true.
  const json* user = member(answer, "user");
  return identity_form(answer, !(user && member(*user, "googleConnected")));
}

Result<json> google_action(const db::Connection& conn, const google::GoogleSettings& settings,
                           const std::optional<std::string>& session) {
  if (!google::google_configured(settings)) return fail(std::string(kGoogleUnavailable));
  auto form = sign_in_and_exchange(settings, std::nullopt);
  if (!form) return form;
  return continue_google_sign_in(conn, *form, true, session);
}

// The token of `signed_in` names the session to keep. When there is none, as in a ticket form,
// set_local_password gets no session to keep.
Status store_master_password(const db::Connection& conn, const json& form, const json& signed_in,
                             std::string_view hash, bool record_device) {
  const json* email = member(form, "email");
  if (!is_text(email)) return fail("Missing email.");
  std::optional<std::string> kept;
  if (const json* token = member(signed_in, "token"); is_text(token)) kept = token->get<std::string>();
  return set_local_password(conn, email->get_ref<const std::string&>(), hash, record_device, kept);
}

Result<json> service_master_password(const db::Connection& conn, const google::GoogleSettings& settings,
                                     const contract::SetMasterPassword& request, const std::string& hash,
                                     const std::optional<std::string>& session) {
  if (!google::google_configured(settings)) return fail(std::string(kGoogleUnavailable));
  auto answer = post_master_password(settings, request.email, request.password, request.ticket);
  if (!answer) return answer;
  // The legacy flag is fixed to false here, whatever the answer holds, and the call below passes
  // false for from_google_action, so the road cannot lead back to a local setup ticket.
  auto form = identity_form(*answer, false);
  if (!form) return form;
  auto result = continue_google_sign_in(conn, *form, false, session);
  if (!result) return result;
  // Runs after the sign-in because it needs the new token from the result; the result is handed
  // out only once the hash is stored.
  if (auto stored = store_master_password(conn, *form, *result, hash, false); !stored)
    return fail(std::move(stored.error()));
  return result;
}

Status reset_google_password(const db::Connection& conn, const google::GoogleSettings& settings,
                             const contract::User& user, const std::string& password, const std::string& hash,
                             const std::optional<std::string>& session) {
  if (!google::google_configured(settings)) return fail(std::string(kGoogleUnavailable));
  auto form = sign_in_and_exchange(settings, user.email);
  if (!form) return fail(std::move(form.error()));
  const json* email = member(*form, "email");
  // The browser lets the user pick any Google account, so the address is compared before anything
  // is changed at the service or here.
  if (!is_text(email) || !same_ascii_letters(email->get_ref<const std::string&>(), user.email))
    return fail(std::string(kOriginalAccount));

  // With a ticket the service must accept the new password first; the local hash is written only
  // after that, so a refusal leaves the old one in place.
  if (const json* ticket = member(*form, "setupTicket"); is_text(ticket)) {
    auto confirmed = post_master_password(settings, user.email, password, ticket->get<std::string>());
    if (!confirmed) return fail(std::move(confirmed.error()));
    return set_local_password(conn, user.email, hash, false, session);
  }
  // Without a ticket only a legacy identity may go on; a flag that is missing or not a boolean
  // counts as false.
  const json* legacy = member(*form, "legacyGoogle");
  if (!(legacy && legacy->is_boolean() && legacy->get<bool>()))
    return fail("The portal needs its password reset update.");
  const json* account = member(*form, "user");
  const json* sub = account ? member(*account, "id") : nullptr;
  // An id that is not text is bound as NULL, and in SQL google_sub=NULL is never true, so the
  // reset is refused even for a row whose google_sub is NULL.
  auto same_account = conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM users WHERE id=? AND google_sub=?)",
                                             user.id, is_text(sub) ? std::optional<std::string>(sub->get<std::string>())
                                                                   : std::optional<std::string>());
  if (!same_account) return fail(std::move(same_account.error()));
  if (!*same_account) return fail(std::string(kOriginalAccount));
  // This path posts nothing to the master-password endpoint, and unlike the ticket path it passes
  // true for record_device.
  return set_local_password(conn, user.email, hash, true, session);
}

}  // namespace orvex::auth
