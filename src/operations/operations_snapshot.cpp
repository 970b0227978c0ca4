#include "operations/operations_snapshot.h"

#include <tuple>

#include "operations/snapshot_rows.h"

namespace orvex::operations {

namespace {

constexpr std::string_view kLocationsSql = "SELECT id,name FROM locations ORDER BY name";

// A pair has a row when it has any movement (even if they sum to 0) or any
// open sale order; movements without a location belong to location 1.
//
// One pass over both tables, grouped once: joining the grouped stock and
// reservations back onto their union of keys plans as a nested scan whose
// cost grows with the square of the ledger (minutes at 200,000
// movements). The ledger is summed per product and stored location first,
// straight from the covering index in its order, so only one row per pair
// is sorted for the final grouping (which folds the unplaced movements into
// location 1). The result names are those of the joined form, since they
// appear in the column-type failure.
constexpr std::string_view kBalancesSql =
    "SELECT p,l,coalesce(sum(on_hand),0) AS \"coalesce(stock.q,0)\","
    "coalesce(sum(reserved),0) AS \"coalesce(held.q,0)\" FROM ("
    "SELECT product_id p,coalesce(location_id,1) l,sum(quantity) on_hand,0 reserved FROM movements "
    "GROUP BY product_id,location_id "
    "UNION ALL SELECT product,location,0,ordered-fulfilled FROM orders "
    "WHERE kind='sale' AND cancelled=0 AND fulfilled<ordered) GROUP BY p,l";

constexpr std::string_view kOrdersSql =
    "SELECT id,kind,reference,partner,product,location,ordered,fulfilled,cancelled,document_id,"
    "unit_price FROM orders ORDER BY id DESC";

constexpr std::string_view kCountsSql =
    "SELECT product,location,expected,counted,reference,created_at FROM counts ORDER BY id DESC";

constexpr std::string_view kPartnersSql =
    "SELECT id,kind,name,phone,email,address,notes,created_at FROM partners ORDER BY name";

constexpr std::string_view kFulfillmentsSql =
    "SELECT batch,order_id,quantity,b.created_at FROM fulfillment_lines f JOIN fulfillment_batches "
    "b "
    "ON b.id=f.batch ORDER BY batch DESC,order_id";

constexpr std::string_view kDocumentsSql =
    "SELECT id,kind,reference,partner,location,notes,created_at,partner_id FROM documents ORDER BY "
    "id DESC";

}  // namespace

std::string_view balances_statement() { return kBalancesSql; }

std::vector<std::string_view> operations_snapshot_statements() {
  return {kLocationsSql, kBalancesSql,     kOrdersSql,   kCountsSql,
          kPartnersSql,  kFulfillmentsSql, kDocumentsSql};
}

namespace {

// The columns of each row, in the order its statement yields them.
constexpr auto kLocationFields = [](auto& r) { return std::tie(r.id, r.name); };
constexpr auto kBalanceFields = [](auto& r) { return std::tie(r.product, r.location, r.on_hand, r.reserved); };
constexpr auto kOrderFields = [](auto& r) {
  return std::tie(r.id, r.kind, r.reference, r.partner, r.product, r.location, r.ordered, r.fulfilled, r.cancelled,
                  r.document_id, r.unit_price);
};
constexpr auto kCountFields = [](auto& r) {
  return std::tie(r.product, r.location, r.expected, r.counted, r.reference, r.created_at);
};
constexpr auto kPartnerFields = [](auto& r) {
  return std::tie(r.id, r.kind, r.name, r.phone, r.email, r.address, r.notes, r.created_at);
};
constexpr auto kDocumentFields = [](auto& r) {
  return std::tie(r.id, r.kind, r.reference, r.partner, r.location, r.notes, r.created_at, r.partner_id);
};
constexpr auto kFulfillmentFields = [](auto& r) { return std::tie(r.batch, r.order_id, r.quantity, r.created_at); };

}  // namespace

Result<contract::LocationRow> map_location_row(const db::Statement& stmt) {
  return read_row<contract::LocationRow>(stmt, kLocationFields);
}

Result<contract::BalanceRow> map_balance_row(const db::Statement& stmt) {
  return read_row<contract::BalanceRow>(stmt, kBalanceFields);
}

Result<contract::OrderRow> map_order_row(const db::Statement& stmt) {
  return read_row<contract::OrderRow>(stmt, kOrderFields);
}

Result<contract::CountRow> map_count_row(const db::Statement& stmt) {
  return read_row<contract::CountRow>(stmt, kCountFields);
}

Result<contract::PartnerRow> map_partner_row(const db::Statement& stmt) {
  return read_row<contract::PartnerRow>(stmt, kPartnerFields);
}

Result<contract::DocumentRow> map_document_row(const db::Statement& stmt) {
  return read_row<contract::DocumentRow>(stmt, kDocumentFields);
}

Result<contract::FulfillmentRow> map_fulfillment_row(const db::Statement& stmt) {
  return read_row<contract::FulfillmentRow>(stmt, kFulfillmentFields);
}

Status read_operations_snapshot(const storage::DbConnection& conn, SnapshotRowSink& sink) {
  namespace c = contract;
  Status status = read_rows_into<c::LocationRow>(conn, kLocationsSql, kLocationFields, sink);
  if (status) status = read_rows_into<c::BalanceRow>(conn, kBalancesSql, kBalanceFields, sink);
  if (status) status = read_rows_into<c::OrderRow>(conn, kOrdersSql, kOrderFields, sink);
  if (status) status = read_rows_into<c::CountRow>(conn, kCountsSql, kCountFields, sink);
  if (status) status = read_rows_into<c::PartnerRow>(conn, kPartnersSql, kPartnerFields, sink);
  if (status) status = read_rows_into<c::FulfillmentRow>(conn, kFulfillmentsSql, kFulfillmentFields, sink);
  if (status) status = read_rows_into<c::DocumentRow>(conn, kDocumentsSql, kDocumentFields, sink);
  return status;
}

Result<contract::OperationsSnapshot> load_operations_snapshot(const storage::DbConnection& conn) {
  contract::InventorySnapshot whole;
  SnapshotCollector collector(whole);
  if (auto status = read_operations_snapshot(conn, collector); !status)
    return fail(std::move(status.error()));
  return std::move(whole.operations);
}

}  // namespace orvex::operations
