// The request reader: turns one JSON request into a `Request` with every
// default applied, or into exactly one message text.
//
// Two inputs, one set of rules. The console bridge hands over the JSON text
// itself: members are met in the order of the text (so repeated keys fail as
// duplicates), nesting is limited to 127 levels, only white space may follow
// the request object, and every message ends with " at line {n} column {n}".
// The desktop bridge hands over a value its shell has already parsed:
// members come in the order the value holds them (ascending byte order of
// the keys) and messages carry no position.
//
// Reading keeps nothing and touches no shared state: thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract/request.h"
#include "util/result.h"

namespace orvex::contract {

// Console path: a request as JSON text (at most 73,400,320 bytes in
// practice; the reader itself sets no size limit and never copies the text).
Result<Request> deserialize_request(std::string_view text);
inline Result<Request> deserialize_request(const std::string& text) {
  return deserialize_request(std::string_view(text));
}
inline Result<Request> deserialize_request(const char* text) {
  return deserialize_request(std::string_view(text));
}

// Desktop path: a request already parsed into a JSON value.
Result<Request> deserialize_request(const nlohmann::json& value);

// The nested readers, on parsed values (desktop order, no positions); the
// request reader uses the same rules for the members it meets.
Result<Command> deserialize_command(const nlohmann::json& members);  // "session" is not read
Result<Action> deserialize_auth_action(const nlohmann::json& value);
Result<ProfileAction> deserialize_profile_action(const nlohmann::json& value);
Result<Operation> deserialize_operation(const nlohmann::json& value);
Result<std::vector<ImportProductRow>> deserialize_import_product_rows(const nlohmann::json& value);
Result<std::vector<MultiOrderLine>> deserialize_multi_order_lines(const nlohmann::json& value);
Result<std::vector<FulfillLine>> deserialize_fulfill_lines(const nlohmann::json& value);

}  // namespace orvex::contract
