// The workspace schema: every table, index and trigger the system creates,
// and the check that a foreign database file holds exactly that schema.
//
// Eight migration scripts, numbered 0 to 7, build it; script N takes a
// database from schema version N (PRAGMA user_version) to N+1 and ends by
// setting that version. A few objects are made later, outside the scripts:
// the account tables that the sign-in code creates on first use, and the
// indexes that speed up postings, created at every open (they leave the
// version at 8, so any reader of version 8 still reads the file).
//
// A restored backup may only hold this schema: a trigger, view or index of
// its own would run inside the live database from then on. Extra plain
// tables are harmless (nothing reads or writes them) and may stay.
//
// Thread safety: the constants are immutable; `matches_workspace_schema`
// builds its reference once per process (thread-safe) and otherwise only
// reads the connection it is given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::storage {

inline constexpr int64_t kSchemaVersion = 8;

// Script N is element N. The scripts are part of every database ever
// written: never edit one that has shipped; add a new script instead.
extern const std::array<std::string_view, kSchemaVersion> kMigrationScripts;

// The account tables the sign-in code creates when it first needs them:
// devices whose password was set locally, and pending Google password
// setups.
extern const std::string_view kPasswordTables;

// The warehouse profile's logo, created when the profile is first read or
// saved.
extern const std::string_view kProfileTable;

// Indexes created at every open, after the migration: the reservations of
// a product at a location, the ledger sums by product and location read
// from the index alone, and barcodes without regard to letter case (the
// barcode triggers compare that way, which the plain barcode index cannot
// serve, so every new product read the whole catalogue).
extern const std::string_view kSpeedIndexes;

// The statement text as SQLite would read it: comments dropped, white space
// between tokens ignored, keywords and identifiers in lower case; string
// literals are kept exactly. Two texts with the same tokens mean the same.
std::vector<std::string> sql_tokens(std::string_view sql);

// True when the database on `conn` holds our tables, indexes and triggers
// exactly as our own scripts make them (the objects made on demand or at
// open may be missing), and besides them nothing but plain tables without
// references to other tables. False for any view, virtual table, foreign
// trigger or index, or a changed definition of one of ours. Fails only
// with SQLite's message when the schema cannot be read.
Result<bool> matches_workspace_schema(const db::Connection& conn);

}  // namespace orvex::storage
