#include "storage/database.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "platform/folders.h"
#include "platform/private_files.h"
#include "storage/migrations.h"
#include "util/app_config.h"
#include "util/text.h"

namespace orvex::storage {

Result<std::filesystem::path> database_path_for(std::string_view config_json) {
  // The document is parsed afresh at every call; nothing is cached.
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(config_json);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  const auto identifier = document.find("identifier");
  if (!document.is_object() || identifier == document.end() || !identifier->is_string())
    return fail("Missing application identifier");
  auto folder = platform::roaming_app_data_folder();
  if (!folder) return fail(std::move(folder.error()));
  return *folder / identifier->get<std::string>() / kDatabaseFileName;
}

Result<std::filesystem::path> database_path() { return database_path_for(APP_CONFIG_JSON); }

Result<DbConnection> open_database() {
  auto path = database_path();
  if (!path) return fail(std::move(path.error()));
  return open_database_at(*path);
}

Result<DbConnection> open_database_at(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  if (folder.empty()) return fail("Invalid database path");
  if (auto made = platform::make_private_folder(folder); !made) return fail(std::move(made.error()));

  const std::string utf8 = file.string();
  if (!text::is_valid_utf8(utf8)) return fail("Invalid path: " + text::to_valid_utf8(utf8));
  platform::make_private_file(file);

  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  auto conn = db::Connection::open(utf8, kFlags);
  if (!conn) return conn;
  sqlite3_busy_timeout(conn->handle(), 5000);
  if (auto migrated = open_and_migrate(*conn); !migrated) return fail(std::move(migrated.error()));
  // Not part of any script, so the file stays readable by every reader of
  // version 8; made here, outside the migration, at the first open after
  // they became part of the program (and after a restore).
  // Like the approval statement, a failure (the write lock not free within
  // the busy timeout) changes nothing: the next open makes them.
  (void)conn->execute_batch(kSpeedIndexes);
  return conn;
}

}  // namespace orvex::storage
