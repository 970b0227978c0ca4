// The snapshot read model: every product with its total quantity, the whole
// stock ledger, and the operations section, read in full on every call.
//
// Reads only and opens no transaction: the caller wraps the call in one
// deferred transaction so that every list comes from one state of the
// database. A stored value that does not fit its field fails the whole
// loading; no partial snapshot is ever answered.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <string_view>
#include <vector>

#include "contract/responses.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {
class SnapshotRowSink;  // operations/snapshot_rows.h
}

namespace orvex::inventory {

Result<contract::InventorySnapshot> load_snapshot(const storage::DbConnection& conn);

// Runs the reads of `load_snapshot` in the same order, reading every column
// of every row by the same rules and so failing with the same message, but
// keeps no row: for a caller that only needs to know that the snapshot of
// this database can be loaded (a restore checking its copy).
Status check_snapshot(const storage::DbConnection& conn);

// The reads of `load_snapshot`, handing every row to `sink` as it is read.
Status read_snapshot(const storage::DbConnection& conn, operations::SnapshotRowSink& sink);

// Every statement text of the snapshot in the order `load_snapshot` runs
// them, for tools that replay its reads outside the program (benchmarks).
std::vector<std::string_view> snapshot_statements();

// One result row of the product and the movement statement, columns in field
// order.
Result<contract::ProductRow> map_product_row(const db::Statement& stmt);
Result<contract::MovementRow> map_movement_row(const db::Statement& stmt);

}  // namespace orvex::inventory
