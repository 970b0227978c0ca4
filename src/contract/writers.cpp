/*
 * Turns answer records into nlohmann::json values and values into compact text. for_each_field
 * hands a record's names and values to record_value, which converts them through the member_value
 * overload for their type; rows_value repeats this over a list. The row writers are thin calls to
 * record_value, while the snapshot writers walk their lists with for_each_list.
 * inventory_snapshot_to_json empties the lists it reads; operations_snapshot_to_json leaves its
 * argument untouched.
 */
#include "contract/writers.h"

#include <cmath>
#include <utility>
#include <vector>

#include "contract/record_fields.h"
#include "util/text.h"

namespace orvex::contract {
namespace {

using nlohmann::json;

// One member's value. Texts are repaired to valid UTF-8 and non-finite
// reals become null, so the answer can always be written out.
json member_value(int64_t n) { return n; }
// The overloads rely on exact types: a plain int member would convert equally well to int64_t,
// bool or double, and the call would be ambiguous.
json member_value(bool b) { return b; }
json member_value(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }
json member_value(const std::string& s) { return text::to_valid_utf8(s); }
template <class T>
json member_value(const std::optional<T>& value) {
  // Going back through member_value means an optional real holding infinity also becomes null.
  return value ? member_value(*value) : json(nullptr);
}

template <class Record>
json record_value(const Record& record) {
  // The object sorts by name, so the order of the visit does not matter here. It does matter to
  // the direct text writer, which writes members as visited.
  json out = json::object();
  for_each_field(record, [&](std::string_view name, const auto& value) { out[name] = member_value(value); });
  return out;
}

template <class Row>
json rows_value(const std::vector<Row>& rows) {
  // Starting from an array makes an empty list [] and not null.
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(rows.size());
  for (const Row& row : rows) list.push_back(record_value(row));
  return list;
}

// The list as JSON; the rows are released once written.
template <class Row>
json take_rows(std::vector<Row>& rows) {
  json list = rows_value(rows);
  // Swapping with a temporary frees the storage; clear() would keep the capacity.
  std::vector<Row>().swap(rows);
  return list;
}

}  // namespace

json product_row_to_json(const ProductRow& row) { return record_value(row); }

json movement_row_to_json(const MovementRow& row) { return record_value(row); }

json location_row_to_json(const LocationRow& row) { return record_value(row); }

json balance_row_to_json(const BalanceRow& row) { return record_value(row); }

json order_row_to_json(const OrderRow& row) { return record_value(row); }

json count_row_to_json(const CountRow& row) { return record_value(row); }

json partner_row_to_json(const PartnerRow& row) { return record_value(row); }

json document_row_to_json(const DocumentRow& row) { return record_value(row); }

json fulfillment_row_to_json(const FulfillmentRow& row) { return record_value(row); }

json operations_snapshot_to_json(const OperationsSnapshot& operations) {
  json out = json::object();
  for_each_list(operations, [&](std::string_view name, const auto& rows) { out[name] = rows_value(rows); });
  return out;
}

json inventory_snapshot_to_json(InventorySnapshot snapshot) {
  json operations = json::object();
  for_each_list(snapshot.operations, [&](std::string_view name, auto& rows) { operations[name] = take_rows(rows); });
  json out = json::object();
  // Moved, since copying would duplicate the tree of seven lists.
  out["operations"] = std::move(operations);
  out["products"] = take_rows(snapshot.products);
  out["movements"] = take_rows(snapshot.movements);
  return out;
}

json import_result_to_json(const ImportResult& result) { return record_value(result); }

json user_to_json(const User& user) { return record_value(user); }

std::string compact_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string console_envelope_line(const RequestResult& result) {
  // Written piece by piece so a large answer is not copied into an
  // envelope object first; the text is the same as the envelope's dump.
  std::string line =
      result ? "{\"data\":" + compact_text(*result) : "{\"error\":" + compact_text(json(result.error()));
  // Closes the object for both outcomes. Newlines inside texts are escaped by the dump, so this
  // one is the line's only raw newline.
  line += "}\n";
  return line;
}

}  // namespace orvex::contract
