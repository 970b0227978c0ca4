// The stock actions of a warehouse operation: new locations, moves,
// transfers, counts and adjustments.
//
// Each runs inside the transaction frame of `apply_warehouse_operation`,
// checks in a fixed order and answers the first failing check's message; it
// never begins, commits or rolls back, so a message means the frame undoes
// whatever the action had already written.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include "contract/request.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

Status add_location(const storage::DbConnection& conn, const contract::Location& op);
Status move_stock(const storage::DbConnection& conn, const contract::Move& op);
Status transfer_stock(const storage::DbConnection& conn, const contract::Transfer& op);
Status count_stock(const storage::DbConnection& conn, const contract::Count& op);
Status adjust_stock(const storage::DbConnection& conn, const contract::Adjust& op);

}  // namespace orvex::operations
