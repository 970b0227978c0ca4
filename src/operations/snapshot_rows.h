// Reading snapshot rows from statements, column by column.
//
// Every column is read strictly by the kind of the field it fills (see
// `db::Statement::get`), so a stored value of the wrong type fails the whole
// list with "Invalid column type {type} at index: {i}, name: {name}" instead
// of arriving as a silently converted value.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <string_view>
#include <utility>
#include <vector>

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

// Prepares `sql`, runs it without parameters and maps every row with `map`
// (a function of the statement answering Result<Row>). The first failure
// drops every row read so far.
template <class Row, class Map>
Result<std::vector<Row>> load_rows(const storage::DbConnection& conn, std::string_view sql,
                                   Map map) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  std::vector<Row> rows;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return rows;
    auto row = map(*stmt);
    if (!row) return fail(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

}  // namespace orvex::operations
