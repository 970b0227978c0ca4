/*
 * Holds the SQL that builds a workspace database and decides whether another database carries the
 * same schema. The comparison does not parse SQL: it runs the scripts in a private in-memory
 * database, reads both schemas back from SQLite, cuts the definitions into tokens and compares
 * them by lower-case name. The reference side is built on first use and then shared for the life
 * of the process. Because it comes from the same constants that create real databases, a change to
 * one of them also changes what a matching file must look like.
 */
#include "storage/schema.h"

#include <sqlite3.h>

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace orvex::storage {

// The order of the elements is the order of execution, and later scripts lean on earlier ones:
// script 5 adds columns to the products table of script 0, and script 6 points documents at the
// partners table of script 5. An ALTER TABLE ... ADD COLUMN fails when the column exists, so a
// script with one cannot run twice on the same database. The array size is fixed by
// kSchemaVersion; raising that constant without adding a script leaves an empty last element.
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

// IF NOT EXISTS lets this batch run again on a database that already has the tables.
// build_reference runs it after noting the required objects, which is what makes both tables
// optional in a compared file.
const std::string_view kPasswordTables =
    "CREATE TABLE IF NOT EXISTS device_passwords(email TEXT PRIMARY KEY COLLATE NOCASE);\n"
    "        CREATE TABLE IF NOT EXISTS google_password_setup(proof TEXT PRIMARY KEY, email TEXT NOT "
    "NULL, identity TEXT NOT NULL, expires INTEGER NOT NULL);";

// The CHECK on the primary key limits the table to a single row, the one with singleton=1; a
// second insert breaks either the key or the check.
const std::string_view kProfileTable =
    "CREATE TABLE IF NOT EXISTS warehouse_profile(singleton INTEGER PRIMARY KEY CHECK(singleton=1),logo TEXT NOT "
    "NULL)";

// These names count as ours in the comparison: a file may lack the indexes, but an index of the
// same name with another column list or collation makes the file fail to match.
const std::string_view kSpeedIndexes =
    "CREATE INDEX IF NOT EXISTS orders_product_location ON orders(product,location);\n"
    "CREATE INDEX IF NOT EXISTS movements_product_location_quantity ON movements(product_id,location_id,quantity);\n"
    "CREATE INDEX IF NOT EXISTS products_barcode_nocase ON products(barcode COLLATE NOCASE);";

namespace {

// Folds ASCII letters without asking the locale, which matches how SQLite compares names: 'Q'
// becomes 'q', while the bytes of a multi-byte UTF-8 character pass unchanged.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Decides which neighbouring bytes stay together as one token. Bytes from 0x80 up count as word
// bytes, so a name with UTF-8 letters is not split; a dot does not, so 1.5 becomes the three
// tokens 1, . and 5.
bool is_word_byte(char c) {
  // Plain char may be signed, and then the test against 0x80 would not hold for a non-ASCII byte.
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u >= 0x80;
}

// One object of a schema: what it is, the table it belongs to and its
// definition as tokens.
struct SchemaObject {
  // SQLite's own word for the kind of object: table, index, trigger or view.
  std::string type;
  // For an index or trigger this is the table it is attached to; for a table it is the table's own
  // name.
  std::string table;
  std::vector<std::string> tokens;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// Every object with a definition of its own, by lower-case name. The
// automatic indexes of UNIQUE and PRIMARY KEY constraints have none: their
// table's definition stands for them.
Result<std::map<std::string, SchemaObject>> read_schema(const db::Connection& conn) {
  // The main. prefix keeps the temp schema and attached databases out of the result. The column
  // order here is the order in which fields[0] to fields[3] are used below.
  auto stmt = conn.prepare("SELECT type,name,tbl_name,sql FROM main.sqlite_schema WHERE sql IS NOT NULL");
  if (!stmt) return fail(std::move(stmt.error()));
  std::map<std::string, SchemaObject> objects;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    std::string fields[4];
    for (int col = 0; col < 4; ++col) {
      // The text must be fetched before its byte count, since sqlite3_column_text may convert the
      // value and the count refers to the converted form. The pointer lasts only until the next
      // step, so the bytes are copied at once.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), col));
      fields[col].assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt->handle(), col)));
    }
    // SQLite treats Products and products as the same name, so the key is folded to let both
    // spellings meet at one entry.
    objects[lower(fields[1])] = {lower(fields[0]), lower(fields[2]), sql_tokens(fields[3])};
  }
  return objects;
}

// The objects our own scripts make, and which of them may be missing.
struct Reference {
  // Holds the required and the optional objects together, so an optional one that is present is
  // still compared in full.
  std::map<std::string, SchemaObject> objects;
  // A subset of the keys of objects: names whose absence is accepted.
  std::set<std::string> optional;
};

// Finds the optional objects by difference instead of by a hand-kept list. The schema is read once
// after the migration scripts and once more after the extra batches; a name present only in the
// second reading is optional. For example products is in both and so required, while
// device_passwords appears only in the second.
Result<Reference> build_reference() {
  // The database lives in memory and disappears with conn at the end of this function. The
  // connection stays within this call, so SQLite's per-connection mutex is not needed.
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return fail(std::move(conn.error()));
  for (auto script : kMigrationScripts)
    if (auto r = conn->execute_batch(script); !r) return fail(std::move(r.error()));
  // Must come before the extra batches run, or their objects would count as required and a file
  // without them would be refused.
  auto required = read_schema(*conn);
  if (!required) return fail(std::move(required.error()));
  for (auto extra : {kPasswordTables, kProfileTable, kSpeedIndexes})
    if (auto r = conn->execute_batch(extra); !r) return fail(std::move(r.error()));
  auto all = read_schema(*conn);
  if (!all) return fail(std::move(all.error()));
  Reference reference{std::move(*all), {}};
  for (const auto& [name, object] : reference.objects)
    if (!required->contains(name)) reference.optional.insert(name);
  return reference;
}

const Result<Reference>& reference_schema() {
  // C++ initialises a local static once even when several threads arrive together; the others
  // wait. A failed build is kept too, so later calls answer the same error.
  static const Result<Reference> reference = build_reference();
  return reference;
}

// Compares whole tokens, so word must be given in lower case, and a column called references_count
// does not count as references.
bool has_token(const std::vector<std::string>& tokens, std::string_view word) {
  for (const auto& token : tokens)
    if (token == word) return true;
  return false;
}

// A table of the file's own that nothing of ours can be made to touch: a
// plain table (not virtual) whose rows name no row of another table, since
// a reference would let its rows stop our deletes and updates.
bool is_harmless_extra(const SchemaObject& object) {
  // Relies on sql_tokens keeping quotes on literals and quoted names: DEFAULT 'references' yields
  // a token with its quotes and does not match, while REFERENCES orders(id) yields the bare word
  // and does.
  return object.type == "table" && !has_token(object.tokens, "virtual") && !has_token(object.tokens, "references");
}

}  // namespace

// Walks the text once; the first byte at i picks the kind of token, and each branch moves i past
// what it used. For example RAISE( ABORT,'No' ) gives raise, (, abort, the comma, 'No' and ).
// Unclosed comments, literals and quoted names run to the end of the text instead of failing.
std::vector<std::string> sql_tokens(std::string_view sql) {
  std::vector<std::string> tokens;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'') {
      // A string literal, kept byte for byte; '' is a quote inside it.
      size_t j = i + 1;
      while (j < n && !(sql[j] == '\'' && !(j + 1 < n && sql[j + 1] == '\''))) j += sql[j] == '\'' ? 2 : 1;
      // j stands on the closing quote, or at n when there is none; the min keeps an unclosed
      // literal within the text. In 'it''s' the scan meets the quote at 3, sees another at 4 and
      // jumps to 5, then stops at 6, so the token is all 7 bytes.
      j = std::min(j + 1, n);
      tokens.emplace_back(sql.substr(i, j - i));
      i = j;
    } else if (c == '"' || c == '`' || c == '[') {
      // A quoted identifier: compared without regard to ASCII case, as
      // SQLite names are, but never equal to a bare word.
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      std::string name;
      while (j < n) {
        if (sql[j] == close) {
          // A doubled closing mark stands for one such character inside the name, so "a""b" reads
          // as a"b. Square brackets have no such escape: the first ] ends the name.
          if (close != ']' && j + 1 < n && sql[j + 1] == close) {
            name += close;
            j += 2;
            continue;
          }
          break;
        }
        name += lower_ascii(sql[j++]);
      }
      // The three quoting styles end in one form, so [Sku], `sku` and "SKU" give the same token,
      // which still differs from the bare word sku.
      tokens.push_back("\"" + name + "\"");
      i = std::min(j + 1, n);
    } else if (is_word_byte(c)) {
      size_t j = i;
      while (j < n && is_word_byte(sql[j])) ++j;
      tokens.push_back(lower(sql.substr(i, j - i)));
      i = j;
    } else {
      // Punctuation is split into single bytes, so >= becomes > and =. Both sides are split the
      // same way, so the comparison needs no list of operators.
      tokens.emplace_back(1, c);
      ++i;
    }
  }
  return tokens;
}

Result<bool> matches_workspace_schema(const db::Connection& conn) {
  const auto& reference = reference_schema();
  // The error is copied, not moved, because the reference is shared with later calls.
  if (!reference) return fail(reference.error());
  auto found = read_schema(conn);
  if (!found) return fail(std::move(found.error()));

  for (const auto& [name, object] : *found) {
    const auto ours = reference->objects.find(name);
    if (ours == reference->objects.end()) {
      if (!is_harmless_extra(object)) return false;
      continue;
    }
    const SchemaObject& expected = ours->second;
    // The name alone proves nothing: a trigger called movements_no_delete whose body raises IGNORE
    // instead of ABORT differs in its tokens and ends the check.
    if (object.type != expected.type || object.table != expected.table || object.tokens != expected.tokens)
      return false;
  }
  // The first loop sees only what the file contains, so a dropped object shows up here: without
  // movements_no_delete the answer is false, without products_barcode_nocase it can still be true.
  for (const auto& [name, object] : reference->objects)
    if (!found->contains(name) && !reference->optional.contains(name)) return false;
  return true;
}

}  // namespace orvex::storage
