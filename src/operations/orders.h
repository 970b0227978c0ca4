// Purchase and sale orders: single order lines, order documents with their
// lines, and cancelling the outstanding balance of a line.
//
// There is no reservation table: the outstanding units of every open sale
// line count as reserved at its location, and every stock check compares
// against that sum (`location_balance`). Creating a sale line reserves,
// delivering releases what was delivered, cancelling releases the rest.
//
// References are unique across order lines and documents together, ASCII
// case ignored; every reference an action is about to write is checked
// against both tables, so a collision always answers the same message.
//
// The actions run inside the transaction frame of `apply_warehouse_operation`
// and never begin, commit or roll back themselves.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <string_view>

#include "contract/request.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

Status place_order(const storage::DbConnection& conn, const contract::Order& op);
Status place_order_document(const storage::DbConnection& conn, const contract::MultiOrder& op);
Status cancel_order_line(const storage::DbConnection& conn, const contract::Cancel& op);

// Whether a document, or an order line, already holds `reference` (the
// columns' NOCASE collation applies).
Result<bool> document_reference_exists(const storage::DbConnection& conn,
                                       std::string_view reference);
Result<bool> order_reference_exists(const storage::DbConnection& conn, std::string_view reference);

}  // namespace orvex::operations
