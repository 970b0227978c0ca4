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
#include <type_traits>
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

// Texts are copied into the field's own storage, so a row read again and
// again reuses what its texts already hold instead of allocating anew.
inline Status read_column(const db::Statement& stmt, int col, std::string& field) {
  if (auto sound = stmt.check<std::string>(col); !sound) return sound;
  field.assign(stmt.text_view(col));
  return {};
}

inline Status read_column(const db::Statement& stmt, int col, std::optional<std::string>& field) {
  if (auto sound = stmt.check<std::optional<std::string>>(col); !sound) return sound;
  if (stmt.is_null(col)) {
    field.reset();
  } else {
    if (!field) field.emplace();
    field->assign(stmt.text_view(col));
  }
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

// Reads the current row into `row`: `fields` names the members of a row
// (as std::tie of them) that columns 0, 1, ... fill, read by
// `read_columns`.
template <class Row, class Fields>
Status read_row_into(const db::Statement& stmt, Fields fields, Row& row) {
  return std::apply([&stmt](auto&... field) { return read_columns(stmt, field...); }, fields(row));
}

// The current row as a new `Row`.
template <class Row, class Fields>
Result<Row> read_row(const db::Statement& stmt, Fields fields) {
  Row row;
  if (auto status = read_row_into(stmt, fields, row); !status) return fail(std::move(status.error()));
  return row;
}

// Whether the current row could be read as a `Row` by `read_row` with the
// same `fields`, with the same first failure, without building it.
template <class Row, class Fields>
Status check_row(const db::Statement& stmt, Fields fields) {
  Row row;  // only names the field types; nothing is read into it
  return std::apply(
      [&stmt](auto&... field) {
        Status status;
        int col = 0;
        ((status ? (status = stmt.check<std::remove_cvref_t<decltype(field)>>(col++), 0) : 0), ...);
        return status;
      },
      fields(row));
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
  // False for a sink that drops every row: the rows are then only checked,
  // never built, and `take` is not called.
  virtual bool keeps_rows() const { return true; }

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

// Runs `sql` and reads every row as a `Row` through `fields` (as in
// `read_row`) into `sink`, or only checks each one when the sink keeps no
// rows; stops at the first failure.
template <class Row, class Fields>
Status read_rows_into(const storage::DbConnection& conn, std::string_view sql, Fields fields,
                      SnapshotRowSink& sink) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  // One row, read into again and again: a sink that only reads it leaves
  // its texts' storage to the next row.
  Row row;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return {};
    if (!sink.keeps_rows()) {
      if (auto sound = check_row<Row>(*stmt, fields); !sound) return sound;
      continue;
    }
    if (auto read = read_row_into(*stmt, fields, row); !read) return read;
    sink.take(std::move(row));
  }
}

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
