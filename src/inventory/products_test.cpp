/*
 * Runs creating, editing and archiving of products against a test database and checks the stored
 * rows and the exact error texts. A product is usually built valid, changed in the field under
 * test, and passed to create_product or, with an id added, to update_product. Results are read
 * back with SQL or load_snapshot. Rows are named by ids 1 and 2, so a test relies on starting with
 * an empty products table.
 */
#include "inventory/products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "contract/defaults.h"
#include "inventory/snapshot.h"
#include "stock_fixture.h"

namespace orvex::inventory {
namespace {

using contract::CreateProduct;
using contract::UpdateProduct;

// One text answers for every broken field, so it cannot tell which rule refused a product. A
// rejected case must therefore break just one field.
constexpr std::string_view kInvalid =
    "Enter a valid name, unique SKU, unit, non-negative prices, and minimum quantity.";

CreateProduct valid_product(std::string sku = "SKU-1") {
  return CreateProduct{"Widget", std::move(sku), "Tools", 5, "", "pcs", 1.5, 2.5};
}

UpdateProduct as_update(int64_t id, const CreateProduct& p) {
  return UpdateProduct{id,        p.name, p.sku,        p.category,     p.minimum,
                       p.barcode, p.unit, p.cost_price, p.selling_price};
}

class ProductsTest : public testing::StockFixture {
 protected:
  std::vector<std::string> catalogue() {
    return testing::rows_of(conn,
                            "SELECT id,name,sku,category,minimum,barcode,unit,cost_price,"
                            "selling_price,archived FROM products ORDER BY id");
  }
};

TEST(DefaultUnit, IsPieces) { EXPECT_EQ(contract::default_unit(), "pcs"); }

// Each case goes through both create and update, which must judge the fields alike. Length is
// taken before trimming: 199 bytes plus two spaces make 201 and are refused, although the trimmed
// name would fit in 200.
TEST_F(ProductsTest, FieldRules) {
  // NaN compares false with every number, so a bare test for a price below zero would let it
  // through, and infinity would pass it too. Negative zero equals zero and is accepted.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void(CreateProduct&)> change;
    bool accepted;
  } cases[] = {
      {"name of 200 bytes", [](auto& p) { p.name = std::string(200, 'n'); }, true},
      {"name of 201 bytes", [](auto& p) { p.name = std::string(201, 'n'); }, false},
      {"name of 199 bytes and two trailing spaces",
       [](auto& p) { p.name = std::string(199, 'n') + "  "; }, false},
      {"blank name", [](auto& p) { p.name = " \t\xC2\xA0"; }, false},
      {"sku of 80 bytes", [](auto& p) { p.sku = std::string(80, 's'); }, true},
      {"sku of 81 bytes", [](auto& p) { p.sku = std::string(81, 's'); }, false},
      {"blank sku", [](auto& p) { p.sku = "   "; }, false},
      {"empty category", [](auto& p) { p.category = ""; }, true},
      {"category of 100 bytes", [](auto& p) { p.category = std::string(100, 'c'); }, true},
      {"category of 101 bytes", [](auto& p) { p.category = std::string(101, 'c'); }, false},
      {"barcode of 80 bytes", [](auto& p) { p.barcode = std::string(80, 'b'); }, true},
      {"barcode of 81 bytes", [](auto& p) { p.barcode = std::string(81, 'b'); }, false},
      {"unit of 30 bytes", [](auto& p) { p.unit = std::string(30, 'u'); }, true},
      {"unit of 31 bytes", [](auto& p) { p.unit = std::string(31, 'u'); }, false},
      {"empty unit", [](auto& p) { p.unit = ""; }, false},
      {"minimum 0", [](auto& p) { p.minimum = 0; }, true},
      {"minimum at the limit", [](auto& p) { p.minimum = 1'000'000'000; }, true},
      {"minimum -1", [](auto& p) { p.minimum = -1; }, false},
      {"minimum above the limit", [](auto& p) { p.minimum = 1'000'000'001; }, false},
      {"zero prices", [](auto& p) { p.cost_price = p.selling_price = 0; }, true},
      {"negative zero price", [](auto& p) { p.cost_price = -0.0; }, true},
      {"cost -0.01", [](auto& p) { p.cost_price = -0.01; }, false},
      {"selling -0.01", [](auto& p) { p.selling_price = -0.01; }, false},
      {"NaN price", [nan](auto& p) { p.selling_price = nan; }, false},
      {"infinite price", [inf](auto& p) { p.cost_price = inf; }, false},
  };
  int serial = 0;
  for (const auto& c : cases) {
    // Accepted products stay in the table while the loop runs, so a repeated SKU would fail on
    // uniqueness instead of on the field under test.
    CreateProduct p = valid_product("SKU-" + std::to_string(++serial));
    c.change(p);
    const auto before = catalogue();
    auto created = create_product(conn, p);
    auto updated = update_product(conn, as_update(999, p));  // no such id
    if (c.accepted) {
      EXPECT_TRUE(created) << c.what << ": " << created.error();
      // Getting as far as the id lookup shows that the fields passed the update's checks.
      EXPECT_EQ(testing::message_of(updated), "Product not found.") << c.what;
    } else {
      EXPECT_EQ(testing::message_of(created), kInvalid) << c.what;
      EXPECT_EQ(testing::message_of(updated), kInvalid) << c.what;  // judged before the id
      EXPECT_EQ(catalogue(), before) << c.what;
    }
  }
}

TEST_F(ProductsTest, StoresTrimmedTextsAndUnchangedNumbers) {
  // The barcode literal is split because a hex escape takes in every hex digit after it: joined,
  // the barcode's digits would become part of \x83. Removing those leading bytes shows that
  // trimming goes beyond ASCII blanks.
  ASSERT_TRUE(create_product(conn, CreateProduct{"  Blue mug\t", " MUG-1 ", "  ", 3,
                                                 "\xE2\x80\x83"
                                                 "4006381333931 ",
                                                 " box ", 0.1, 1e15}));
  // The blank category is stored as empty text, hence the two bars in a row. SQLite writes the
  // real 1e15 as 1.0e+15, and the final 0 is the archived flag.
  EXPECT_EQ(catalogue(),
            std::vector<std::string>{"1|Blue mug|MUG-1||3|4006381333931|box|0.1|1.0e+15|0"});
}

TEST_F(ProductsTest, SkuIsUniqueIgnoringAsciiCase) {
  ASSERT_TRUE(create_product(conn, valid_product("abc-1")));
  ASSERT_TRUE(create_product(conn, valid_product("XYZ")));
  // The SKU is trimmed before it is compared: " ABC-1 " becomes ABC-1, which clashes with abc-1.
  EXPECT_EQ(testing::message_of(create_product(conn, valid_product(" ABC-1 "))),
            "UNIQUE constraint failed: products.sku");

  auto renamed = as_update(2, valid_product("Abc-1"));
  EXPECT_EQ(testing::message_of(update_product(conn, renamed)),
            "UNIQUE constraint failed: products.sku");
  EXPECT_TRUE(update_product(conn, as_update(1, valid_product("ABC-1"))));  // its own SKU
  EXPECT_EQ(testing::rows_of(conn, "SELECT sku FROM products ORDER BY id"),
            (std::vector<std::string>{"ABC-1", "XYZ"}));
}

// Barcodes too are compared after trimming and without regard to case, but the clash has its own
// message, and empty barcodes are exempt: B and C both end up with none.
TEST_F(ProductsTest, NonEmptyBarcodeBelongsToOneProduct) {
  auto with_barcode = [](std::string sku, std::string barcode) {
    auto p = valid_product(std::move(sku));
    p.barcode = std::move(barcode);
    return p;
  };
  ASSERT_TRUE(create_product(conn, with_barcode("A", "ean-5")));
  ASSERT_TRUE(create_product(conn, with_barcode("B", "")));
  ASSERT_TRUE(create_product(conn, with_barcode("C", "  ")));  // stored empty
  EXPECT_EQ(testing::message_of(create_product(conn, with_barcode("D", " EAN-5"))),
            "Barcode already assigned to another product");
  EXPECT_EQ(testing::message_of(update_product(conn, as_update(2, with_barcode("B", "Ean-5")))),
            "Barcode already assigned to another product");
  EXPECT_TRUE(update_product(conn, as_update(1, with_barcode("A", "EAN-5"))));  // its own
  EXPECT_EQ(testing::rows_of(conn, "SELECT barcode FROM products ORDER BY id"),
            (std::vector<std::string>{"EAN-5", "", ""}));
}

TEST_F(ProductsTest, ArchiveAndEditLeaveStockAlone) {
  ASSERT_TRUE(create_product(conn, valid_product("A")));
  add_stock(1, 1, 7);

  EXPECT_TRUE(set_product_archived(conn, 1, true));
  EXPECT_TRUE(set_product_archived(conn, 1, true));  // already archived: still one row
  auto edited = valid_product("A2");
  edited.name = "Renamed";
  EXPECT_TRUE(update_product(conn, as_update(1, edited)));  // editing does not reactivate

  // The product statement does not filter on the archived flag, so the archived product is still
  // listed with its total.
  auto snapshot = load_snapshot(conn);
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_EQ(snapshot->products.size(), 1u);
  EXPECT_EQ(snapshot->products[0].name, "Renamed");
  EXPECT_TRUE(snapshot->products[0].archived);
  EXPECT_EQ(snapshot->products[0].quantity, 7);

  EXPECT_TRUE(set_product_archived(conn, 1, false));
  EXPECT_EQ(testing::rows_of(conn, "SELECT archived FROM products"), std::vector<std::string>{"0"});
  for (bool flag : {true, false})
    EXPECT_EQ(testing::message_of(set_product_archived(conn, 999, flag)), "Product not found.");
}

}  // namespace
}  // namespace orvex::inventory
