// Helpers for tests that look inside a workspace database file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/schema.h"
#include "storage/sqlite.h"

namespace orvex::testing {

// A plain connection with no settings and no migration, for building
// fixture files and for looking at them from the outside.
inline db::Connection raw_connection(const std::filesystem::path& file) {
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!conn) ADD_FAILURE() << conn.error();
  return std::move(*conn);
}

inline int64_t user_version(const db::Connection& conn) {
  auto v = conn.query_value<int64_t>("PRAGMA user_version");
  return v ? *v : -999;
}

// Runs the migration scripts below `version` on a plain connection, leaving
// the file as an older program would have left it.
inline void run_scripts_before(const db::Connection& conn, int64_t version) {
  for (int64_t n = 0; n < version; ++n) {
    auto r = conn.execute_batch(storage::kMigrationScripts[static_cast<size_t>(n)]);
    ASSERT_TRUE(r) << "script " << n << ": " << r.error();
  }
  ASSERT_EQ(user_version(conn), version);
}

// Every row of the query, each written as "a|b|c" (NULL as "∅").
inline std::vector<std::string> rows_of(const db::Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = conn.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << stmt.error();
    return out;
  }
  while (true) {
    auto row = stmt->step();
    if (!row) {
      ADD_FAILURE() << row.error();
      break;
    }
    if (!*row) break;
    std::string line;
    for (int i = 0; i < stmt->column_count(); ++i) {
      if (i) line += "|";
      const auto* t = sqlite3_column_text(stmt->handle(), i);
      line += t ? reinterpret_cast<const char*>(t) : "\xE2\x88\x85";
    }
    out.push_back(line);
  }
  return out;
}

// The schema, the user version and every row of every table, as text: two
// dumps are equal when the logical content of the files is.
inline std::string dump(const db::Connection& conn) {
  std::string out = "version " + std::to_string(user_version(conn)) + "\n";
  for (const auto& line : rows_of(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"))
    out += line + "\n";
  for (const auto& table :
       rows_of(conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
    out += "table " + table + "\n";
    for (const auto& line : rows_of(conn, "SELECT * FROM \"" + table + "\" ORDER BY rowid")) out += line + "\n";
  }
  return out;
}

}  // namespace orvex::testing
