// Reading snapshot rows (and any other row read whole into a struct, such as
// an order line being fulfilled) from statements, column by column.
//
// Every column is read strictly by the kind of the field it fills (see
// `db::Statement::get`), so a stored value of the wrong type fails the whole
// list with "Invalid column type {type} at index: {i}, name: {name}" instead
// of arriving as a silently converted value.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <string_view>
#include <tuple>
#include <utility>

#include "contract/responses.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

template <class T>
Status read_column(const db::Statement& stmt, int col, T& field) {
  auto value = stmt.get<T>(col);
  if (!value) return fail(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// Reads column 0 into the first field, column 1 into the second, and so on,
// stopping at the first failure.
template <class... Fields>
Status read_columns(const db::Statement& stmt, Fields&... fields) {
  Status status;
  int col = 0;
  ((status ? (status = read_column(stmt, col++, fields), 0) : 0), ...);
  return status;
}

// The current row as a `Row`: `fields` names the members of a row (as
// std::tie of them) that columns 0, 1, ... fill, read by `read_columns`.
template <class Row, class Fields>
Result<Row> read_row(const db::Statement& stmt, Fields fields) {
  Row row;
  auto status =
      std::apply([&stmt](auto&... field) { return read_columns(stmt, field...); }, fields(row));
  if (!status) return fail(std::move(status.error()));
  return row;
}

// Prepares `sql`, runs it without parameters, maps every row with `map` (a
// function of the statement answering Result<Row>) and hands each mapped row
// to `take`, stopping at the first failure.
template <class Map, class Take>
Status read_rows(const storage::DbConnection& conn, std::string_view sql, Map map, Take&& take) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return {};
    auto row = map(*stmt);
    if (!row) return fail(std::move(row.error()));
    take(std::move(*row));
  }
}

// Receives the rows of the whole snapshot one at a time, as they are read:
// the loading collects them into lists, and a check that only has to know
// whether every row can be read drops each one at once.
class SnapshotRowSink {
 public:
  virtual void take(contract::ProductRow&& row) = 0;
  virtual void take(contract::MovementRow&& row) = 0;
  virtual void take(contract::LocationRow&& row) = 0;
  virtual void take(contract::BalanceRow&& row) = 0;
  virtual void take(contract::OrderRow&& row) = 0;
  virtual void take(contract::CountRow&& row) = 0;
  virtual void take(contract::PartnerRow&& row) = 0;
  virtual void take(contract::DocumentRow&& row) = 0;
  virtual void take(contract::FulfillmentRow&& row) = 0;

 protected:
  ~SnapshotRowSink() = default;
};

// Appends every row to its list in `snapshot`, in the order of arrival.
class SnapshotCollector final : public SnapshotRowSink {
 public:
  explicit SnapshotCollector(contract::InventorySnapshot& snapshot) : s_(snapshot) {}
  void take(contract::ProductRow&& row) override { s_.products.push_back(std::move(row)); }
  void take(contract::MovementRow&& row) override { s_.movements.push_back(std::move(row)); }
  void take(contract::LocationRow&& row) override { s_.operations.locations.push_back(std::move(row)); }
  void take(contract::BalanceRow&& row) override { s_.operations.balances.push_back(std::move(row)); }
  void take(contract::OrderRow&& row) override { s_.operations.orders.push_back(std::move(row)); }
  void take(contract::CountRow&& row) override { s_.operations.counts.push_back(std::move(row)); }
  void take(contract::PartnerRow&& row) override { s_.operations.partners.push_back(std::move(row)); }
  void take(contract::DocumentRow&& row) override { s_.operations.documents.push_back(std::move(row)); }
  void take(contract::FulfillmentRow&& row) override {
    s_.operations.fulfillments.push_back(std::move(row));
  }

 private:
  contract::InventorySnapshot& s_;
};

}  // namespace orvex::operations
