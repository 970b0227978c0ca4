/*
 * Checks the schema that a migrated file ends up with, the rules its constraints and triggers
 * enforce, and the way older, damaged or newer files pass through migration. Files are prepared
 * over raw connections, which leave the stored version alone, and are then opened with
 * `open_database_at`, so the settings, the scripts, the approval statement and the index batch run
 * as they do in the program. Preparation sits in a block of its own so that its connection is
 * closed first. The failure tests compare a dump from before with one taken afterwards over
 * another raw connection.
 */
#include "storage/migrations.h"

#include <gtest/gtest.h>

#include "db_fixtures.h"
#include "storage/database.h"
#include "temp_dir.h"

namespace orvex::storage {
namespace {

using testing::dump;
using testing::raw_connection;
using testing::rows_of;
using testing::TempDir;
using testing::user_version;

// Builds a file at `version` by running the scripts before it, as an older
// program would have left it.
void build_at_version(const std::filesystem::path& file, int64_t version) {
  // Script n takes a file from version n to n+1, so version 3 means that scripts 0, 1 and 2 have
  // run, and version 0 that none has. The connection is a temporary and closes when this statement
  // ends.
  testing::run_scripts_before(raw_connection(file), version);
}

// The lists are exact, so a table, index or trigger added to the schema must be added here too.
TEST(Schema, NewDatabaseHoldsExactlyTheVersion8Objects) {
  TempDir dir;
  auto conn = storage::open_database_at(dir / "inventory.sqlite3");
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(user_version(*conn), 8);
  EXPECT_EQ(rows_of(*conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            (std::vector<std::string>{"counts", "documents", "fulfillment_batches", "fulfillment_lines",
                                      "locations", "login_attempts", "movements", "orders", "partners",
                                      "products", "sessions", "users"}));
  // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY have a null `sql` and are left
  // out. Those made by a script and those from the batch that follows the migration are listed
  // alike.
  EXPECT_EQ(rows_of(*conn, "SELECT name || ' on ' || tbl_name FROM sqlite_master "
                           "WHERE type='index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"documents_partner on documents", "movements_location on movements",
                                      "movements_product on movements",
                                      "movements_product_location_quantity on movements",
                                      "orders_product_location on orders", "partners_kind_name on partners",
                                      "products_barcode on products", "products_barcode_nocase on products",
                                      "sessions_user on sessions"}));
  EXPECT_EQ(rows_of(*conn, "SELECT name || ' on ' || tbl_name FROM sqlite_master WHERE type='trigger' ORDER BY name"),
            (std::vector<std::string>{"movements_no_delete on movements", "movements_no_update on movements",
                                      "products_barcode_insert on products",
                                      "products_barcode_update on products"}));
  // The one row a new file starts with. Its id matters: movements without a location are counted
  // at location 1.
  EXPECT_EQ(rows_of(*conn, "SELECT id, name FROM locations"), (std::vector<std::string>{"1|Main warehouse"}));
  // No other table holds a row.
  for (const auto& table : rows_of(*conn, "SELECT name FROM sqlite_master WHERE type='table' AND name<>'locations'"))
    EXPECT_EQ(rows_of(*conn, "SELECT count(*) FROM " + table), std::vector<std::string>{"0"}) << table;
}

TEST(Schema, ColumnsStandInTheirOrderWithTheirDeclarations) {
  TempDir dir;
  auto conn = storage::open_database_at(dir / "inventory.sqlite3");
  ASSERT_TRUE(conn) << conn.error();
  // In `barcode|TEXT|1|''|0` the parts say: text, not null, empty string by default, not in the
  // primary key. The last part is the position within the key, so `batch` has 1 and `order_id` has
  // 2. The sign ∅ stands for SQL NULL, here a column without a default.
  struct Case {
    std::string table;
    std::vector<std::string> columns;  // name|type|notnull|default|pk
  } cases[] = {
      {"products",
       {"id|INTEGER|0|∅|1", "name|TEXT|1|∅|0", "sku|TEXT|1|∅|0", "category|TEXT|1|∅|0", "minimum|INTEGER|1|∅|0",
        "barcode|TEXT|1|''|0", "unit|TEXT|1|'pcs'|0", "cost_price|REAL|1|0|0", "selling_price|REAL|1|0|0",
        "archived|INTEGER|1|0|0"}},
      {"movements",
       {"id|INTEGER|0|∅|1", "product_id|INTEGER|1|∅|0", "quantity|INTEGER|1|∅|0", "reason|TEXT|1|∅|0",
        "created_at|TEXT|1|strftime('%Y-%m-%dT%H:%M:%fZ','now')|0", "location_id|INTEGER|0|∅|0",
        "adjustment_code|TEXT|0|∅|0"}},
      {"orders",
       {"id|INTEGER|0|∅|1", "kind|TEXT|1|∅|0", "reference|TEXT|1|∅|0", "partner|TEXT|1|∅|0",
        "product|INTEGER|1|∅|0", "location|INTEGER|1|∅|0", "ordered|INTEGER|1|∅|0", "fulfilled|INTEGER|1|0|0",
        "cancelled|INTEGER|1|0|0", "document_id|INTEGER|0|∅|0", "unit_price|REAL|0|∅|0"}},
      {"users",
       {"id|INTEGER|0|∅|1", "name|TEXT|1|∅|0", "email|TEXT|1|∅|0", "password_hash|TEXT|0|∅|0",
        "google_sub|TEXT|0|∅|0", "country|TEXT|1|''|0", "phone|TEXT|1|''|0", "role|TEXT|1|∅|0",
        "approved|INTEGER|1|1|0", "created_at|INTEGER|1|∅|0", "picture|TEXT|0|∅|0", "business|TEXT|1|''|0",
        "address|TEXT|1|''|0", "business_type|TEXT|1|'retail'|0"}},
      {"documents",
       {"id|INTEGER|0|∅|1", "kind|TEXT|1|∅|0", "reference|TEXT|1|∅|0", "partner|TEXT|1|∅|0",
        "location|INTEGER|1|∅|0", "notes|TEXT|1|''|0", "created_at|TEXT|1|CURRENT_TIMESTAMP|0",
        "partner_id|INTEGER|0|∅|0"}},
      {"fulfillment_lines",
       {"batch|INTEGER|1|∅|1", "order_id|INTEGER|1|∅|2", "quantity|INTEGER|1|∅|0"}},
  };
  // Column order is part of the check because an INSERT without a column list depends on it.
  for (const auto& c : cases)
    EXPECT_EQ(rows_of(*conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + c.table + "')"),
              c.columns)
        << c.table;
}

TEST(Schema, LedgerAndCatalogueRulesHold) {
  TempDir dir;
  auto conn = storage::open_database_at(dir / "inventory.sqlite3");
  ASSERT_TRUE(conn) << conn.error();
  // The barcode has mixed case so that the later insert of 'abc' can collide only if letter case
  // is ignored.
  ASSERT_TRUE(conn->execute("INSERT INTO products(id,name,sku,category,minimum,barcode) VALUES(1,'A','SKU-1','',0,'AbC')"));
  // This row also refers to product 1, which is what makes deleting that product fail below.
  ASSERT_TRUE(conn->execute("INSERT INTO movements(product_id,quantity,reason) VALUES(1,5,'in')"));

  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"UPDATE movements SET quantity=6", "Ledger is immutable"},
      {"UPDATE movements SET reason='x' WHERE id=1", "Ledger is immutable"},
      {"DELETE FROM movements", "Ledger is immutable"},
      {"INSERT INTO movements(product_id,quantity,reason) VALUES(1,0,'zero')",
       "CHECK constraint failed: quantity!=0"},
      {"INSERT INTO products(name,sku,category,minimum,barcode) VALUES('B','SKU-2','',0,'abc')",
       "Barcode already assigned to another product"},
      {"INSERT INTO products(name,sku,category,minimum) VALUES('B','sku-1','',0)",
       "UNIQUE constraint failed: products.sku"},
      {"INSERT INTO products(name,sku,category,minimum) VALUES('B','SKU-3','',-1)",
       "CHECK constraint failed: minimum>=0"},
      {"DELETE FROM products WHERE id=1", "FOREIGN KEY constraint failed"},
      {"INSERT INTO movements(product_id,quantity,reason) VALUES(99,1,'ghost')", "FOREIGN KEY constraint failed"},
  };
  // SQLite undoes a failed statement, so each case meets the same two rows whatever the order of
  // the list.
  for (const auto& c : cases) {
    auto r = conn->execute(c.sql);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error(), c.message) << c.sql;
  }
  EXPECT_EQ(rows_of(*conn, "SELECT id, quantity, reason FROM movements"), std::vector<std::string>{"1|5|in"});

  // Any number of products may have no barcode; changing only the letter
  // case of a product's own barcode is allowed, taking another's is not.
  EXPECT_TRUE(conn->execute("INSERT INTO products(id,name,sku,category,minimum) VALUES(2,'B','SKU-2','',0)"));
  // Products 2 and 3 now both have the default empty barcode, which therefore must not count as a
  // duplicate.
  EXPECT_TRUE(conn->execute("INSERT INTO products(id,name,sku,category,minimum) VALUES(3,'C','SKU-3','',0)"));
  EXPECT_TRUE(conn->execute("UPDATE products SET barcode='ABC' WHERE id=1"));
  // Product 1 holds 'ABC' at this point, so 'abc' is taken although the letters differ in case.
  auto taken = conn->execute("UPDATE products SET barcode='abc' WHERE id=2");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Barcode already assigned to another product");
  // Clearing a barcode is allowed even though two other products have an empty one.
  EXPECT_TRUE(conn->execute("UPDATE products SET barcode='' WHERE id=1"));
}

TEST(Schema, DeletingAPartnerUnlinksItsDocuments) {
  TempDir dir;
  auto conn = storage::open_database_at(dir / "inventory.sqlite3");
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->execute("INSERT INTO partners(id,kind,name) VALUES(1,'supplier','Acme')"));
  // The document keeps the partner twice: as the text 'Acme' and as a link to row 1.
  ASSERT_TRUE(conn->execute(
      "INSERT INTO documents(id,kind,reference,partner,location,partner_id) VALUES(1,'purchase','PO-1','Acme',1,1)"));
  ASSERT_TRUE(conn->execute("DELETE FROM partners WHERE id=1"));
  // Deletion sets the link to null and leaves the name, so the old document still says whom it was
  // for.
  EXPECT_EQ(rows_of(*conn, "SELECT partner, partner_id FROM documents"), std::vector<std::string>{"Acme|∅"});
  // The two rows collide with each other inside one statement, since names are compared without
  // regard to case. The whole statement fails, so no customer is left behind.
  auto dup = conn->execute("INSERT INTO partners(kind,name) VALUES('customer','x'),('customer','X')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: partners.kind, partners.name");
  // Uniqueness covers kind and name together, so a supplier may share a customer's name.
  EXPECT_TRUE(conn->execute("INSERT INTO partners(kind,name) VALUES('supplier','X')"));
}

// Rows that an older program could have written at `version`.
void seed_rows(const db::Connection& conn, int64_t version) {
  // A failed ASSERT leaves just this lambda: the test is marked as failed, but the remaining
  // inserts are still tried.
  auto run = [&](const char* sql) {
    auto r = conn.execute(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error();
  };
  // The blocks add up: version 7 gets the rows of all four, version 2 those of the first two, and
  // version 0 none. Each statement must fit the tables as they stood at the lowest version of its
  // block, so later columns are not named.
  if (version >= 1) {
    run("INSERT INTO products(id,name,sku,category,minimum) VALUES(1,'Widget','W-1','Tools',5)");
    run("INSERT INTO movements(id,product_id,quantity,reason) VALUES(1,1,7,'Opening')");
  }
  if (version >= 2) {
    run("INSERT INTO locations VALUES(2,'Annex')");
    // Takes 2 from the Annex, which gives the sums per location something to tell apart from the 7
    // of the first movement.
    run("INSERT INTO movements(id,product_id,quantity,reason,location_id) VALUES(2,1,-2,'Out',2)");
    run("INSERT INTO orders(id,kind,reference,partner,product,location,ordered) VALUES(1,'sale','SO-1','Bob',1,2,3)");
    run("INSERT INTO counts(id,product,location,expected,counted,reference) VALUES(1,1,1,7,7,'C-1')");
  }
  if (version >= 3) {
    run("INSERT INTO users(id,name,email,password_hash,role,created_at) VALUES(1,'Ann','ann@example.com','h','owner',100)");
    run("INSERT INTO sessions VALUES('hash',1,200)");
    run("INSERT INTO login_attempts VALUES('ann@example.com',2,300)");
  }
  if (version >= 6) {
    run("INSERT INTO partners(id,kind,name) VALUES(1,'customer','Bob')");
    run("INSERT INTO documents(id,kind,reference,partner,location) VALUES(1,'sale','SO-2','Bob',1)");
  }
}

// The parameter is the version stored in the file before it is opened.
class MigrationFromVersion : public ::testing::TestWithParam<int64_t> {};

TEST_P(MigrationFromVersion, ReachesVersion8AndCarriesTheRows) {
  const int64_t version = GetParam();
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  build_at_version(file, version);
  {
    auto conn = raw_connection(file);
    seed_rows(conn, version);
  }
  auto conn = storage::open_database_at(file);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(user_version(*conn), 8);
  // Holds for each starting version, including files in which no test row was written.
  EXPECT_EQ(rows_of(*conn, "SELECT id, name FROM locations WHERE id=1"), std::vector<std::string>{"1|Main warehouse"});
  if (version >= 1) {
    // The columns that came later carry their defaults: an empty barcode (nothing between the two
    // bars), 'pcs', two prices of 0.0 and not archived.
    EXPECT_EQ(rows_of(*conn, "SELECT name, sku, barcode, unit, cost_price, selling_price, archived FROM products"),
              std::vector<std::string>{"Widget|W-1||pcs|0.0|0.0|0"});
    // A movement from before locations existed has none, and counts at 1.
    EXPECT_EQ(rows_of(*conn, "SELECT quantity, location_id, adjustment_code FROM movements WHERE id=1"),
              std::vector<std::string>{"7|∅|∅"});
  }
  if (version >= 2) {
    // Movement 1 has a null location and falls under 1, giving `1|7`; movement 2 names the Annex,
    // giving `2|-2`.
    EXPECT_EQ(rows_of(*conn, "SELECT coalesce(location_id,1), sum(quantity) FROM movements GROUP BY 1 ORDER BY 1"),
              (std::vector<std::string>{"1|7", "2|-2"}));
    EXPECT_EQ(rows_of(*conn, "SELECT reference, ordered, fulfilled, cancelled, document_id, unit_price FROM orders"),
              std::vector<std::string>{"SO-1|3|0|0|∅|∅"});
    EXPECT_EQ(rows_of(*conn, "SELECT reference, counted FROM counts"), std::vector<std::string>{"C-1|7"});
  }
  if (version >= 3) {
    // The two empty places before 'retail' are `business` and `address`, which default to empty
    // strings, whereas `picture` is null.
    EXPECT_EQ(rows_of(*conn, "SELECT email, approved, picture, business, address, business_type FROM users"),
              std::vector<std::string>{"ann@example.com|1|∅|||retail"});
    EXPECT_EQ(rows_of(*conn, "SELECT * FROM sessions"), std::vector<std::string>{"hash|1|200"});
    EXPECT_EQ(rows_of(*conn, "SELECT * FROM login_attempts"), std::vector<std::string>{"ann@example.com|2|300"});
  }
  if (version >= 6) {
    // The partner 'Bob' exists and the document names him, yet the link stays null: migration does
    // not match old documents to partners by name.
    EXPECT_EQ(rows_of(*conn, "SELECT reference, partner_id FROM documents"), std::vector<std::string>{"SO-2|∅"});
    EXPECT_EQ(rows_of(*conn, "SELECT name FROM partners"), std::vector<std::string>{"Bob"});
  }
  EXPECT_TRUE(rows_of(*conn, "SELECT * FROM pragma_foreign_key_check").empty());
}

// The end of the range is exclusive, so the versions are 0 to 7. A new version needs a higher end
// here.
INSTANTIATE_TEST_SUITE_P(EveryOlderVersion, MigrationFromVersion, ::testing::Range<int64_t>(0, 8));

TEST(Migration, Version0FileKeepsTheLedgerTablesItAlreadyHolds) {
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  {
    auto conn = raw_connection(file);
    // No version is set, so the file reports 0 like an empty one. Script 0 must therefore skip the
    // table that is there, and the later scripts extend it.
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT NOT NULL, sku TEXT NOT NULL UNIQUE COLLATE NOCASE,"
        " category TEXT NOT NULL, minimum INTEGER NOT NULL CHECK(minimum>=0));"
        "INSERT INTO products VALUES(1,'Old','OLD-1','',0);"));
  }
  auto conn = storage::open_database_at(file);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(rows_of(*conn, "SELECT name, unit FROM products"), std::vector<std::string>{"Old|pcs"});
}

TEST(Migration, FailureHalfWayLeavesTheFileAsItWas) {
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  build_at_version(file, 1);
  std::string before;
  {
    auto conn = raw_connection(file);
    seed_rows(conn, 1);
    // A table that script 2 creates already exists: scripts 1 succeeds,
    // script 2 fails, and both must be undone.
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE users(x)"));
    before = dump(conn);
  }
  // The second attempt must fail in the same way, which it would not if the first had stored a
  // newer version or kept part of its work.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto conn = storage::open_database_at(file);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), "table users already exists");
  }
  auto conn = raw_connection(file);
  // The switch to WAL happens before the transaction and is not rolled back with it, so the
  // comparison concerns what the dump shows.
  EXPECT_EQ(dump(conn), before);
}

TEST(Migration, NewerFileIsNeverChanged) {
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  std::string before;
  {
    auto conn = raw_connection(file);
    // Version 9 is above 8, so the migration fails before it runs a script. The user with
    // approved=0 would reveal an approval statement that ran regardless; it comes after the
    // migration and is not reached.
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE future(x); INSERT INTO future VALUES(1);"
                                   "CREATE TABLE users(id INTEGER PRIMARY KEY, approved INTEGER);"
                                   "INSERT INTO users VALUES(1,0); PRAGMA user_version=9;"));
    before = dump(conn);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto conn = storage::open_database_at(file);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error(), "Query is not read-only");
  }
  auto conn = raw_connection(file);
  EXPECT_EQ(dump(conn), before);
}

// The stored -3 is mapped to script 0. Used directly it would be an index outside the script
// array.
TEST(Migration, NegativeVersionIsMigratedLikeANewFile) {
  // Not a version this program writes. Script 0 only adds what is missing,
  // so both an empty file and one holding the first tables come through.
  for (bool with_ledger : {false, true}) {
    TempDir dir;
    const auto file = dir / "inventory.sqlite3";
    {
      auto conn = raw_connection(file);
      if (with_ledger) {
        ASSERT_TRUE(conn.execute_batch(kMigrationScripts[0]));
        seed_rows(conn, 1);
      }
      // Comes last because the scripts store the version themselves, so running script 0
      // afterwards would overwrite the -3.
      ASSERT_TRUE(conn.execute_batch("PRAGMA user_version=-3"));
    }
    auto conn = storage::open_database_at(file);
    ASSERT_TRUE(conn) << conn.error();
    EXPECT_EQ(user_version(*conn), 8);
    // The seeded product must survive script 0 running a second time, hence 1 with the ledger and
    // 0 without.
    EXPECT_EQ(rows_of(*conn, "SELECT count(*) FROM products"), std::vector<std::string>{with_ledger ? "1" : "0"});
  }
}

}  // namespace
}  // namespace orvex::storage
