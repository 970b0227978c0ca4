// The response writers: every answer record as a JSON value, and the
// console bridge's answer line.
//
// Each writer builds a nlohmann::json object member by member; its objects
// keep their members in ascending byte order of the names, which is the
// order in which the answer leaves. Every member is always written: a
// field that holds none becomes null, an empty list becomes [], a real
// that is not finite becomes null. Texts from the database that are not
// valid UTF-8 are written with each ill-formed sequence replaced by U+FFFD,
// so the value can always be written as JSON text.
//
// Pure functions; thread-safe.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "contract/request_result.h"
#include "contract/responses.h"

namespace orvex::contract {

nlohmann::json product_row_to_json(const ProductRow& row);
nlohmann::json movement_row_to_json(const MovementRow& row);
nlohmann::json location_row_to_json(const LocationRow& row);
nlohmann::json balance_row_to_json(const BalanceRow& row);
nlohmann::json order_row_to_json(const OrderRow& row);
nlohmann::json count_row_to_json(const CountRow& row);
nlohmann::json partner_row_to_json(const PartnerRow& row);
nlohmann::json document_row_to_json(const DocumentRow& row);
nlohmann::json fulfillment_row_to_json(const FulfillmentRow& row);

nlohmann::json operations_snapshot_to_json(const OperationsSnapshot& operations);

// Takes the snapshot over and releases each list as soon as it is written,
// so pass it with std::move.
nlohmann::json inventory_snapshot_to_json(InventorySnapshot snapshot);

nlohmann::json import_result_to_json(const ImportResult& result);
nlohmann::json user_to_json(const User& user);

// The console bridge's answer: {"data":value} or {"error":"message"},
// written compactly with non-ASCII characters as UTF-8, followed by "\n".
// Always valid JSON: ill-formed UTF-8 in the value or the message is
// replaced by U+FFFD.
std::string console_envelope_line(const RequestResult& result);

// A value as one line of compact JSON text, non-ASCII characters as UTF-8
// and ill-formed UTF-8 replaced by U+FFFD: the form of every answer.
std::string compact_text(const nlohmann::json& value);

}  // namespace orvex::contract
