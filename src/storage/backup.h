// Backup export and restore of the whole workspace database.
//
// A backup is a complete SQLite file without sessions, carried as standard
// Base64 text. Export writes a compacted copy with VACUUM INTO; restore
// checks the text in layers (size, encoding, header, quick check, core
// tables, migration, the schema being exactly ours, a full snapshot read,
// foreign keys) on a temporary copy and only then replaces the live database in one
// online-backup step, so every refused restore leaves it exactly as it was.
//
// Both work through one temporary copy in the folder "backup-copies" of
// the workspace's data folder, which only the owner can enter. The copy is
// locked while in use and deleted, with SQLite's companion files, before
// they return on every path; copies that a killed process left behind are
// removed by the next export or restore.
//
// Thread safety: as the connection (one thread at a time); the temporary
// copy has a connection of its own that no other request can know of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "storage/database.h"
#include "util/result.h"

namespace orvex::storage {

// Standard Base64, with padding, of a backup of the live database.
Result<std::string> export_backup(const DbConnection& conn);

// The check that every row the program shows can be read from a backup
// (the snapshot's reads, which live above this layer).
using ReadableCheck = std::function<Status(const db::Connection&)>;

// Replaces the live database with the backup in `data_base64` once the
// copy passed every check, `readable` among them; no session survives.
Status restore_backup(const DbConnection& conn, std::string_view data_base64, const ReadableCheck& readable);

// "quarno-orvex-{purpose}-{pid}-{nanoseconds}.sqlite3" in `folder`.
// Creates nothing.
std::filesystem::path temp_backup_path(const std::filesystem::path& folder, std::string_view purpose);

Result<int64_t> count_core_tables(const db::Connection& conn);
Result<int64_t> count_foreign_key_violations(const db::Connection& conn);

}  // namespace orvex::storage
