/*
 * Turns an operation path and a JSON body into one HTTPS POST, then folds the outcome into a JSON
 * value or a single message. A transfer without an answer gives the fixed unreachable text. A 2xx
 * answer passes its parsed body on, unless that is null, unreadable or marked as failed. The
 * remaining answers go through the message lookup, which prefers the service's own words.
 */
#include "google/account_service.h"

#include "contract/writers.h"
#include "google/embedded_files.h"
#include "platform/https_client.h"
#include "util/text.h"

namespace orvex::google {
namespace {

constexpr size_t kAnswerLimit = 1024 * 1024;

// The message of a refused call: `error` when it is a text (even an empty
// one), else `status` when it is a text, else a fixed text.
std::string refusal_message(const nlohmann::json& answer) {
  if (answer.is_object()) {
    for (const char* name : {"error", "status"})
      if (const auto it = answer.find(name); it != answer.end() && it->is_string()) return it->get<std::string>();
  }
  return "Portal request failed.";
}

// The test is for a boolean false: the text "false", a missing member, an array and a bare scalar
// do not count as failure.
bool says_failure(const nlohmann::json& answer) {
  if (!answer.is_object()) return false;
  const auto it = answer.find("success");
  return it != answer.end() && it->is_boolean() && !it->get<bool>();
}

}  // namespace

Result<nlohmann::json> account_service_post(const GoogleSettings& settings, std::string_view operation,
                                            const nlohmann::json& body) {
  platform::HttpsRequest request{
      .url = std::string(text::trim(settings.service_origin)) + "/api/orvex/" + std::string(operation),
      .headers = {"Content-Type: application/json", "Accept: application/json"},
      .user_agent = "quarno_orvex/1.0.0",
      .post = true,
      .body = contract::compact_text(body),
      .trust_file = settings.trust_file,
      .follow_redirects = false,
      .timeout = settings.service_timeout,
      .body_limit = kAnswerLimit,
  };
  if (settings.trust_file.empty()) request.trusted_roots_pem = public_roots_pem();
  auto answer = platform::https_request(request);
  if (!answer) return fail(std::string(kServiceUnreachable));

  const auto value = nlohmann::json::parse(answer->body, nullptr, false);
  // Unparsable text becomes null, so the one null check below covers an empty body, HTML and a
  // literal null.
  const auto parsed = value.is_discarded() ? nlohmann::json(nullptr) : value;
  if (answer->status >= 200 && answer->status <= 299) {
    if (parsed.is_null()) return fail("Invalid portal response.");
    if (!says_failure(parsed)) return parsed;
  }
  return fail(refusal_message(parsed));
}

}  // namespace orvex::google
