// Where the workspace database lives and how a connection to it is opened.
//
// The file is "inventory.sqlite3" in the folder named by the application
// identifier inside the user's roaming application-data folder. Both
// programs compute the same path and share the file; SQLite's locking keeps
// them apart. Each request opens its own connection and closes it.
#pragma once

#include <filesystem>
#include <string_view>

#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::storage {

// One open connection with the settings applied and the schema migrated.
using DbConnection = db::Connection;

inline constexpr std::string_view kDatabaseFileName = "inventory.sqlite3";

// The path of the database file, derived from the compiled-in configuration.
Result<std::filesystem::path> database_path();

// The same for another configuration document (for tests).
Result<std::filesystem::path> database_path_for(std::string_view config_json);

// Creates the data folder when needed, opens (or creates) the database,
// applies the connection settings and migrates the schema.
Result<DbConnection> open_database();

// `open_database` for a given file path.
Result<DbConnection> open_database_at(const std::filesystem::path& file);

}  // namespace orvex::storage
