// Order fulfilment: goods received against purchase lines and delivered
// against sale lines, one numbered batch per receipt or dispatch.
//
// A batch covers lines of one order only and is recorded whole or not at
// all: its number, every raised `fulfilled` count, every posting ("GRN-" or
// "DN-" and the batch number) and every batch line. Batch numbers are the
// row ids of `fulfillment_batches`, so a rolled-back batch leaves no gap.
//
// Each line carries the `fulfilled` count the client last saw; a line that
// moved since is refused instead of being fulfilled against a balance the
// person never saw.
//
// Runs inside the transaction frame of `apply_warehouse_operation` and never
// begins, commits or rolls back itself.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <vector>

#include "contract/request.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

// Records one batch of `lines`, in the order given.
Status fulfill_order_lines(const storage::DbConnection& conn,
                           std::vector<contract::FulfillLine> lines);

Status fulfill_order(const storage::DbConnection& conn, contract::FulfillOrder op);
Status fulfill_line(const storage::DbConnection& conn, const contract::Fulfill& op);

}  // namespace orvex::operations
