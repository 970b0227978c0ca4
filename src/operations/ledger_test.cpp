/*
 * Checks the text and quantity validators, then the stock functions that read balances and append
 * movements, against a real SQLite connection held by the fixture. The database tests first plant
 * rows directly, call the function under test, and compare the balance, the error text or the
 * stored ledger. Location 1 recurs throughout because movements stored without a location count
 * there. Refusals are matched by exact message, so rewording an error in the ledger code breaks
 * these tests.
 */
#include "operations/ledger.h"

#include <gtest/gtest.h>

#include <limits>

#include "stock_fixture.h"

namespace orvex::operations {
namespace {

using testing::StockFixture;

constexpr std::string_view kReferenceMessage = "Enter a reference or name of up to 500 bytes.";

// The limit applies to bytes left after trimming, not to characters or to the raw input. Thus 500
// letters padded with six spaces pass, 250 two-byte characters pass at exactly 500, and 167
// three-byte ones fail at 501. White space inside the text stays as typed.
TEST(ValidateReference, TrimsAndCountsBytesAfterTrimming) {
  const std::string e_acute = "\xC3\xA9";   // 2 bytes
  const std::string euro = "\xE2\x82\xAC";  // 3 bytes
  std::string two_fifty_e_acutes, one_sixty_seven_euros;
  for (int i = 0; i < 250; ++i) two_fifty_e_acutes += e_acute;
  for (int i = 0; i < 167; ++i) one_sixty_seven_euros += euro;

  struct Case {
    std::string in;
    std::optional<std::string> out;  // none: refused
  } cases[] = {
      {"", std::nullopt},
      {" \t\n\xE3\x80\x80", std::nullopt},  // only white space, ideographic space included
      {"  PO-1 \xC2\xA0", "PO-1"},
      {"a  b", "a  b"},
      {std::string(500, 'x'), std::string(500, 'x')},
      {"   " + std::string(500, 'x') + "   ", std::string(500, 'x')},
      {std::string(501, 'x'), std::nullopt},
      {two_fifty_e_acutes, two_fifty_e_acutes},  // 250 characters, 500 bytes
      {one_sixty_seven_euros, std::nullopt},     // 167 characters, 501 bytes
  };
  for (const auto& c : cases) {
    auto got = validate_reference(c.in);
    if (c.out) {
      // ASSERT rather than EXPECT, because the next line dereferences the result and must not run
      // on a refusal.
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, *c.out);
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(testing::message_of(got), kReferenceMessage);
    }
  }
}

TEST(ValidateQuantity, AcceptsOneToTheStockLimit) {
  constexpr auto kMin = std::numeric_limits<int64_t>::min();
  constexpr auto kMax = std::numeric_limits<int64_t>::max();
  for (int64_t ok : {int64_t{1}, STOCK_LIMIT}) EXPECT_TRUE(validate_quantity(ok)) << ok;
  // The extremes matter besides the near misses: the smallest int64_t has no positive counterpart,
  // so a check that negated its input would overflow on it.
  for (int64_t bad : {int64_t{0}, int64_t{-1}, STOCK_LIMIT + 1, kMin, kMax}) {
    auto got = validate_quantity(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(testing::message_of(got), "Enter a positive whole quantity within the stock limit.");
  }
}

using LedgerTest = StockFixture;

TEST_F(LedgerTest, RequireActiveProduct) {
  const int64_t active = add_product("A");
  const int64_t archived = add_product("B", true);
  // A stored flag of 7 must block the product just as 1 does, so the check may not compare the
  // column with exactly 1.
  const int64_t odd_flag =
      insert("INSERT INTO products(name,sku,category,minimum,archived) VALUES('C','C','',0,7)");

  EXPECT_TRUE(require_active_product(conn, active));
  EXPECT_EQ(testing::message_of(require_active_product(conn, 999)), "Product not found.");
  for (int64_t id : {archived, odd_flag})
    EXPECT_EQ(testing::message_of(require_active_product(conn, id)),
              "Reactivate this product before starting a new stock operation.");
}

TEST_F(LedgerTest, LocationBalanceSumsPostingsAndOpenSaleReservations) {
  const int64_t product = add_product("A");
  const int64_t other_product = add_product("B");
  const int64_t annex = add_location("Annex");
  add_stock(product, std::nullopt, 4);  // no location: counts at location 1
  add_stock(product, 1, 6);
  add_stock(product, annex, 100);
  add_stock(other_product, 1, 50);
  // Of the sale orders at location 1 for this product, this one alone stays open, so the reserved
  // figure is 10 - 4 = 6. The rows after it each break one condition: cancelled, fully delivered,
  // a purchase, another location, another product.
  add_order("sale", product, 1, 10, 4);       // 6 outstanding
  add_order("sale", product, 1, 3, 0, true);  // cancelled
  add_order("sale", product, 1, 5, 5);        // delivered
  add_order("purchase", product, 1, 70);      // purchases reserve nothing
  add_order("sale", product, annex, 9);       // another location
  add_order("sale", other_product, 1, 8);     // another product

  auto main = location_balance(conn, product, 1);
  ASSERT_TRUE(main) << main.error();
  EXPECT_EQ(main->on_hand, 10);
  EXPECT_EQ(main->reserved, 6);

  auto in_annex = location_balance(conn, product, annex);
  ASSERT_TRUE(in_annex) << in_annex.error();
  EXPECT_EQ(in_annex->on_hand, 100);  // the unplaced movement counts at location 1 only
  EXPECT_EQ(in_annex->reserved, 9);

  // A known location without movements or orders gives zeros, and an archived product can still be
  // read. An unknown product or location is an error instead, so callers can tell "nothing there"
  // from "no such thing".
  const int64_t empty_location = add_location("Empty");
  auto empty = location_balance(conn, product, empty_location);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->on_hand, 0);
  EXPECT_EQ(empty->reserved, 0);

  const int64_t archived = add_product("C", true);
  EXPECT_TRUE(location_balance(conn, archived, 1));
  EXPECT_EQ(testing::message_of(location_balance(conn, 999, 1)), db::kNoRows);
  EXPECT_EQ(testing::message_of(location_balance(conn, product, 999)), db::kNoRows);
}

// A posting must cost the same in a workspace of any size: its statements
// seek through the indexes and never scan the ledger or the order book.
TEST_F(LedgerTest, PostingStatementsSeekThroughTheIndexes) {
  // SQLite's plan text says SCAN for a full pass and SEARCH for an index seek. A covering index
  // also means the sums come from the index without reading the table rows. Renaming either index,
  // or changing its columns, shows up here. The order index is demanded of the location balance
  // alone.
  for (auto sql : {kLocationBalanceSql, kProductTotalSql}) {
    const auto plan = testing::rows_of(conn, "EXPLAIN QUERY PLAN " + std::string(sql));
    std::string all;
    for (const auto& step : plan) all += step + "\n";
    EXPECT_EQ(all.find("SCAN"), std::string::npos) << all;
    EXPECT_NE(all.find("USING COVERING INDEX movements_product_location_quantity"), std::string::npos) << all;
    if (sql == kLocationBalanceSql) {
      EXPECT_NE(all.find("USING INDEX orders_product_location"), std::string::npos) << all;
    }
  }
}

TEST_F(LedgerTest, PostMovementRefusesBeforeWritingAnything) {
  const int64_t product = add_product("A");
  const int64_t annex = add_location("Annex");
  add_stock(product, 1, 2);
  add_order("sale", product, 1, 5);  // on hand 2, reserved 5 at location 1

  // With 2 on hand and 5 reserved, location 1 refuses both +2 (4 < 5) and -1 (1 < 5). Annex holds
  // nothing, so -1 would take it below zero. Posting STOCK_LIMIT there satisfies the location
  // check but brings the product's total to STOCK_LIMIT + 2, which shows that the limit spans all
  // locations.
  struct Case {
    int64_t location;
    int64_t quantity;
    std::string_view message;
  } cases[] = {
      {1, 0, "Invalid movement quantity."},
      {1, STOCK_LIMIT + 1, "Invalid movement quantity."},
      {1, -STOCK_LIMIT - 1, "Invalid movement quantity."},
      {1, std::numeric_limits<int64_t>::min(), "Invalid movement quantity."},
      {999, 1, db::kNoRows},
      // Short of reservations in both directions: adding 2 still leaves 4 < 5.
      {1, 2, "Insufficient available stock at this location."},
      {1, -1, "Insufficient available stock at this location."},
      {annex, -1, "Insufficient available stock at this location."},
      {annex, STOCK_LIMIT, "Product stock limit exceeded."},  // 2 already elsewhere
  };
  const std::string before = everything();
  for (const auto& c : cases) {
    auto got = post_movement(conn, product, c.location, c.quantity, "ref", std::nullopt);
    ASSERT_FALSE(got) << c.location << " " << c.quantity;
    EXPECT_EQ(testing::message_of(got), c.message) << c.location << " " << c.quantity;
  }
  // Compared once after all cases, so a write by any refused posting is caught, whichever case
  // made it.
  EXPECT_EQ(everything(), before);

  EXPECT_TRUE(post_movement(conn, product, 1, 3, "ref", std::nullopt));  // reaches 5 = reserved
}

TEST_F(LedgerTest, PostMovementAtTheLimits) {
  const int64_t product = add_product("A");
  const int64_t annex = add_location("Annex");

  // These postings build on each other: the first fills the product to the limit, so even one unit
  // at another location is refused, and the third empties it again so that the last one starts
  // from 0.
  ASSERT_TRUE(post_movement(conn, product, 1, STOCK_LIMIT, "in", std::nullopt));
  EXPECT_EQ(testing::message_of(post_movement(conn, product, annex, 1, "one more", std::nullopt)),
            "Product stock limit exceeded.");
  ASSERT_TRUE(post_movement(conn, product, 1, -STOCK_LIMIT, "out", std::nullopt));
  EXPECT_EQ(on_hand(product, 1), 0);
  // No lower bound on the total, only on what each location must cover.
  EXPECT_EQ(testing::message_of(post_movement(conn, product, 1, -1, "below zero", std::nullopt)),
            "Insufficient available stock at this location.");
}

TEST_F(LedgerTest, PostMovementKeepsItsChecksOnHugeStoredSums) {
  // A restored file may hold sums that no posting of ours could produce;
  // adding to them must still compare, not overflow.
  const int64_t product = add_product("A");
  const int64_t annex = add_location("Annex");
  add_stock(product, annex, std::numeric_limits<int64_t>::max() - 10);
  // Location 1 itself is empty here, so it is the sum over all locations that refuses. In the next
  // call the location's own sum is also close to the int64_t maximum.
  EXPECT_EQ(testing::message_of(post_movement(conn, product, 1, STOCK_LIMIT, "in", std::nullopt)),
            "Product stock limit exceeded.");
  EXPECT_EQ(
      testing::message_of(post_movement(conn, product, annex, STOCK_LIMIT, "in", std::nullopt)),
      "Product stock limit exceeded.");
}

// Reference and category go into the row unchanged: the outer spaces of the reference survive, so
// trimming is left to validate_reference. A missing category is stored apart from any text, and
// the expected row shows it with a mark of its own.
TEST_F(LedgerTest, PostMovementStoresTheRowAsGiven) {
  const int64_t product = add_product("A");
  const int64_t annex = add_location("Annex");
  ASSERT_TRUE(post_movement(conn, product, annex, 7, " Adjust (Other) \xC2\xB7 x ", "Other"));
  ASSERT_TRUE(post_movement(conn, product, annex, -2, "PO-1", std::nullopt));
  EXPECT_EQ(ledger(),
            (std::vector<std::string>{
                std::to_string(product) + "|" + std::to_string(annex) +
                    "|7| Adjust (Other) \xC2\xB7 x |Other",
                std::to_string(product) + "|" + std::to_string(annex) + "|-2|PO-1|\xE2\x88\x85",
            }));
  auto created = conn.query_value<std::string>("SELECT created_at FROM movements LIMIT 1");
  ASSERT_TRUE(created);
  // The length pins the format: 10 for the date, 1 for the T, 12 for the time with milliseconds
  // and 1 for the Z.
  EXPECT_EQ(created->size(), 24u);  // 2026-01-02T03:04:05.678Z
  EXPECT_EQ(created->back(), 'Z');
}

}  // namespace
}  // namespace orvex::operations
