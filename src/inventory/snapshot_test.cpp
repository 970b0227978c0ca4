/*
 * Checks the snapshot read from a test database: the order of its lists, the totals, and the exact
 * error when a stored value cannot be read. Rows are written through the fixture or raw SQL, then
 * read by load_snapshot and check_snapshot, whose answers are compared in load_and_check. Corrupt
 * values go in through raw SQL. The last test compares the product statement the program runs with
 * a plainer one that serves as the reference.
 */
#include "inventory/snapshot.h"

#include <gtest/gtest.h>

#include <random>

#include "stock_fixture.h"

namespace orvex::inventory {
namespace {

// The check stands in for the loading in a restore, so it must answer what
// the loading answers: success together with it, else the very same text.
// Answers that text ("(success)" when both went through).
std::string load_and_check(const storage::DbConnection& conn, const std::string& what = "") {
  // The expectation does not end the function, so the caller still gets the loading's text to
  // compare when the two answers differ.
  const std::string loaded = testing::message_of(load_snapshot(conn));
  EXPECT_EQ(testing::message_of(check_snapshot(conn)), loaded) << what;
  return loaded;
}

class SnapshotTest : public testing::StockFixture {
 protected:
  // Reads the database three times: load_and_check loads and checks but hands back only text, so
  // the snapshot itself needs another loading. After a failure the caller gets an empty snapshot,
  // which is why tests assert a list's size before indexing into it.
  contract::InventorySnapshot load() {
    EXPECT_EQ(load_and_check(conn), "(success)");
    auto snapshot = load_snapshot(conn);
    if (!snapshot) ADD_FAILURE() << snapshot.error();
    return snapshot.value_or(contract::InventorySnapshot{});
  }

  // Leaves barcode, unit, prices and the archived flag to the defaults of the schema. The answer
  // is the new row's id, which tests use for postings and comparisons.
  int64_t add_named_product(const std::string& name, const std::string& sku) {
    return insert("INSERT INTO products(name,sku,category,minimum) VALUES(?,?,'',0)", name, sku);
  }
};

TEST_F(SnapshotTest, FreshDatabaseHoldsOnlyTheMainWarehouse) {
  const auto s = load();
  EXPECT_TRUE(s.products.empty());
  EXPECT_TRUE(s.movements.empty());
  ASSERT_EQ(s.operations.locations.size(), 1u);
  EXPECT_EQ(s.operations.locations[0].id, 1);
  EXPECT_EQ(s.operations.locations[0].name, "Main warehouse");
  EXPECT_TRUE(s.operations.balances.empty());
  EXPECT_TRUE(s.operations.orders.empty());
  EXPECT_TRUE(s.operations.counts.empty());
  EXPECT_TRUE(s.operations.partners.empty());
  EXPECT_TRUE(s.operations.documents.empty());
  EXPECT_TRUE(s.operations.fulfillments.empty());
}

// The names go in as apple, Zinc, Bolt and must come out as Bolt, Zinc, apple: names are compared
// by bytes, where capital letters sort before small ones. Neither insertion order nor an order
// that ignores case would give this result.
TEST_F(SnapshotTest, ProductsInByteOrderWithTotalsOverEveryLocation) {
  const int64_t apple = add_named_product("apple", "A");
  const int64_t zinc = add_named_product("Zinc", "Z");
  const int64_t bolt = add_named_product("Bolt", "B");
  const int64_t annex = add_location("Annex");
  insert(
      "UPDATE products SET barcode='123', unit='kg', cost_price=2, selling_price=2.5, "
      "archived=5, minimum=4, category='Metal' WHERE id=?",
      zinc);
  // The total covers all locations, including a posting that names none: 3 + 4 - 2 = 5.
  add_stock(zinc, std::nullopt, 3);
  add_stock(zinc, annex, 4);
  add_stock(zinc, 1, -2);
  add_stock(apple, annex, 1);
  add_stock(apple, annex, -1);

  const auto s = load();
  ASSERT_EQ(s.products.size(), 3u);
  EXPECT_EQ(s.products[0].name, "Bolt");
  EXPECT_EQ(s.products[1].name, "Zinc");
  EXPECT_EQ(s.products[2].name, "apple");

  const auto& z = s.products[1];
  EXPECT_EQ(z.id, zinc);
  EXPECT_EQ(z.sku, "Z");
  EXPECT_EQ(z.category, "Metal");
  EXPECT_EQ(z.minimum, 4);
  EXPECT_EQ(z.quantity, 5);
  EXPECT_EQ(z.barcode, "123");
  EXPECT_EQ(z.unit, "kg");
  EXPECT_EQ(z.cost_price, 2.0);  // stored as an integer, read as a real
  EXPECT_EQ(z.selling_price, 2.5);
  EXPECT_TRUE(z.archived);  // any non-zero flag
  // Bolt has no movements, so the left join finds no sum and COALESCE turns the null into 0. The 0
  // of apple below is a real sum, 1 - 1.
  EXPECT_EQ(s.products[0].quantity, 0);
  EXPECT_EQ(s.products[0].id, bolt);
  EXPECT_FALSE(s.products[0].archived);
  EXPECT_EQ(s.products[2].quantity, 0);
}

TEST_F(SnapshotTest, MovementsNewestFirstWithLocationNames) {
  const int64_t product = add_named_product("Mug", "M-1");
  const int64_t annex = add_location("Annex");
  // The movement statement reads a missing location as location 1, so this posting is listed under
  // the main warehouse.
  add_stock(product, std::nullopt, 5);  // recorded before locations existed
  add_stock(product, annex, 2);
  insert(
      "INSERT INTO movements(product_id,location_id,quantity,reason,adjustment_code) "
      "VALUES(?,1,-1,'Adjust \xC2\xB7 Damaged','Damaged')",
      product);
  // The movement statement joins locations with an inner join, which drops this row. The product's
  // total is summed from movements alone and keeps it: 5 + 2 - 1 + 9 = 15.
  add_stock(product, 77, 9);  // its location row does not exist

  const auto s = load();
  ASSERT_EQ(s.movements.size(), 3u);  // the orphaned posting is not listed
  EXPECT_EQ(s.movements[0].id, 3);
  EXPECT_EQ(s.movements[0].location, "Main warehouse");
  EXPECT_EQ(s.movements[0].adjustment_code, "Damaged");
  EXPECT_EQ(s.movements[0].reason, "Adjust \xC2\xB7 Damaged");
  EXPECT_EQ(s.movements[0].quantity, -1);
  EXPECT_EQ(s.movements[1].location, "Annex");
  EXPECT_EQ(s.movements[1].adjustment_code, std::nullopt);
  EXPECT_EQ(s.movements[2].id, 1);
  EXPECT_EQ(s.movements[2].location, "Main warehouse");
  EXPECT_EQ(s.movements[2].name, "Mug");
  EXPECT_EQ(s.movements[2].sku, "M-1");
  EXPECT_EQ(s.movements[2].created_at.size(), 24u);
  // ...but it still counts in the product's quantity.
  ASSERT_EQ(s.products.size(), 1u);
  EXPECT_EQ(s.products[0].quantity, 15);
}

// Totals and balances come from separate statements, so this guards their agreement. Product a
// must reach 5 + 1 + 7 = 13 both ways. For b the postings cancel out to 0, and the open sale order
// must not change its on_hand sum.
TEST_F(SnapshotTest, QuantityEqualsTheSumOfBalances) {
  const int64_t a = add_named_product("A", "A");
  const int64_t b = add_named_product("B", "B");
  const int64_t annex = add_location("Annex");
  add_stock(a, std::nullopt, 5);
  add_stock(a, 1, 1);
  add_stock(a, annex, 7);
  add_stock(b, annex, 2);
  add_stock(b, annex, -2);
  add_order("sale", b, 1, 3);

  const auto s = load();
  for (const auto& p : s.products) {
    int64_t sum = 0;
    for (const auto& row : s.operations.balances)
      if (row.product == p.id) sum += row.on_hand;
    EXPECT_EQ(p.quantity, sum) << p.name;
  }
}

// Only a restored copy can hold such values; the whole loading fails with
// the first bad column and answers no partial snapshot.
TEST_F(SnapshotTest, StoredValueOfTheWrongKindFailsTheWholeLoading) {
  // Each case pairs the SQL that spoils one value with the full error text. The index is the
  // zero-based position in the statement's result, not in the table, so moving a column in a
  // SELECT changes these texts. The total also shows how a value spoils a sum: 1 + 2.5 gives 3.5,
  // a real where an integer is read.
  struct Case {
    const char* corrupt;
    std::string message;
  } cases[] = {
      {"UPDATE products SET minimum='many'", "Invalid column type Text at index: 4, name: minimum"},
      {"UPDATE products SET cost_price='free'",
       "Invalid column type Text at index: 8, name: cost_price"},
      {"UPDATE products SET archived=0.5", "Invalid column type Real at index: 10, name: archived"},
      {"UPDATE products SET sku=x'41'", "Invalid column type Blob at index: 2, name: sku"},
      {"INSERT INTO movements(product_id,location_id,quantity,reason) VALUES(1,1,1,x'00')",
       "Invalid column type Blob at index: 4, name: reason"},
      {"INSERT INTO movements(product_id,location_id,quantity,reason,adjustment_code) "
       "VALUES(1,1,1,'r',x'00')",
       "Invalid column type Blob at index: 7, name: adjustment_code"},
      {"INSERT INTO movements(product_id,location_id,quantity,reason) VALUES(1,1,2.5,'r')",
       "Invalid column type Real at index: 5, name: COALESCE(SUM(m.quantity),0)"},
      // The movement list reads the location's name before the location list does.
      {"UPDATE locations SET name=x'4d'", "Invalid column type Blob at index: 6, name: name"},
      {"INSERT INTO orders(kind,reference,partner,product,location,ordered,cancelled) "
       "VALUES('sale','S',x'41',1,1,1,0)",
       "Invalid column type Blob at index: 3, name: partner"},
      {"INSERT INTO orders(kind,reference,partner,product,location,ordered,cancelled) "
       "VALUES('sale','S','P',1,1,1,'no')",
       "Invalid column type Text at index: 8, name: cancelled"},
      {"INSERT INTO orders(kind,reference,partner,product,location,ordered,unit_price) "
       "VALUES('purchase','P','P',1,1,1,'cheap')",
       "Invalid column type Text at index: 10, name: unit_price"},
      {"INSERT INTO counts(product,location,expected,counted,reference) VALUES(1,1,1,'one','r')",
       "Invalid column type Text at index: 3, name: counted"},
      {"INSERT INTO partners(kind,name,notes) VALUES('customer','Ann',x'00')",
       "Invalid column type Blob at index: 6, name: notes"},
      {"INSERT INTO documents(kind,reference,partner,location,partner_id) "
       "VALUES('sale','D','P',1,'someone')",
       "Invalid column type Text at index: 7, name: partner_id"},
      {"INSERT INTO fulfillment_batches(id,created_at) VALUES(1,x'00');"
       "INSERT INTO orders(id,kind,reference,partner,product,location,ordered) "
       "VALUES(50,'sale','F','P',1,1,1);"
       "INSERT INTO fulfillment_lines VALUES(1,50,1)",
       "Invalid column type Blob at index: 3, name: created_at"},
      // Statements run in a fixed order and the first failure ends the
      // loading: the documents, read last, are never reached.
      {"INSERT INTO documents(kind,reference,partner,location,partner_id) "
       "VALUES('sale','D','P',1,'someone');"
       "INSERT INTO counts(product,location,expected,counted,reference) VALUES(1,1,1,'one','r');"
       "UPDATE products SET archived=0.5",
       "Invalid column type Real at index: 10, name: archived"},
  };
  for (const auto& c : cases) {
    // Each case gets a database of its own, since a bad value left by an earlier one could fail
    // first and hide the value under test. The directory is declared before the connection and so
    // is destroyed after it.
    testing::TempDir dir;
    auto fresh = storage::open_database_at(dir / "inventory.sqlite3");
    ASSERT_TRUE(fresh) << fresh.error();
    // With foreign keys off, SQLite does not check that a row's references exist, so the cases can
    // insert rows freely. The product gets id 1, which they refer to, and its movement gives the
    // movement statement a row to read, without which the spoiled location name would not be met
    // there.
    ASSERT_TRUE(
        fresh->execute_batch("PRAGMA foreign_keys=OFF;"
                             "INSERT INTO products(name,sku,category,minimum) VALUES('P','P','',0);"
                             "INSERT INTO movements(product_id,quantity,reason) VALUES(1,1,'r');"));
    ASSERT_TRUE(fresh->execute_batch(c.corrupt)) << c.corrupt;
    EXPECT_EQ(load_and_check(*fresh, c.corrupt), c.message) << c.corrupt;
  }
}

TEST_F(SnapshotTest, NullWhereTheSchemaForbidsItAnswersTheNullType) {
  // A NOT NULL column can only hold NULL in a file whose schema was edited.
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO products(name,sku,category,minimum) VALUES('P','P','',0);"
      "PRAGMA writable_schema=ON;"
      "UPDATE sqlite_schema SET sql=replace(sql,'partner TEXT NOT NULL','partner TEXT') "
      "WHERE name='orders';"
      "PRAGMA writable_schema=OFF;"));
  // An open connection keeps the schema it has already parsed. Only a new one reads the edited
  // text and accepts the NULL inserted below.
  conn.close();
  auto reopened = storage::open_database_at(dir_ / "inventory.sqlite3");
  ASSERT_TRUE(reopened) << reopened.error();
  ASSERT_TRUE(
      reopened->execute_batch("INSERT INTO orders(kind,reference,partner,product,location,ordered) "
                              "VALUES('sale','S',NULL,1,1,1)"));
  EXPECT_EQ(load_and_check(*reopened), "Invalid column type Null at index: 3, name: partner");
}

TEST_F(SnapshotTest, TextThatIsNotUtf8OrAMissingTableFailsTheLoading) {
  add_named_product("P", "P");
  // The cast keeps the byte but gives it the text type, so the column passes the type check and
  // fails only on its encoding. The byte ff occurs nowhere in valid UTF-8.
  ASSERT_TRUE(conn.execute_batch("UPDATE products SET name=CAST(x'ff' AS TEXT)"));
  const std::string bad_text = load_and_check(conn, "product name");
  // Only the start of the message is fixed here; load_and_check has already compared the whole
  // text between loading and check.
  EXPECT_TRUE(bad_text.starts_with("Conversion error from type ")) << bad_text;

  // The product name is mended first, because products are read before partners and would fail
  // again. In the notes, c3 opens a two-byte character that 28 cannot complete.
  ASSERT_TRUE(conn.execute_batch(
      "UPDATE products SET name='P';"
      "INSERT INTO partners(kind,name,notes) VALUES('customer','Ann',CAST(x'c328' AS TEXT))"));
  const std::string bad_notes = load_and_check(conn, "partner notes");
  EXPECT_TRUE(bad_notes.starts_with("Conversion error from type ")) << bad_notes;

  // Removing the partner with the bad notes leaves the missing table as the one thing that can
  // fail.
  ASSERT_TRUE(conn.execute_batch("DELETE FROM partners; DROP TABLE fulfillment_lines"));
  EXPECT_EQ(load_and_check(conn, "missing table"), "no such table: fulfillment_lines");
}

// The product statement in its first, plainly readable form. The program
// runs a rewritten one that plans far faster on a large ledger; both must
// give the same rows in the same order, under the same result names.
constexpr const char* kWrittenProductsSql =
    "SELECT p.id,p.name,p.sku,p.category,p.minimum,COALESCE(SUM(m.quantity),0),p.barcode,p.unit,"
    "p.cost_price,p.selling_price,p.archived FROM products p LEFT JOIN movements m ON "
    "p.id=m.product_id GROUP BY p.id ORDER BY p.name";

TEST_F(SnapshotTest, RewrittenProductsGiveTheWrittenStatementsRows) {
  // The fixed seed repeats the same data on every run, so a mismatch can be reproduced.
  std::mt19937 rng(1214);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int64_t> products;
  for (int i = 0; i < 60; ++i) {
    // Names in neither id nor byte order, with case differences.
    const std::string name = (i % 3 ? "item " : "Item ") + std::to_string(pick(0, 9)) + "-" + std::to_string(i);
    // The number at the end of each name makes it unique. Equal names could come out in a
    // different order from the two statements, as both sort by name alone.
    products.push_back(add_named_product(name, "S" + std::to_string(i)));
  }
  const int64_t annex = add_location("Annex");
  // The last fifteen products never move.
  for (int i = 0; i < 700; ++i) {
    const int quantity = pick(-30, 60);
    // Postings go to products 0 to 44 only. Every sixth names no location; of the others, odd ones
    // go to location 1 and even ones to the annex: 6 has none, 7 goes to location 1, 8 to the
    // annex. A drawn quantity of 0 becomes 1.
    add_stock(products[pick(0, 44)], i % 6 ? std::optional<int64_t>(i % 2 ? 1 : annex) : std::nullopt,
              quantity == 0 ? 1 : quantity);
  }
  // A posting of a product that is gone (only a restored copy holds one)
  // counts nowhere.
  ASSERT_TRUE(conn.execute_batch(
      "PRAGMA foreign_keys=OFF;"
      "INSERT INTO movements(product_id,location_id,quantity,reason) VALUES(9999,1,5,'orphan');"
      "PRAGMA foreign_keys=ON;"));

  // Relies on snapshot_statements listing the product statement first.
  const std::string rewritten(snapshot_statements().front());
  const auto written_rows = testing::rows_of(conn, kWrittenProductsSql);
  // One row for each of the 60 products shows that those without movements are kept and that the
  // orphan posting adds no row.
  ASSERT_EQ(written_rows.size(), products.size());
  EXPECT_EQ(testing::rows_of(conn, rewritten), written_rows);

  const auto names = [&](const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = conn.prepare(sql);
    if (stmt)
      for (int i = 0; i < stmt->column_count(); ++i) out.emplace_back(sqlite3_column_name(stmt->handle(), i));
    return out;
  };
  // Result names appear in column-type errors, so the rewritten statement must keep the name
  // COALESCE(SUM(m.quantity),0) even though its own expression differs.
  EXPECT_EQ(names(rewritten), names(kWrittenProductsSql));
}

}  // namespace
}  // namespace orvex::inventory
