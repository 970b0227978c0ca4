// Opening a workspace database: the connection settings and the migration
// of its schema to the newest version.
//
// `open_and_migrate` runs every script a database lacks (storage/schema.h)
// inside one BEGIN IMMEDIATE transaction, so a migration happens completely
// or not at all, and exactly once even when several connections open a new
// file together. Stateless; the connection is the caller's.
#pragma once

#include "storage/schema.h"
#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::storage {

// Applies the connection settings (untrusted schema, busy timeout, foreign
// keys, WAL), brings the schema to version 8 and runs the approval
// statement. A file whose version is above 8 is left untouched and fails
// with "Query is not read-only". Fails with SQLite's message otherwise.
Status open_and_migrate(const db::Connection& conn);

}  // namespace orvex::storage
