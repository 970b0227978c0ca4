#include "inventory/snapshot.h"

#include <algorithm>
#include <tuple>

#include "operations/operations_snapshot.h"
#include "operations/snapshot_rows.h"

namespace orvex::inventory {

namespace {

// The ledger is summed in one pass over the covering index on
// (product_id, location_id, quantity), already in product order, and then
// joined: left to itself, SQLite joins every product to its movements one
// random table read per movement, several times slower on a large ledger.
// The result name of the total is that of the plain join, since it appears
// in the column-type failure.
constexpr std::string_view kProductsSql =
    "SELECT p.id,p.name,p.sku,p.category,p.minimum,COALESCE(m.q,0) AS \"COALESCE(SUM(m.quantity),0)\","
    "p.barcode,p.unit,p.cost_price,p.selling_price,p.archived FROM products p LEFT JOIN "
    "(SELECT product_id,sum(quantity) q FROM movements GROUP BY product_id) m ON "
    "p.id=m.product_id ORDER BY p.name";

// Inner joins: a movement whose location row is gone is not listed, though
// it still counts in its product's quantity and in the balances.
constexpr std::string_view kMovementsSql =
    "SELECT m.id,p.name,p.sku,m.quantity,m.reason,m.created_at,l.name,m.adjustment_code FROM "
    "movements m JOIN locations l ON l.id=coalesce(m.location_id,1) JOIN products p ON "
    "p.id=m.product_id ORDER BY m.id DESC";

}  // namespace

std::vector<std::string_view> snapshot_statements() {
  std::vector<std::string_view> all{kProductsSql, kMovementsSql};
  for (auto sql : operations::operations_snapshot_statements()) all.push_back(sql);
  return all;
}

namespace {

// The columns of each row, in the order its statement yields them.
constexpr auto kProductFields = [](auto& r) {
  return std::tie(r.id, r.name, r.sku, r.category, r.minimum, r.quantity, r.barcode, r.unit, r.cost_price,
                  r.selling_price, r.archived);
};
constexpr auto kMovementFields = [](auto& r) {
  return std::tie(r.id, r.name, r.sku, r.quantity, r.reason, r.created_at, r.location, r.adjustment_code);
};

}  // namespace

Result<contract::ProductRow> map_product_row(const db::Statement& stmt) {
  return operations::read_row<contract::ProductRow>(stmt, kProductFields);
}

Result<contract::MovementRow> map_movement_row(const db::Statement& stmt) {
  return operations::read_row<contract::MovementRow>(stmt, kMovementFields);
}

Status read_snapshot(const storage::DbConnection& conn, operations::SnapshotRowSink& sink) {
  Status status = operations::read_rows_into<contract::ProductRow>(conn, kProductsSql, kProductFields, sink);
  if (status) status = operations::read_rows_into<contract::MovementRow>(conn, kMovementsSql, kMovementFields, sink);
  if (status) status = operations::read_operations_snapshot(conn, sink);
  return status;
}

// Room for the long lists up front: growing a list of 200,000 movements
// step by step copies it over and over. The largest row id bounds each
// list (the ledger never deletes) and costs one index lookup; a bound is
// only a hint, so a failure here changes nothing and a wild one is capped.
namespace {

void reserve_long_lists(const storage::DbConnection& conn, contract::InventorySnapshot& snapshot) {
  constexpr int64_t kMostReserved = 1 << 22;
  auto hint = [&](const char* sql) -> size_t {
    auto largest = conn.query_value<std::optional<int64_t>>(sql);
    if (!largest || !*largest || **largest <= 0) return 0;
    return static_cast<size_t>(std::min(**largest, kMostReserved));
  };
  snapshot.movements.reserve(hint("SELECT max(id) FROM movements"));
  snapshot.products.reserve(hint("SELECT max(id) FROM products"));
  snapshot.operations.orders.reserve(hint("SELECT max(id) FROM orders"));
}

}  // namespace

Result<contract::InventorySnapshot> load_snapshot(const storage::DbConnection& conn) {
  contract::InventorySnapshot snapshot;
  reserve_long_lists(conn, snapshot);
  operations::SnapshotCollector collector(snapshot);
  if (auto status = read_snapshot(conn, collector); !status) return fail(std::move(status.error()));
  return snapshot;
}

Status check_snapshot(const storage::DbConnection& conn) {
  // Every row is checked as loading would read it, but none is built: a
  // check of the largest ledger copies no text and holds no row.
  class Discard final : public operations::SnapshotRowSink {
   public:
    bool keeps_rows() const override { return false; }
    void take(contract::ProductRow&&) override {}
    void take(contract::MovementRow&&) override {}
    void take(contract::LocationRow&&) override {}
    void take(contract::BalanceRow&&) override {}
    void take(contract::OrderRow&&) override {}
    void take(contract::CountRow&&) override {}
    void take(contract::PartnerRow&&) override {}
    void take(contract::DocumentRow&&) override {}
    void take(contract::FulfillmentRow&&) override {}
  } discard;
  return read_snapshot(conn, discard);
}

}  // namespace orvex::inventory
