/*
 * Runs import_products against the fixture's SQLite connection and checks both the returned counts
 * and the rows left in the tables. Together the tests separate three outcomes: a batch refused as
 * a whole, a row skipped while the others go in, and a database failure that undoes everything.
 * Several tests put a value at its limit or one past it, so changing a limit means changing the
 * matching numbers here.
 */
#include "inventory/import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stock_fixture.h"
#include "util/limits.h"

namespace orvex::inventory {
namespace {

using contract::ImportProductRow;
using testing::rows_of;

// Fields not set here keep their defaults. The tests count on such a row being importable and
// booking no opening movement, so each test sets only what it is about.
ImportProductRow row(std::string name, std::string sku) {
  ImportProductRow r;
  r.name = std::move(name);
  r.sku = std::move(sku);
  return r;
}

// Adds location 2 beside location 1, so a test can tell the chosen location from the first one.
// Location 99 stays absent for the refusal test.
class ImportTest : public testing::StockFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(conn.execute("INSERT INTO locations VALUES(2,'Back room')")); }

  // The table name is pasted into the SQL because a name cannot be bound as a parameter. On
  // failure the answer is -1, which no row count can equal, so the caller's comparison fails too.
  int64_t count(const std::string& table) {
    auto n = conn.query_value<int64_t>("SELECT count(*) FROM " + table);
    EXPECT_TRUE(n) << n.error();
    return n.value_or(-1);
  }
};

TEST_F(ImportTest, BatchSizeIsCheckedBeforeTheDatabase) {
  auto none = import_products(conn, {}, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No product rows provided.");

  std::vector<ImportProductRow> rows;
  // The `<=` is deliberate: it builds one row more than the limit.
  for (size_t i = 0; i <= limits::kImportRowLimit; ++i) rows.push_back(row("Item", "SKU-" + std::to_string(i)));
  auto too_many = import_products(conn, rows, 1);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "Import is limited to 5,000 rows per batch.");
  EXPECT_EQ(count("products"), 0);

  // Dropping one row leaves exactly the limit. The same SKUs can be used again because the refused
  // batch stored nothing.
  rows.pop_back();
  // One unit per row makes every row write a product and a movement, so the largest batch is
  // exercised through both inserts.
  for (auto& r : rows) r.opening_stock = 1;
  auto full = import_products(conn, rows, 1);
  ASSERT_TRUE(full) << full.error();
  const auto limit = static_cast<int64_t>(limits::kImportRowLimit);
  EXPECT_EQ(full->imported, limit);
  EXPECT_EQ(full->movements_created, limit);
  EXPECT_EQ(count("products"), limit);
  EXPECT_FALSE(conn.in_transaction());
}

// The row has no opening stock and would book nothing at location 99, yet the batch is still
// refused: the location must exist whether or not a row needs it.
TEST_F(ImportTest, UnknownLocationRefusesTheWholeBatch) {
  auto result = import_products(conn, {row("Bolt", "B-1")}, 99);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Selected opening stock location does not exist.");
  EXPECT_EQ(count("products"), 0);
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(ImportTest, RowsBreakingARuleAreSkippedAndTheRestImported) {
  const std::string pad = " \t\u00A0";  // ASCII and Unicode white space
  struct Case {
    const char* what;
    ImportProductRow row;
  };
  // Starts from a valid row and applies one change, so a skipped case can only be blamed on that
  // change.
  auto with = [](auto change) {
    ImportProductRow r = row("Widget", "W");
    change(r);
    return r;
  };
  // NaN compares false with everything, so a plain `price < 0` test would let it through; these
  // two cases need a check for finite values.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {"empty name", with([](auto& r) { r.name = ""; })},
      {"blank name", with([&](auto& r) { r.name = pad; })},
      {"name of 201 bytes", with([](auto& r) { r.name = std::string(201, 'n'); })},
      {"name of 101 two-byte letters", with([](auto& r) {
         r.name.clear();
         // Each letter takes two bytes in UTF-8, so 101 of them make 202 bytes. The row is skipped
         // although it has fewer than 200 characters, which shows that the limit counts bytes.
         for (int i = 0; i < 101; ++i) r.name += "\u00E9";
       })},
      {"empty sku", with([](auto& r) { r.sku = ""; })},
      {"blank sku", with([&](auto& r) { r.sku = pad; })},
      {"sku of 81 bytes", with([](auto& r) { r.sku = std::string(81, 's'); })},
      {"category of 101 bytes", with([](auto& r) { r.category = std::string(101, 'c'); })},
      {"unit of 31 bytes", with([](auto& r) { r.unit = std::string(31, 'u'); })},
      {"barcode of 81 bytes", with([](auto& r) { r.barcode = std::string(81, '9'); })},
      {"negative minimum", with([](auto& r) { r.minimum = -1; })},
      {"minimum above the limit", with([](auto& r) { r.minimum = 1'000'000'001; })},
      {"negative cost price", with([](auto& r) { r.cost_price = -0.01; })},
      {"negative selling price", with([](auto& r) { r.selling_price = -5; })},
      {"cost price NaN", with([&](auto& r) { r.cost_price = nan; })},
      {"selling price infinite", with([&](auto& r) { r.selling_price = inf; })},
      {"negative opening stock", with([](auto& r) { r.opening_stock = -1; })},
      {"opening stock above the limit", with([](auto& r) { r.opening_stock = 1'000'000'001; })},
  };
  std::vector<ImportProductRow> rows;
  for (size_t i = 0; i < cases.size(); ++i) {
    rows.push_back(cases[i].row);
    // Rows still carrying the default SKU get one of their own, such as W-0. Otherwise a row that
    // wrongly passed its rule could be skipped as a duplicate and hide the failure. The SKU cases
    // keep their bad values.
    rows.back().sku = rows.back().sku == "W" ? "W-" + std::to_string(i) : rows.back().sku;
  }
  // Placed last, so it is imported only if the loop carries on after every skipped row.
  rows.push_back(row("Valid", "VALID-1"));

  auto result = import_products(conn, rows, 1);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 1);
  EXPECT_EQ(result->skipped, static_cast<int64_t>(cases.size()));
  EXPECT_EQ(result->movements_created, 0);
  EXPECT_EQ(rows_of(conn, "SELECT sku FROM products"), std::vector<std::string>{"VALID-1"});
}

// The padding adds 6 bytes on each side, so the name arrives as 212 bytes and is accepted at 200
// once trimmed. create_product and update_product differ: they measure the text as received and
// would refuse it.
TEST_F(ImportTest, LimitsCountTheTrimmedTextAndValuesAreStoredTrimmed) {
  const std::string pad = "  \u3000\n";
  std::string two_hundred_bytes;
  for (int i = 0; i < 100; ++i) two_hundred_bytes += "\u00E9";
  ImportProductRow r;
  r.name = pad + two_hundred_bytes + pad;
  r.sku = pad + std::string(80, 'S') + pad;
  r.category = pad + std::string(100, 'c') + pad;
  r.unit = pad + std::string(30, 'u') + pad;
  r.barcode = pad + std::string(80, '7') + pad;
  r.minimum = 1'000'000'000;
  r.cost_price = -0.0;  // negative zero is not below zero
  r.selling_price = 2.5;
  r.opening_stock = 1'000'000'000;

  ImportProductRow blank_unit = row(" Nut ", " N-1 ");
  // A blank or empty unit becomes "pcs" here, whereas a blank name or SKU causes a skip.
  blank_unit.unit = pad;
  ImportProductRow empty_unit = row("Washer", "W-1");
  empty_unit.unit = "";

  auto result = import_products(conn, {r, blank_unit, empty_unit}, 2);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 3);
  EXPECT_EQ(result->skipped, 0);
  EXPECT_EQ(rows_of(conn, "SELECT name,sku,category,unit,barcode,minimum FROM products ORDER BY id"),
            (std::vector<std::string>{
                two_hundred_bytes + "|" + std::string(80, 'S') + "|" + std::string(100, 'c') + "|" +
                    std::string(30, 'u') + "|" + std::string(80, '7') + "|1000000000",
                "Nut|N-1||pcs||0",
                "Washer|W-1||pcs||0",
            }));
}

TEST_F(ImportTest, ExistingSkuOrBarcodeIsSkippedAndLeftUntouched) {
  // The existing product is archived, which shows that an archived product still holds on to its
  // SKU and barcode.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price,archived) "
      "VALUES('Old bolt','ABC-1','Old',3,'BC-9','box',1,2,1)"));
  const auto before = rows_of(conn, "SELECT * FROM products");

  // Differs from the stored SKU only in letter case, as the barcodes below do; both comparisons
  // ignore case.
  ImportProductRow same_sku = row("New bolt", "abc-1");
  ImportProductRow same_barcode = row("Other", "X-1");
  same_barcode.barcode = "bc-9";
  ImportProductRow first = row("First", "DUP");
  first.barcode = "NEW-BC";
  ImportProductRow second_same_sku = row("Second", "dup");
  ImportProductRow second_same_barcode = row("Third", "Y-1");
  second_same_barcode.barcode = "new-bc";
  // Two rows without a barcode must both go in, since an empty barcode never counts as a
  // duplicate.
  ImportProductRow no_barcode_a = row("Plain A", "P-A");
  ImportProductRow no_barcode_b = row("Plain B", "P-B");

  auto result = import_products(
      conn, {same_sku, same_barcode, first, second_same_sku, second_same_barcode, no_barcode_a, no_barcode_b},
      1);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 3);
  EXPECT_EQ(result->skipped, 4);
  EXPECT_EQ(rows_of(conn, "SELECT * FROM products WHERE id=1"), before);
  EXPECT_EQ(rows_of(conn, "SELECT sku FROM products WHERE id>1 ORDER BY id"),
            (std::vector<std::string>{"DUP", "P-A", "P-B"}));
}

TEST_F(ImportTest, OpeningStockBooksOneMovementAtTheChosenLocation) {
  ImportProductRow stocked = row("Bolt", "B-1");
  stocked.opening_stock = 7;
  // Without opening stock there must be no movement at all: the ledger's CHECK(quantity!=0) would
  // reject a zero one.
  ImportProductRow empty = row("Nut", "N-1");

  auto result = import_products(conn, {stocked, empty}, 2);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 2);
  EXPECT_EQ(result->movements_created, 1);
  // The reason is compared with the UTF-8 bytes C2 B7 written out, independently of the constant
  // in the header. The final 1 means that adjustment_code is NULL.
  EXPECT_EQ(rows_of(conn,
                    "SELECT p.sku,m.location_id,m.quantity,m.reason,m.adjustment_code IS NULL "
                    "FROM movements m JOIN products p ON p.id=m.product_id"),
            std::vector<std::string>{"B-1|2|7|CSV import \xC2\xB7 Opening stock|1"});
}

TEST_F(ImportTest, AllRowsSkippedStillSucceeds) {
  auto result = import_products(conn, {row("", "A"), row("B", "")}, 1);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->imported, 0);
  EXPECT_EQ(result->skipped, 2);
  EXPECT_EQ(result->movements_created, 0);
}

// A database failure on any row, in either insert, must leave nothing of the
// batch behind and no transaction open.
TEST_F(ImportTest, FailureOnAChosenRowWritesNothingAtAll) {
  // The first trigger fails the third product insert, after two complete rows. The second fails
  // the third movement, when its product is already in. ABORT undoes only the failing statement,
  // so the earlier rows vanish only if the import rolls back.
  struct Case {
    const char* trigger;
  } cases[] = {
      {"CREATE TEMP TRIGGER fail_row BEFORE INSERT ON products WHEN NEW.sku='S-3' "
       "BEGIN SELECT RAISE(ABORT,'Injected failure'); END"},
      {"CREATE TEMP TRIGGER fail_row BEFORE INSERT ON movements WHEN NEW.quantity=3 "
       "BEGIN SELECT RAISE(ABORT,'Injected failure'); END"},
  };
  std::vector<ImportProductRow> rows;
  for (int i = 1; i <= 5; ++i) {
    rows.push_back(row("Item " + std::to_string(i), "S-" + std::to_string(i)));
    // Quantities 1 to 5 let the movement trigger pick out row 3 by its quantity.
    rows.back().opening_stock = i;
  }
  for (const auto& c : cases) {
    ASSERT_TRUE(conn.execute_batch(c.trigger));
    auto result = import_products(conn, rows, 1);
    ASSERT_FALSE(result) << c.trigger;
    EXPECT_EQ(result.error(), "Injected failure");
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(count("products"), 0);
    EXPECT_EQ(count("movements"), 0);
    // Both triggers have the same name, so the next case could not create its own while this one
    // exists.
    ASSERT_TRUE(conn.execute_batch("DROP TRIGGER temp.fail_row"));
  }
}

}  // namespace
}  // namespace orvex::inventory
