/*
 * Runs the stock actions through the fixture's `apply` and `expect_refused` and compares messages,
 * ledger rows and balances. In the refusal tables an input often breaks several rules at once, so
 * the message that comes back shows which check ran first. The cases of a table share one database
 * state, so a refusal that left a row behind could disturb the cases after it. The success tests
 * compare the complete ledger in order, seed rows included.
 */
#include "operations/stock_actions.h"

#include <gtest/gtest.h>

#include "operations/ledger.h"
#include "order_fixture.h"

namespace orvex::operations {
namespace {

using contract::Adjust;
using contract::Count;
using contract::Location;
using contract::Move;
using contract::Transfer;

// Messages are compared in full, so a change of wording in the code under test has to be made here
// as well.
constexpr std::string_view kReferenceMessage = "Enter a reference or name of up to 500 bytes.";
constexpr std::string_view kArchived =
    "Reactivate this product before starting a new stock operation.";
constexpr std::string_view kInsufficient = "Insufficient available stock at this location.";
// A std::string rather than a string_view, because the tests join it to literals with `+`.
const std::string kDot = "\xC2\xB7";  // U+00B7 MIDDLE DOT

class StockActionsTest : public testing::OrderFixture {
 protected:
  // The one-argument `add_location` is the fixture's helper, not the action under test. Location
  // 1, which the tests use throughout, is not created here.
  StockActionsTest() {
    product = add_product("A");
    archived = add_product("Z", true);
    annex = add_location("Annex");
  }

  // Builds one expected ledger line for the active product, with the fields in the order in which
  // `ledger()` returns them. The default `code` is how a posting without a reason code reads.
  std::string row(int64_t location, int64_t quantity, const std::string& reason,
                  const std::string& code = "\xE2\x88\x85") {
    return std::to_string(product) + "|" + std::to_string(location) + "|" +
           std::to_string(quantity) + "|" + reason + "|" + code;
  }

  int64_t product = 0, archived = 0, annex = 0;
};

// The limit counts bytes after trimming: 500 pass and 501 do not.
TEST_F(StockActionsTest, LocationNamesAreTrimmedBoundedAndUniqueIgnoringCase) {
  ASSERT_TRUE(apply(Location{"  Back room \t"}));
  EXPECT_EQ(testing::rows_of(conn, "SELECT name FROM locations ORDER BY id").back(), "Back room");
  ASSERT_TRUE(apply(Location{std::string(500, 'n')}));

  expect_refused(Location{""}, kReferenceMessage);
  // A non-ASCII space between plain ones still counts as blank.
  expect_refused(Location{" \xE2\x80\x83 "}, kReferenceMessage);
  expect_refused(Location{std::string(501, 'n')}, kReferenceMessage);
  // Clashes with "Back room" added above, so that first insert has to stay; the next case clashes
  // with a location this test did not add.
  expect_refused(Location{"BACK ROOM"}, "UNIQUE constraint failed: locations.name");
  expect_refused(Location{"main WAREHOUSE"}, "UNIQUE constraint failed: locations.name");
}

// The first case is wrong in each field yet reports the product. The third has a bad location,
// quantity and reference, and reports the reference.
TEST_F(StockActionsTest, MoveChecksInOrder) {
  // The 3 units matter for two cases: issuing 5 takes more than is there, and receiving
  // STOCK_LIMIT brings the total to 3 over the limit.
  add_stock(product, 1, 3);
  struct Case {
    Move op;
    std::string_view message;
  } cases[] = {
      {{999, 999, 0, ""}, "Product not found."},
      {{archived, 1, 5, "PO-1"}, kArchived},
      {{product, 999, 0, " "}, kReferenceMessage},
      {{product, 1, 5, std::string(501, 'r')}, kReferenceMessage},
      {{product, 1, 0, "PO-1"}, "Invalid movement quantity."},
      {{product, 999, 1, "PO-1"}, db::kNoRows},
      {{product, 1, -5, "PO-1"}, kInsufficient},
      {{product, 1, STOCK_LIMIT, "PO-1"}, "Product stock limit exceeded."},
      {{product, 1, -STOCK_LIMIT - 1, "PO-1"}, "Invalid movement quantity."},
  };
  for (const auto& c : cases) expect_refused(c.op, c.message);

  ASSERT_TRUE(apply(Move{product, annex, 5, "  GRN 7  "}));
  ASSERT_TRUE(apply(Move{product, 1, -3, "Sold"}));
  EXPECT_EQ(ledger(), (std::vector<std::string>{row(1, 3, "seed"), row(annex, 5, "GRN 7"),
                                                row(1, -3, "Sold")}));
}

// With 10 on hand and 8 reserved, 2 are available: issuing 3 fails, while issuing 2 uses up
// exactly what is free.
TEST_F(StockActionsTest, MoveCannotIssueReservedStock) {
  add_stock(product, 1, 10);
  add_order("sale", product, 1, 8);
  expect_refused(Move{product, 1, -3, "Walk-in"}, kInsufficient);
  EXPECT_TRUE(apply(Move{product, 1, -2, "Walk-in"}));
}

// Product, distinct locations and reference are checked in that order: {999, 1, 1, 5, ""} breaks
// all three and reports the product, while {product, 1, 1, 5, ""} breaks the last two and reports
// the locations.
TEST_F(StockActionsTest, TransferChecksInOrder) {
  add_stock(product, 1, 10);
  add_order("sale", product, 1, 4);  // 6 available at location 1
  struct Case {
    Transfer op;
    std::string_view message;
  } cases[] = {
      // The quantity is judged before anything else, even the product.
      {{999, 1, 1, 0, ""}, "Enter a positive whole quantity within the stock limit."},
      {{product, 1, annex, -3, "T"}, "Enter a positive whole quantity within the stock limit."},
      {{product, 1, annex, STOCK_LIMIT + 1, "T"},
       "Enter a positive whole quantity within the stock limit."},
      {{999, 1, 1, 5, ""}, "Product not found."},
      {{archived, 1, annex, 5, "T"}, kArchived},
      {{product, 1, 1, 5, ""}, "Select two different locations."},
      {{product, 1, annex, 5, "\t"}, kReferenceMessage},
      {{product, 1, annex, 7, "T"}, kInsufficient},
      {{product, 999, annex, 5, "T"}, db::kNoRows},
      // The source posting is written first and must be rolled back.
      {{product, 1, 999, 5, "T"}, db::kNoRows},
  };
  for (const auto& c : cases) expect_refused(c.op, c.message);
}

// Uses the largest quantity a transfer accepts while the product is already at its limit. Posting
// the destination first would raise the total to twice STOCK_LIMIT and be refused, so this also
// holds the source-first order in place.
TEST_F(StockActionsTest, TransferPostsTwoRowsWithOneReason) {
  add_stock(product, 1, STOCK_LIMIT);
  ASSERT_TRUE(apply(Transfer{product, 1, annex, STOCK_LIMIT, " Shelf move "}));
  const std::string reason = "Transfer " + kDot + " Shelf move";
  EXPECT_EQ(ledger(),
            (std::vector<std::string>{row(1, STOCK_LIMIT, "seed"), row(1, -STOCK_LIMIT, reason),
                                      row(annex, STOCK_LIMIT, reason)}));
  EXPECT_EQ(on_hand(product, 1), 0);
  EXPECT_EQ(on_hand(product, annex), STOCK_LIMIT);
}

// With 10 on hand and 4 reserved, accepted counts run from 4 to STOCK_LIMIT; 3, -1 and STOCK_LIMIT
// + 1 fall just outside or below. Their blank references show that the range is judged before the
// reference.
TEST_F(StockActionsTest, CountChecksInOrder) {
  add_stock(product, 1, 10);
  add_order("sale", product, 1, 4);
  struct Case {
    Count op;
    std::string_view message;
  } cases[] = {
      {{999, 1, 10, 10, ""}, "Product not found."},
      {{archived, 1, 0, 0, "C"}, kArchived},
      {{product, 999, 10, 10, ""}, db::kNoRows},
      // A stale screen is refused rather than applied to another figure.
      {{product, 1, 9, 12, ""}, "Balance changed. Refresh before recounting."},
      {{product, 1, 10, 3, ""}, "Count must cover reserved units and fit the stock limit."},
      {{product, 1, 10, -1, ""}, "Count must cover reserved units and fit the stock limit."},
      {{product, 1, 10, STOCK_LIMIT + 1, ""},
       "Count must cover reserved units and fit the stock limit."},
      {{product, 1, 10, 12, "  "}, kReferenceMessage},
  };
  for (const auto& c : cases) expect_refused(c.op, c.message);
}

// Each count expects the figure the one before it left: 10, 10, then 12. Three counts leave three
// rows in `counts` but two postings, 2 and -12.
TEST_F(StockActionsTest, CountPostsTheDifferenceAndRecordsEveryCount) {
  add_stock(product, 1, 10);
  ASSERT_TRUE(apply(Count{product, 1, 10, 10, "Q1"}));  // no difference: no posting
  ASSERT_TRUE(apply(Count{product, 1, 10, 12, " Q2 "}));
  ASSERT_TRUE(apply(Count{product, 1, 12, 0, "Q3"}));  // nothing reserved: 0 is fine
  EXPECT_EQ(ledger(),
            (std::vector<std::string>{row(1, 10, "seed"), row(1, 2, "Count " + kDot + " Q2"),
                                      row(1, -12, "Count " + kDot + " Q3")}));
  EXPECT_EQ(testing::rows_of(
                conn, "SELECT product,location,expected,counted,reference FROM counts ORDER BY id"),
            (std::vector<std::string>{"1|1|10|10|Q1", "1|1|10|12|Q2", "1|1|12|0|Q3"}));
}

// STOCK_LIMIT - 5 in the annex and 5 at location 1 put the product exactly at its limit. A count
// of 6 passes the count's own range check, but its posting of 1 breaks the product total. The
// count of 4 still expects 5, so it succeeds only if the refused one left the balance alone.
TEST_F(StockActionsTest, CountThatBreaksTheProductLimitLeavesNoCountRow) {
  add_stock(product, annex, STOCK_LIMIT - 5);
  add_stock(product, 1, 5);
  expect_refused(Count{product, 1, 5, 6, "Q"}, "Product stock limit exceeded.");
  EXPECT_TRUE(apply(Count{product, 1, 5, 4, "Q"}));
}

TEST_F(StockActionsTest, CountAgainstAHugeStoredFigureIsRefusedNotOverflowed) {
  // Only a restored file can hold this; the difference does not fit a posting.
  add_stock(product, 1, std::numeric_limits<int64_t>::min() + 1);
  // The expected figure matches the stored one, so the count gets as far as the subtraction. The
  // true difference is 5 more than the int64_t maximum.
  expect_refused(Count{product, 1, std::numeric_limits<int64_t>::min() + 1, 5, "Q"},
                 "Invalid movement quantity.");
}

// An empty reference is legal for an adjustment, so these cases can leave it blank and still reach
// the later checks. Zero with "Damaged" passes the direction rule and is refused as a quantity;
// -11 is one unit more than the stock of 10.
TEST_F(StockActionsTest, AdjustChecksInOrder) {
  add_stock(product, 1, 10);
  struct Case {
    Adjust op;
    std::string_view message;
  } cases[] = {
      {{999, 1, -1, "Bogus", ""}, "Product not found."},
      {{archived, 1, -1, "Damaged", ""}, kArchived},
      {{product, 1, -1, " ", ""}, kReferenceMessage},
      {{product, 1, -1, std::string(501, 'c'), ""}, kReferenceMessage},
      {{product, 1, -1, "damaged", ""}, "Select a valid adjustment reason."},
      {{product, 1, -1, "Lost/Shrinkage", ""}, "Select a valid adjustment reason."},
      {{product, 1, 3, "Damaged", ""}, "Quantity direction does not match the adjustment reason."},
      {{product, 1, 3, "Expired", ""}, "Quantity direction does not match the adjustment reason."},
      {{product, 1, 3, "Write-off", ""},
       "Quantity direction does not match the adjustment reason."},
      {{product, 1, 3, "Lost / Shrinkage", ""},
       "Quantity direction does not match the adjustment reason."},
      {{product, 1, -3, "Found / Surplus", ""},
       "Quantity direction does not match the adjustment reason."},
      {{product, 1, -1, "Other", std::string(501, 'r')}, kReferenceMessage},
      {{product, 1, 0, "Other", "R"}, "Invalid movement quantity."},
      {{product, 1, 0, "Damaged", ""}, "Invalid movement quantity."},
      {{product, 1, -11, "Damaged", ""}, kInsufficient},
      {{product, 999, -1, "Damaged", ""}, db::kNoRows},
  };
  for (const auto& c : cases) expect_refused(c.op, c.message);
}

// The balance runs 10, 9, 6, 8, 12, 11. "Other" appears once in each direction, and a reference of
// only white space counts as none. The last column holds the trimmed code whichever form the
// reason takes.
TEST_F(StockActionsTest, AdjustFormsItsReasonAndKeepsTheCode) {
  add_stock(product, 1, 10);
  ASSERT_TRUE(apply(Adjust{product, 1, -1, "  Damaged ", " RMA-4 "}));
  ASSERT_TRUE(apply(Adjust{product, 1, -3, "Other", " \t "}));
  ASSERT_TRUE(apply(Adjust{product, 1, 2, "Found / Surplus", ""}));
  ASSERT_TRUE(apply(Adjust{product, 1, 4, "Other", "Audit"}));
  ASSERT_TRUE(apply(Adjust{product, 1, -1, "Lost / Shrinkage", ""}));
  EXPECT_EQ(ledger(), (std::vector<std::string>{
                          row(1, 10, "seed"),
                          row(1, -1, "Adjust (Damaged) " + kDot + " RMA-4", "Damaged"),
                          row(1, -3, "Adjust " + kDot + " Other", "Other"),
                          row(1, 2, "Adjust " + kDot + " Found / Surplus", "Found / Surplus"),
                          row(1, 4, "Adjust (Other) " + kDot + " Audit", "Other"),
                          row(1, -1, "Adjust " + kDot + " Lost / Shrinkage", "Lost / Shrinkage"),
                      }));
}

// The second connection holds the write lock, so the operation fails on its own BEGIN IMMEDIATE,
// before a stock check runs.
TEST_F(StockActionsTest, BusyDatabaseAnswersSqlitesMessageAndChangesNothing) {
  auto other = storage::open_database_at(dir_ / "inventory.sqlite3");
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  // Shortens the wait for the lock to 50 ms to keep the test quick.
  sqlite3_busy_timeout(conn.handle(), 50);
  auto got = apply(Move{product, 1, 5, "PO-1"});
  ASSERT_FALSE(got);
  EXPECT_EQ(testing::message_of(got), "database is locked");
  // A transaction left open here would stop the last `apply` from beginning its own.
  EXPECT_FALSE(conn.in_transaction());
  // Gives up the write lock, after which the same move succeeds.
  other->rollback_if_open();
  EXPECT_TRUE(ledger().empty());
  EXPECT_TRUE(apply(Move{product, 1, 5, "PO-1"}));
}

}  // namespace
}  // namespace orvex::operations
