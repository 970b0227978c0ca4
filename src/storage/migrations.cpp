#include "storage/migrations.h"

#include <chrono>
#include <thread>

namespace orvex::storage {

namespace {

// Nothing in a database file is trusted to call functions with side
// effects from its triggers, views or defaults.
constexpr std::string_view kSettings =
    "PRAGMA trusted_schema=OFF; PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL;";
constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);

// Every account still waiting for approval is approved by each open.
constexpr std::string_view kApproveWaiting = "UPDATE users SET approved=1 WHERE approved=0";

Result<int64_t> schema_version(const db::Connection& conn) {
  return conn.query_value<int64_t>("PRAGMA user_version");
}

// The first script to run for a stored version. A negative version was
// never written by this program; it is treated like a new file: script 0
// creates only what is missing, so a file that does hold the version-1
// tables is migrated exactly as from version 1.
int64_t first_script(int64_t version) { return version < 0 ? 0 : version; }

Status migrate_locked(const db::Connection& conn) {
  auto version = schema_version(conn);
  if (!version) return fail(std::move(version.error()));
  if (*version > kSchemaVersion) return fail("Query is not read-only");
  for (int64_t n = first_script(*version); n < kSchemaVersion; ++n) {
    if (auto r = conn.execute_batch(kMigrationScripts[static_cast<size_t>(n)]); !r) return r;
  }
  return {};
}

// Switching a new file to WAL while another connection does the same can
// answer "database is locked" at once, without SQLite's busy handler: the
// two would otherwise wait for each other. Retrying gives the switch the
// same 5000 ms that every other lock wait gets.
Status apply_settings(const db::Connection& conn) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    auto applied = conn.execute_batch(kSettings);
    if (applied || (conn.error_code() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
      return applied;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

Status open_and_migrate(const db::Connection& conn) {
  if (auto r = apply_settings(conn); !r) return r;
  auto version = schema_version(conn);
  if (!version) return fail(std::move(version.error()));
  if (*version != kSchemaVersion) {
    // Read again under the write lock: another connection may have
    // migrated the file while this one waited.
    auto migrated = db::in_transaction(conn, db::TransactionMode::Immediate,
                                       [&] { return migrate_locked(conn); });
    if (!migrated) return migrated;
  }
  (void)conn.execute_batch(kApproveWaiting);
  return {};
}

}  // namespace orvex::storage
