// The response records: what the handlers answer and the writers in
// writers.h turn into JSON. Plain values with their fields in declaration
// order (the order in which the writers insert them; the JSON objects come
// out in ascending byte order of the member names whatever that order).
// Copyable and movable; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex::contract {

// ---------------------------------------------------------------------------
// Snapshot rows

struct ProductRow {
  int64_t id = 0;
  std::string name;
  std::string sku;
  std::string category;
  int64_t minimum = 0;
  int64_t quantity = 0;  // sum of all the product's movements
  std::string barcode;
  std::string unit;
  double cost_price = 0;
  double selling_price = 0;
  bool archived = false;

  bool operator==(const ProductRow&) const = default;
};

struct MovementRow {
  int64_t id = 0;
  std::string name;  // the product's name
  std::string sku;   // the product's SKU
  int64_t quantity = 0;  // negative for stock going out
  std::string reason;
  std::string created_at;
  std::string location;  // the location's name, not its id
  std::optional<std::string> adjustment_code;

  bool operator==(const MovementRow&) const = default;
};

struct LocationRow {
  int64_t id = 0;
  std::string name;

  bool operator==(const LocationRow&) const = default;
};

struct BalanceRow {
  int64_t product = 0;
  int64_t location = 0;
  int64_t on_hand = 0;
  int64_t reserved = 0;

  bool operator==(const BalanceRow&) const = default;
};

struct OrderRow {
  int64_t id = 0;
  std::string kind;
  std::string reference;
  std::string partner;
  int64_t product = 0;
  int64_t location = 0;
  int64_t ordered = 0;
  int64_t fulfilled = 0;
  bool cancelled = false;
  std::optional<int64_t> document_id;
  std::optional<double> unit_price;

  bool operator==(const OrderRow&) const = default;
};

struct CountRow {
  int64_t product = 0;
  int64_t location = 0;
  int64_t expected = 0;
  int64_t counted = 0;
  std::string reference;
  std::string created_at;

  bool operator==(const CountRow&) const = default;
};

struct PartnerRow {
  int64_t id = 0;
  std::string kind;
  std::string name;
  std::string phone;
  std::string email;
  std::string address;
  std::string notes;
  std::string created_at;

  bool operator==(const PartnerRow&) const = default;
};

struct DocumentRow {
  int64_t id = 0;
  std::string kind;
  std::string reference;
  std::string partner;  // the partner's name as stored on the document
  int64_t location = 0;
  std::string notes;
  std::string created_at;
  std::optional<int64_t> partner_id;

  bool operator==(const DocumentRow&) const = default;
};

struct FulfillmentRow {
  int64_t batch = 0;
  int64_t order_id = 0;
  int64_t quantity = 0;
  std::string created_at;  // the batch's time

  bool operator==(const FulfillmentRow&) const = default;
};

// ---------------------------------------------------------------------------
// Snapshot sections

struct OperationsSnapshot {
  std::vector<LocationRow> locations;
  std::vector<BalanceRow> balances;
  std::vector<OrderRow> orders;
  std::vector<CountRow> counts;
  std::vector<PartnerRow> partners;
  std::vector<DocumentRow> documents;
  std::vector<FulfillmentRow> fulfillments;

  bool operator==(const OperationsSnapshot&) const = default;
};

struct InventorySnapshot {
  OperationsSnapshot operations;
  std::vector<ProductRow> products;
  std::vector<MovementRow> movements;

  bool operator==(const InventorySnapshot&) const = default;
};

// ---------------------------------------------------------------------------
// Other answers

// The answer of `import_products`.
struct ImportResult {
  int64_t imported = 0;
  int64_t skipped = 0;
  int64_t movements_created = 0;

  bool operator==(const ImportResult&) const = default;
};

// The signed-in account as the session check reads it and the page receives
// it.
struct User {
  int64_t id = 0;
  std::string name;
  std::string email;
  std::string role;  // "owner" or "member"
  std::optional<std::string> picture;
  bool google_connected = false;
  std::string business;
  std::string phone;
  std::string country;
  std::string business_type;
  std::string address;

  bool operator==(const User&) const = default;
};

}  // namespace orvex::contract
