// The warehouse operation frame: one BEGIN IMMEDIATE transaction around one
// operation, committed when the operation succeeds and rolled back when it
// or the commit fails, so a message always means that nothing changed.
//
// The write lock is taken before the first check, so the balances an
// operation reads cannot move before its rows are written; another writer
// waits up to the busy timeout and then fails with SQLite's message.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include "contract/request.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

Status apply_warehouse_operation(const storage::DbConnection& conn, contract::Operation operation);

}  // namespace orvex::operations
