/*
 * Holds the SQL that builds the workspace schema step by step and runs the steps a database still
 * lacks. The stored user_version links the two, being the index of the next script to run.
 * open_and_migrate prepares the connection and compares versions; only on a difference does it
 * open a write transaction, in which migrate_locked runs the scripts in ascending order. That
 * order matters because later scripts alter tables made by earlier ones: script 6 adds a column to
 * documents, which script 5 creates. The constraints and triggers also carry rules for other code:
 * products.cpp does no duplicate check itself and passes on the database's error.
 */
#include "inventory/migrations.h"

namespace orvex::inventory {

// The scripts are part of every database ever written: never edit one that
// has shipped; add a new script instead.
const std::array<std::string_view, kSchemaVersion> kMigrationScripts = {
    // 0: the catalogue and the insert-only ledger
    R"sql(
CREATE TABLE IF NOT EXISTS products(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  sku TEXT NOT NULL UNIQUE COLLATE NOCASE,
  category TEXT NOT NULL,
  minimum INTEGER NOT NULL CHECK(minimum>=0));
CREATE TABLE IF NOT EXISTS movements(
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL REFERENCES products(id),
  quantity INTEGER NOT NULL CHECK(quantity!=0),
  reason TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT(strftime('%Y-%m-%dT%H:%M:%fZ','now')));
CREATE INDEX IF NOT EXISTS movements_product ON movements(product_id);
CREATE TRIGGER IF NOT EXISTS movements_no_update BEFORE UPDATE ON movements
BEGIN SELECT RAISE(ABORT,'Ledger is immutable'); END;
CREATE TRIGGER IF NOT EXISTS movements_no_delete BEFORE DELETE ON movements
BEGIN SELECT RAISE(ABORT,'Ledger is immutable'); END;
PRAGMA user_version=1;
)sql",
    // 1: locations, orders and counts
    R"sql(
CREATE TABLE locations(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE);
INSERT INTO locations VALUES(1,'Main warehouse');
ALTER TABLE movements ADD COLUMN location_id INTEGER;
CREATE INDEX movements_location ON movements(product_id,location_id);
CREATE TABLE orders(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('purchase','sale')),
  reference TEXT NOT NULL UNIQUE COLLATE NOCASE,
  partner TEXT NOT NULL,
  product INTEGER NOT NULL REFERENCES products(id),
  location INTEGER NOT NULL REFERENCES locations(id),
  ordered INTEGER NOT NULL CHECK(ordered>0),
  fulfilled INTEGER NOT NULL DEFAULT 0 CHECK(fulfilled BETWEEN 0 AND ordered),
  cancelled INTEGER NOT NULL DEFAULT 0);
CREATE TABLE counts(
  id INTEGER PRIMARY KEY,
  product INTEGER NOT NULL REFERENCES products(id),
  location INTEGER NOT NULL REFERENCES locations(id),
  expected INTEGER NOT NULL,
  counted INTEGER NOT NULL,
  reference TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
PRAGMA user_version=2;
)sql",
    // 2: accounts and sessions
    R"sql(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT,
  google_sub TEXT UNIQUE,
  country TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL CHECK(role IN ('owner','member')),
  approved INTEGER NOT NULL DEFAULT 1 CHECK(approved IN (0,1)),
  created_at INTEGER NOT NULL);
CREATE TABLE sessions(
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  expires_at INTEGER NOT NULL);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE login_attempts(
  email TEXT PRIMARY KEY,
  attempts INTEGER NOT NULL,
  reset_at INTEGER NOT NULL);
PRAGMA user_version=3;
)sql",
    // 3: profile pictures
    R"sql(
ALTER TABLE users ADD COLUMN picture TEXT;
PRAGMA user_version=4;
)sql",
    // 4: business details of an account
    R"sql(
ALTER TABLE users ADD COLUMN business TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN address TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN business_type TEXT NOT NULL DEFAULT 'retail';
PRAGMA user_version=5;
)sql",
    // 5: product details, partners and order documents
    R"sql(
ALTER TABLE products ADD COLUMN barcode TEXT NOT NULL DEFAULT '';
ALTER TABLE products ADD COLUMN unit TEXT NOT NULL DEFAULT 'pcs';
ALTER TABLE products ADD COLUMN cost_price REAL NOT NULL DEFAULT 0;
ALTER TABLE products ADD COLUMN selling_price REAL NOT NULL DEFAULT 0;
ALTER TABLE products ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS products_barcode ON products(barcode);
CREATE TABLE IF NOT EXISTS partners(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('supplier','customer')),
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE UNIQUE INDEX IF NOT EXISTS partners_kind_name ON partners(kind, name COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS documents(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('purchase','sale')),
  reference TEXT NOT NULL UNIQUE COLLATE NOCASE,
  partner TEXT NOT NULL,
  location INTEGER NOT NULL REFERENCES locations(id),
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
ALTER TABLE orders ADD COLUMN document_id INTEGER REFERENCES documents(id);
PRAGMA user_version=6;
)sql",
    // 6: partner links, adjustment codes and unique barcodes
    R"sql(
ALTER TABLE documents ADD COLUMN partner_id INTEGER REFERENCES partners(id) ON DELETE SET NULL;
ALTER TABLE movements ADD COLUMN adjustment_code TEXT;
CREATE INDEX documents_partner ON documents(partner_id);
CREATE TRIGGER products_barcode_insert BEFORE INSERT ON products
WHEN NEW.barcode <> '' AND EXISTS (SELECT 1 FROM products WHERE barcode=NEW.barcode COLLATE NOCASE)
BEGIN SELECT RAISE(ABORT,'Barcode already assigned to another product'); END;
CREATE TRIGGER products_barcode_update BEFORE UPDATE OF barcode ON products
WHEN NEW.barcode <> OLD.barcode AND NEW.barcode <> ''
 AND EXISTS (SELECT 1 FROM products WHERE id<>OLD.id AND barcode=NEW.barcode COLLATE NOCASE)
BEGIN SELECT RAISE(ABORT,'Barcode already assigned to another product'); END;
PRAGMA user_version=7;
)sql",
    // 7: unit prices and fulfilment batches
    R"sql(
ALTER TABLE orders ADD COLUMN unit_price REAL;
CREATE TABLE fulfillment_batches(
  id INTEGER PRIMARY KEY,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')));
CREATE TABLE fulfillment_lines(
  batch INTEGER NOT NULL REFERENCES fulfillment_batches(id),
  order_id INTEGER NOT NULL REFERENCES orders(id),
  quantity INTEGER NOT NULL CHECK(quantity > 0),
  PRIMARY KEY(batch, order_id));
PRAGMA user_version=8;
)sql",
};

namespace {

// These must run outside a transaction: SQLite ignores a change to foreign_keys inside one and
// cannot switch to WAL there. The timeout comes first, so that later statements wait up to 5
// seconds for a lock instead of failing at once. The timeout and foreign_keys belong to the
// connection and are not stored in the file, so every open has to set them again; without
// foreign_keys the REFERENCES clauses in the scripts are not enforced.
constexpr std::string_view kSettings =
    "PRAGMA busy_timeout=5000; PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL;";

// Every account still waiting for approval is approved by each open.
constexpr std::string_view kApproveWaiting = "UPDATE users SET approved=1 WHERE approved=0";

// SQLite keeps this number in the database header and reports 0 for a new file, which therefore
// starts at script 0.
Result<int64_t> schema_version(const db::Connection& conn) {
  return conn.query_value<int64_t>("PRAGMA user_version");
}

// The first script to run for a stored version. A negative version was
// never written by this program; it is treated like a new file: script 0
// creates only what is missing, so a file that does hold the version-1
// tables is migrated exactly as from version 1.
int64_t first_script(int64_t version) { return version < 0 ? 0 : version; }

// Must be called inside the write transaction. The version read here cannot be changed by another
// connection before the scripts run, and each script's user_version update belongs to the same
// transaction, so a rollback restores the old number along with the old tables.
Status migrate_locked(const db::Connection& conn) {
  auto version = schema_version(conn);
  if (!version) return fail(std::move(version.error()));
  if (*version > kSchemaVersion) return fail("Query is not read-only");
  // A database at version 6 runs scripts 6 and 7 and ends at 8. If another connection has already
  // brought it to 8, the loop does nothing and the call succeeds.
  for (int64_t n = first_script(*version); n < kSchemaVersion; ++n) {
    // The first failing script ends the loop, since the next one may need what it should have
    // created. Returning the error makes the enclosing transaction undo the scripts that had
    // already succeeded.
    if (auto r = conn.execute_batch(kMigrationScripts[static_cast<size_t>(n)]); !r) return r;
  }
  return {};
}

}  // namespace

// Settings come first, because the migration relies on the busy timeout while it waits for the
// write lock.
Status open_and_migrate(const db::Connection& conn) {
  if (auto r = conn.execute_batch(kSettings); !r) return r;
  auto version = schema_version(conn);
  if (!version) return fail(std::move(version.error()));
  // Tests for any difference, not just an older version, so a version above 8 also goes to
  // migrate_locked and is refused there. A database already at 8 skips the write transaction,
  // which keeps ordinary opens from queuing behind each other for a migration.
  if (*version != kSchemaVersion) {
    // Read again under the write lock: another connection may have
    // migrated the file while this one waited.
    auto migrated = db::in_transaction(conn, db::TransactionMode::Immediate,
                                       [&] { return migrate_locked(conn); });
    // On failure the approval statement must not run, as the users table exists only from script 2
    // onwards.
    if (!migrated) return migrated;
  }
  (void)conn.execute_batch(kApproveWaiting);
  // Success means that the settings were applied and the schema is at version 8. The result of the
  // approval statement is dropped and does not affect this answer.
  return {};
}

}  // namespace orvex::inventory
