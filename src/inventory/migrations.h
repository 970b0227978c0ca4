// The workspace schema and its migrations.
//
// Eight scripts, numbered 0 to 7; script N takes a database from schema
// version N (PRAGMA user_version) to N+1 and ends by setting that version.
// `open_and_migrate` applies the connection settings and runs every script
// a database lacks inside one BEGIN IMMEDIATE transaction, so a migration
// happens completely or not at all, and exactly once even when several
// connections open a new file together.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::inventory {

inline constexpr int64_t kSchemaVersion = 8;

// Script N is element N.
extern const std::array<std::string_view, kSchemaVersion> kMigrationScripts;

// Applies the connection settings (busy timeout, foreign keys, WAL), brings
// the schema to version 8 and runs the approval statement. A file whose
// version is above 8 is left untouched and fails with
// "Query is not read-only". Fails with SQLite's message otherwise.
Status open_and_migrate(const db::Connection& conn);

}  // namespace orvex::inventory
