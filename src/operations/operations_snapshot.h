// The operations section of the snapshot: locations, balances per product
// and location, order lines, counts, partners, documents and fulfilment
// lines, each read in full and afresh on every call.
//
// Reads only; the caller supplies the read transaction that makes every list
// come from one state of the database.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <string_view>
#include <vector>

#include "contract/responses.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

class SnapshotRowSink;  // snapshot_rows.h

Result<contract::OperationsSnapshot> load_operations_snapshot(const storage::DbConnection& conn);

// The same reads as `load_operations_snapshot`, in the same order and with the
// same failures, handing every row to `sink` instead of keeping it.
Status read_operations_snapshot(const storage::DbConnection& conn, SnapshotRowSink& sink);

// The statement texts in the order `load_operations_snapshot` runs them, for
// tools that replay the snapshot's reads outside the program (benchmarks).
std::vector<std::string_view> operations_snapshot_statements();
std::string_view balances_statement();

// One result row of the matching statement each, columns in field order.
Result<contract::LocationRow> map_location_row(const db::Statement& stmt);
Result<contract::BalanceRow> map_balance_row(const db::Statement& stmt);
Result<contract::OrderRow> map_order_row(const db::Statement& stmt);
Result<contract::CountRow> map_count_row(const db::Statement& stmt);
Result<contract::PartnerRow> map_partner_row(const db::Statement& stmt);
Result<contract::DocumentRow> map_document_row(const db::Statement& stmt);
Result<contract::FulfillmentRow> map_fulfillment_row(const db::Statement& stmt);

}  // namespace orvex::operations
