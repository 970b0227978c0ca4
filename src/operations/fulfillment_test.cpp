/*
 * Places orders through the fixture, fulfils them in part, in full or wrongly, and compares the
 * order rows, the ledger and the batch rows as text. Refusals are checked by their exact message,
 * and often by what a later batch can still do: it succeeds with the old `expected` counts and
 * takes the next free number only if the refused one was fully undone. Location 1 is named by
 * number, and `annex` is a second location beside it.
 */
#include "operations/fulfillment.h"

#include <gtest/gtest.h>

#include "operations/ledger.h"
#include "order_fixture.h"

namespace orvex::operations {
namespace {

using contract::Fulfill;
using contract::FulfillLine;
using contract::FulfillOrder;
using contract::MultiOrder;

// One message covers a cancelled line, a stale count and too many units, because a single UPDATE
// tests all three and reports only that no row matched.
constexpr std::string_view kChanged = "Order changed or quantity exceeds the outstanding units.";
constexpr std::string_view kSameOrder = "Receipt or delivery lines must belong to the same order.";
constexpr std::string_view kNoLines = "Enter a quantity for at least one order line.";

class FulfillmentTest : public testing::OrderFixture {
 protected:
  FulfillmentTest() {
    product = add_product("A");
    other = add_product("B");
    annex = add_location("Annex");
  }

  // Places a document of `kind` at `location` with one line per quantity and
  // answers the ids of its lines.
  std::vector<int64_t> place(const std::string& kind, const std::string& reference,
                             int64_t location, std::vector<int64_t> quantities,
                             int64_t of_product = 0) {
    // An `of_product` of 0 means the fixture's `product`; a non-static member cannot itself be a
    // default argument.
    std::vector<contract::MultiOrderLine> lines;
    for (int64_t q : quantities) lines.push_back({of_product ? of_product : product, q});
    auto placed = apply(MultiOrder{kind, reference, "Partner", location, "", std::nullopt, lines});
    EXPECT_TRUE(placed) << testing::message_of(placed);
    std::vector<int64_t> ids;
    // A document with one line keeps the bare reference, while several lines get a suffix: "PO-1"
    // with {4, 6} yields "PO-1-L1" and "PO-1-L2". The ids come back in the order of `quantities`.
    if (quantities.size() == 1) return {order_id(reference)};
    for (size_t i = 1; i <= quantities.size(); ++i)
      ids.push_back(order_id(reference + "-L" + std::to_string(i)));
    return ids;
  }

  std::vector<std::string> batch_lines() {
    return rows("SELECT batch,order_id,quantity FROM fulfillment_lines ORDER BY batch,order_id");
  }

  // Builds the text of one ledger row. The last column is the mark for a NULL adjustment code, as
  // fulfilment posts without one.
  std::string posting(int64_t location, int64_t quantity, const std::string& reason,
                      int64_t of_product = 0) {
    return std::to_string(of_product ? of_product : product) + "|" + std::to_string(location) +
           "|" + std::to_string(quantity) + "|" + reason + "|\xE2\x88\x85";
  }

  int64_t product = 0, other = 0, annex = 0;
};

TEST_F(FulfillmentTest, ReceiptRaisesFulfilledPostsAndRecordsTheBatch) {
  const int64_t line = place("purchase", "PO-1", annex, {10})[0];
  ASSERT_TRUE(apply(Fulfill{line, 5, 0}));
  EXPECT_EQ(rows("SELECT fulfilled,cancelled FROM orders"), (std::vector<std::string>{"5|0"}));
  EXPECT_EQ(ledger(), (std::vector<std::string>{posting(annex, 5, "GRN-1")}));
  EXPECT_EQ(batch_lines(), (std::vector<std::string>{"1|" + std::to_string(line) + "|5"}));

  // The same screen sent twice: the second one is stale.
  expect_refused(Fulfill{line, 5, 0}, kChanged);
  // The count is 5 after the first receipt, so `expected` must be 5 for the rest to go in. The
  // posting is "GRN-2", which shows that the stale attempt in between kept no number.
  ASSERT_TRUE(apply(FulfillOrder{{{line, 5, 5}}}));
  EXPECT_EQ(rows("SELECT fulfilled FROM orders"), (std::vector<std::string>{"10"}));
  EXPECT_EQ(ledger(),
            (std::vector<std::string>{posting(annex, 5, "GRN-1"), posting(annex, 5, "GRN-2")}));
  expect_refused(contract::Cancel{line}, "Order is already closed.");
}

TEST_F(FulfillmentTest, DeliveryLowersOnHandAndReservationTogether) {
  add_stock(product, annex, 10);
  const int64_t line = place("sale", "SO-1", annex, {8})[0];
  EXPECT_EQ(on_hand(product, annex), 10);
  EXPECT_EQ(reserved(product, annex), 8);

  // The line's count is raised before the posting is checked, so the reservation is already down
  // to 5 when 10 - 3 = 7 is compared with it.
  ASSERT_TRUE(apply(Fulfill{line, 3, 0}));
  EXPECT_EQ(on_hand(product, annex), 7);
  EXPECT_EQ(reserved(product, annex), 5);
  EXPECT_EQ(ledger().back(), posting(annex, -3, "DN-1"));

  // The two units that were never reserved stay free to move.
  ASSERT_TRUE(apply(contract::Move{product, annex, -2, "Walk-in"}));
  // After the walk-in 5 units are on hand and 5 are reserved, so taking one more would leave 4 to
  // cover 5.
  expect_refused(contract::Move{product, annex, -1, "Walk-in"},
                 "Insufficient available stock at this location.");
  ASSERT_TRUE(apply(Fulfill{line, 5, 3}));
  EXPECT_EQ(on_hand(product, annex), 0);
  EXPECT_EQ(reserved(product, annex), 0);
}

TEST_F(FulfillmentTest, DeliveryIsRefusedWhenTheLocationHeldLessThanItReserved) {
  // Only a restored or imported file can be short of its reservations.
  add_stock(product, 1, 5);
  // These lines reserve 8 + 2 = 10 units against 5 on hand. Delivering 1 lowers the reservation to
  // 9 and the stock to 4, and 4 < 9 is refused although the unit is there.
  add_order("sale", product, 1, 8);
  const int64_t line = add_order("sale", product, 1, 2);
  expect_refused(Fulfill{line, 1, 0}, "Insufficient available stock at this location.");
}

TEST_F(FulfillmentTest, BatchChecksInOrderAndWritesNothingOnFailure) {
  add_stock(product, 1, 10);
  // Leaves room for two more units of `other`, so the receipt of 3 in the last case passes every
  // order check and fails on the product total.
  add_stock(other, 1, STOCK_LIMIT - 2);
  const auto purchase = place("purchase", "PO-1", 1, {4, 6});
  const auto other_doc = place("purchase", "PO-2", 1, {3});
  // Lines without a document form an order each, so two of them cannot share a batch, nor can one
  // join a line that has a document.
  const int64_t loose = add_order("purchase", product, 1, 5);
  const int64_t loose_2 = add_order("purchase", product, 1, 5);
  const int64_t sale = place("sale", "SO-1", 1, {10})[0];
  const int64_t cancelled = add_order("purchase", product, 1, 5, 0, true);
  const int64_t big = place("purchase", "PO-3", 1, {5}, other)[0];
  const int64_t a = purchase[0], b = purchase[1];

  ASSERT_TRUE(apply(Fulfill{sale, 10, 0}));  // batch 1

  // Several cases fail only after earlier writes. With {a, 2, 0} twice, the first raises the count
  // to 2 and the second, still expecting 0, matches no row. With {a, 2, 2} second, the count
  // matches and 2 + 2 fits the 4 ordered, so only the unique key on batch and order line stops it.
  struct Case {
    std::vector<FulfillLine> lines;
    std::string_view message;
  } cases[] = {
      {{}, kNoLines},
      {std::vector<FulfillLine>(201, {a, 1, 0}),
       "A receipt or delivery can cover at most 200 order lines."},
      {{{a, 0, 0}}, "Enter a positive whole quantity within the stock limit."},
      {{{a, 1, 0}, {b, STOCK_LIMIT + 1, 0}},
       "Enter a positive whole quantity within the stock limit."},
      {{{999, 1, 0}}, db::kNoRows},
      {{{a, 1, 0}, {other_doc[0], 1, 0}}, kSameOrder},
      {{{loose, 1, 0}, {loose_2, 1, 0}}, kSameOrder},
      {{{loose, 1, 0}, {a, 1, 0}}, kSameOrder},
      {{{a, 1, 0}, {loose, 1, 0}}, kSameOrder},
      {{{a, 5, 0}}, kChanged},             // above the outstanding units
      {{{a, 1, 0}, {b, 1, 2}}, kChanged},  // stale, on the last line
      {{{cancelled, 1, 0}}, kChanged},
      {{{a, 2, 0}, {a, 2, 0}}, kChanged},  // the same line twice, one screen
      {{{a, 2, 0}, {a, 2, 2}},
       "UNIQUE constraint failed: fulfillment_lines.batch, fulfillment_lines.order_id"},
      {{{big, 3, 0}}, "Product stock limit exceeded."},
  };
  for (auto& c : cases) expect_refused(FulfillOrder{c.lines}, c.message);

  // Both lines are taken in full with `expected` 0, which works only if the refused cases left
  // their counts untouched. The number 2 shows that they kept no batch either.
  ASSERT_TRUE(apply(FulfillOrder{{{a, 4, 0}, {b, 6, 0}}}));
  EXPECT_EQ(batch_lines(), (std::vector<std::string>{
                               "1|" + std::to_string(sale) + "|10",
                               "2|" + std::to_string(a) + "|4",
                               "2|" + std::to_string(b) + "|6",
                           }));
}

TEST_F(FulfillmentTest, BatchNumbersRunWithoutGaps) {
  add_stock(product, 1, 10);
  const auto sale = place("sale", "SO-1", 1, {3, 4});
  const auto po = place("purchase", "PO-1", annex, {5});
  // The lines are sent in reverse, and the ledger below must show that order: -4 before -1, both
  // under "DN-1".
  ASSERT_TRUE(apply(FulfillOrder{{{sale[1], 4, 0}, {sale[0], 1, 0}}}));
  expect_refused(Fulfill{po[0], 6, 0}, kChanged);  // drew number 2 and gave it back
  // Receipts and deliveries draw from one sequence, so this first receipt is "GRN-2" and no
  // "GRN-1" exists.
  ASSERT_TRUE(apply(Fulfill{po[0], 5, 0}));
  ASSERT_TRUE(apply(Fulfill{sale[0], 2, 1}));

  EXPECT_EQ(rows("SELECT id FROM fulfillment_batches ORDER BY id"),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ledger(), (std::vector<std::string>{
                          posting(1, 10, "seed"),
                          posting(1, -4, "DN-1"),
                          posting(1, -1, "DN-1"),
                          posting(annex, 5, "GRN-2"),
                          posting(1, -2, "DN-3"),
                      }));
  // By line id: 1 + 2 = 3 and 4 for the sale, then 5 for the purchase.
  EXPECT_EQ(rows("SELECT fulfilled FROM orders ORDER BY id"),
            (std::vector<std::string>{"3", "4", "5"}));
}

// Fulfilment does not call `require_active_product`, so goods ordered before a product was
// archived can still be received.
TEST_F(FulfillmentTest, ReceiptOfAnArchivedProductIsRecorded) {
  const int64_t line = place("purchase", "PO-1", 1, {5})[0];
  insert("UPDATE products SET archived=1 WHERE id=?", product);
  ASSERT_TRUE(apply(Fulfill{line, 5, 0}));
  EXPECT_EQ(on_hand(product, 1), 5);
}

TEST_F(FulfillmentTest, AFailingLastWriteLeavesNoTraceOfTheBatch) {
  add_stock(product, 1, 10);
  const auto sale = place("sale", "SO-1", 1, {3, 4});
  // The second batch line of any batch fails as a full disk would.
  ASSERT_TRUE(
      conn.execute_batch("CREATE TEMP TRIGGER fail_second_line BEFORE INSERT ON fulfillment_lines "
                         "WHEN EXISTS(SELECT 1 FROM fulfillment_lines WHERE batch=NEW.batch) "
                         "BEGIN SELECT RAISE(ABORT,'disk I/O error'); END"));
  // The trigger lets the first batch line in and aborts the second. By then both counts are raised
  // and both postings written, so all of that has to be rolled back.
  expect_refused(FulfillOrder{{{sale[0], 3, 0}, {sale[1], 4, 0}}}, "disk I/O error");
  ASSERT_TRUE(conn.execute_batch("DROP TRIGGER temp.fail_second_line"));

  // The same request again, with `expected` still 0, passes only if the counts went back. It
  // leaves 10 - 3 - 4 = 3 on hand.
  ASSERT_TRUE(apply(FulfillOrder{{{sale[0], 3, 0}, {sale[1], 4, 0}}}));
  EXPECT_EQ(rows("SELECT id FROM fulfillment_batches"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(on_hand(product, 1), 3);
  EXPECT_EQ(reserved(product, 1), 0);
}

}  // namespace
}  // namespace orvex::operations
