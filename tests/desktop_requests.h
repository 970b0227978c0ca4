// Requests of the desktop bridge for tests: read from JSON as the page
// sends them and run through `run_inventory_request`.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "contract/reader.h"
#include "main/remembered_session.h"
#include "storage/database.h"

namespace orvex::testing {

inline nlohmann::json auth_request(nlohmann::json action, nlohmann::json session = nullptr) {
  nlohmann::json request = {{"command", "auth"}, {"auth", std::move(action)}};
  if (!session.is_null()) request["session"] = std::move(session);
  return request;
}

inline nlohmann::json register_action(const std::string& email, const std::string& name = "Ann") {
  return {{"action", "register"}, {"name", name}, {"email", email}, {"password", "correct horse battery"}};
}

inline nlohmann::json login_action(const std::string& email) {
  return {{"action", "login"}, {"email", email}, {"password", "correct horse battery"}};
}

// The answer as a value, or {"error": message}.
inline nlohmann::json run_desktop(const nlohmann::json& request, shell::CredentialStore& store) {
  auto read = contract::deserialize_request(request);
  if (!read) return {{"error", "unreadable: " + read.error()}};
  auto answer = desktop::run_inventory_request(std::move(*read), store);
  if (!answer) return {{"error", answer.error()}};
  return nlohmann::json::parse(*answer);
}

inline std::string store_account() { return desktop::session_account(*storage::database_path()); }

}  // namespace orvex::testing
