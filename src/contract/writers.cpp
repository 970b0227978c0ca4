#include "contract/writers.h"

#include <cmath>
#include <utility>
#include <vector>

#include "util/text.h"

namespace orvex::contract {
namespace {

using nlohmann::json;

// A text as a JSON string that can always be written out.
json text_value(const std::string& s) {
  return text::is_valid_utf8(s) ? json(s) : json(text::to_valid_utf8(s));
}

json real_value(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

json optional_text(const std::optional<std::string>& s) { return s ? text_value(*s) : json(nullptr); }
json optional_integer(const std::optional<int64_t>& n) { return n ? json(*n) : json(nullptr); }
json optional_real(const std::optional<double>& x) { return x ? real_value(*x) : json(nullptr); }

template <class Row, class Writer>
json rows_value(const std::vector<Row>& rows, Writer write) {
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(rows.size());
  for (const Row& row : rows) list.push_back(write(row));
  return list;
}

// The list as JSON; the rows are released once written.
template <class Row, class Writer>
json take_rows(std::vector<Row>& rows, Writer write) {
  json list = rows_value(rows, write);
  std::vector<Row>().swap(rows);
  return list;
}

constexpr auto kDump = [](const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
};

}  // namespace

json product_row_to_json(const ProductRow& row) {
  json out = json::object();
  out["id"] = row.id;
  out["name"] = text_value(row.name);
  out["sku"] = text_value(row.sku);
  out["category"] = text_value(row.category);
  out["minimum"] = row.minimum;
  out["quantity"] = row.quantity;
  out["barcode"] = text_value(row.barcode);
  out["unit"] = text_value(row.unit);
  out["cost_price"] = real_value(row.cost_price);
  out["selling_price"] = real_value(row.selling_price);
  out["archived"] = row.archived;
  return out;
}

json movement_row_to_json(const MovementRow& row) {
  json out = json::object();
  out["id"] = row.id;
  out["name"] = text_value(row.name);
  out["sku"] = text_value(row.sku);
  out["quantity"] = row.quantity;
  out["reason"] = text_value(row.reason);
  out["created_at"] = text_value(row.created_at);
  out["location"] = text_value(row.location);
  out["adjustment_code"] = optional_text(row.adjustment_code);
  return out;
}

json location_row_to_json(const LocationRow& row) {
  json out = json::object();
  out["id"] = row.id;
  out["name"] = text_value(row.name);
  return out;
}

json balance_row_to_json(const BalanceRow& row) {
  json out = json::object();
  out["product"] = row.product;
  out["location"] = row.location;
  out["on_hand"] = row.on_hand;
  out["reserved"] = row.reserved;
  return out;
}

json order_row_to_json(const OrderRow& row) {
  json out = json::object();
  out["id"] = row.id;
  out["kind"] = text_value(row.kind);
  out["reference"] = text_value(row.reference);
  out["partner"] = text_value(row.partner);
  out["product"] = row.product;
  out["location"] = row.location;
  out["ordered"] = row.ordered;
  out["fulfilled"] = row.fulfilled;
  out["cancelled"] = row.cancelled;
  out["document_id"] = optional_integer(row.document_id);
  out["unit_price"] = optional_real(row.unit_price);
  return out;
}

json count_row_to_json(const CountRow& row) {
  json out = json::object();
  out["product"] = row.product;
  out["location"] = row.location;
  out["expected"] = row.expected;
  out["counted"] = row.counted;
  out["reference"] = text_value(row.reference);
  out["created_at"] = text_value(row.created_at);
  return out;
}

json partner_row_to_json(const PartnerRow& row) {
  json out = json::object();
  out["id"] = row.id;
  out["kind"] = text_value(row.kind);
  out["name"] = text_value(row.name);
  out["phone"] = text_value(row.phone);
  out["email"] = text_value(row.email);
  out["address"] = text_value(row.address);
  out["notes"] = text_value(row.notes);
  out["created_at"] = text_value(row.created_at);
  return out;
}

json document_row_to_json(const DocumentRow& row) {
  json out = json::object();
  out["id"] = row.id;
  out["kind"] = text_value(row.kind);
  out["reference"] = text_value(row.reference);
  out["partner"] = text_value(row.partner);
  out["location"] = row.location;
  out["notes"] = text_value(row.notes);
  out["created_at"] = text_value(row.created_at);
  out["partner_id"] = optional_integer(row.partner_id);
  return out;
}

json fulfillment_row_to_json(const FulfillmentRow& row) {
  json out = json::object();
  out["batch"] = row.batch;
  out["order_id"] = row.order_id;
  out["quantity"] = row.quantity;
  out["created_at"] = text_value(row.created_at);
  return out;
}

json operations_snapshot_to_json(const OperationsSnapshot& operations) {
  json out = json::object();
  out["locations"] = rows_value(operations.locations, location_row_to_json);
  out["balances"] = rows_value(operations.balances, balance_row_to_json);
  out["orders"] = rows_value(operations.orders, order_row_to_json);
  out["counts"] = rows_value(operations.counts, count_row_to_json);
  out["partners"] = rows_value(operations.partners, partner_row_to_json);
  out["documents"] = rows_value(operations.documents, document_row_to_json);
  out["fulfillments"] = rows_value(operations.fulfillments, fulfillment_row_to_json);
  return out;
}

json inventory_snapshot_to_json(InventorySnapshot snapshot) {
  OperationsSnapshot& ops = snapshot.operations;
  json operations = json::object();
  operations["locations"] = take_rows(ops.locations, location_row_to_json);
  operations["balances"] = take_rows(ops.balances, balance_row_to_json);
  operations["orders"] = take_rows(ops.orders, order_row_to_json);
  operations["counts"] = take_rows(ops.counts, count_row_to_json);
  operations["partners"] = take_rows(ops.partners, partner_row_to_json);
  operations["documents"] = take_rows(ops.documents, document_row_to_json);
  operations["fulfillments"] = take_rows(ops.fulfillments, fulfillment_row_to_json);
  json out = json::object();
  out["operations"] = std::move(operations);
  out["products"] = take_rows(snapshot.products, product_row_to_json);
  out["movements"] = take_rows(snapshot.movements, movement_row_to_json);
  return out;
}

json import_result_to_json(const ImportResult& result) {
  json out = json::object();
  out["imported"] = result.imported;
  out["skipped"] = result.skipped;
  out["movements_created"] = result.movements_created;
  return out;
}

json user_to_json(const User& user) {
  json out = json::object();
  out["id"] = user.id;
  out["name"] = text_value(user.name);
  out["email"] = text_value(user.email);
  out["role"] = text_value(user.role);
  out["picture"] = optional_text(user.picture);
  out["google_connected"] = user.google_connected;
  out["business"] = text_value(user.business);
  out["phone"] = text_value(user.phone);
  out["country"] = text_value(user.country);
  out["business_type"] = text_value(user.business_type);
  out["address"] = text_value(user.address);
  return out;
}

std::string console_envelope_line(const RequestResult& result) {
  // Written piece by piece so a large answer is not copied into an
  // envelope object first; the text is the same as the envelope's dump.
  std::string line = result ? "{\"data\":" + kDump(*result) : "{\"error\":" + kDump(json(result.error()));
  line += "}\n";
  return line;
}

}  // namespace orvex::contract
