/*
 * Puts order, document and cancel operations through the fixture's `apply` and `expect_refused`,
 * then compares messages and table rows. The two tests made of refused cases fix the sequence of
 * the checks as well as their wording: many cases carry a later fault too, and the earliest check
 * has to answer. The other tests follow accepted operations into the stored rows, the reserved and
 * on-hand figures and the ledger.
 */
#include "operations/orders.h"

#include <gtest/gtest.h>

#include "operations/ledger.h"
#include "order_fixture.h"

namespace orvex::operations {
namespace {

using contract::Cancel;
using contract::MultiOrder;
using contract::MultiOrderLine;
using contract::Order;

constexpr std::string_view kReferenceMessage = "Enter a reference or name of up to 500 bytes.";
constexpr std::string_view kQuantityMessage =
    "Enter a positive whole quantity within the stock limit.";
constexpr std::string_view kArchived =
    "Reactivate this product before starting a new stock operation.";
constexpr std::string_view kTaken = "Order reference already exists.";
// The database's own text, seen when the INSERT itself fails; `kTaken` comes from the lookup in
// the other table that runs before it.
constexpr std::string_view kOrderUnique = "UNIQUE constraint failed: orders.reference";
constexpr std::string_view kPartnerGone =
    "The selected supplier or customer is no longer available.";

class OrdersTest : public testing::OrderFixture {
 protected:
  // Expected rows spell ids as plain numbers, so the order of these calls matters: `product` is 1,
  // `other` is 2 and `annex` is location 2, next to the location 1 that the tests use without
  // adding it.
  OrdersTest() {
    product = add_product("A");
    other = add_product("B");
    archived = add_product("Z", true);
    annex = add_location("Annex");
    // The four prices all differ, so a line that took the wrong column or the wrong product's
    // price shows up in its `unit_price`.
    insert("UPDATE products SET cost_price=2.5, selling_price=4 WHERE id=?", product);
    insert("UPDATE products SET cost_price=1, selling_price=1.75 WHERE id=?", other);
  }

  // A document with several lines whose references other tests collide with.
  void add_document(const std::string& reference, int lines) {
    // Purchase lines of one unit each, which reserve nothing and leave the stock figures of the
    // calling test alone. With `lines` at 2 or more the order lines get the suffixes -L1, -L2 and
    // so on; a single line would take the bare reference.
    std::vector<MultiOrderLine> order_lines(lines, MultiOrderLine{product, 1});
    ASSERT_TRUE(apply(
        MultiOrder{"purchase", reference, "Bolt Co", 1, "", std::nullopt, std::move(order_lines)}));
  }

  // Sorted by id, so lines appear in the order they were written. A NULL column shows as the bytes
  // E2 88 85, and a price as a real number, such as 4.0.
  std::vector<std::string> order_lines() {
    return rows(
        "SELECT kind,reference,partner,product,location,ordered,fulfilled,cancelled,document_id,"
        "unit_price FROM orders ORDER BY id");
  }

  int64_t product = 0, other = 0, archived = 0, annex = 0;
};

// Swapping two checks in `place_order` changes which message a case gets. The first case has an
// unknown product, a zero quantity and empty texts, and the product must answer.
TEST_F(OrdersTest, OrderChecksInOrder) {
  add_stock(product, 1, 10);
  add_order("sale", product, 1, 4);  // ORD-1; 6 available at location 1
  add_document("PO-7", 2);           // PO-7, lines PO-7-L1 and PO-7-L2
  // With 10 on hand and 4 reserved, a sale of 7 is refused, while 6 just fits and lets a case go
  // on to the reference and partner checks. Location 999 fails in the balance lookup, before the
  // empty reference is looked at.
  struct Case {
    Order op;
    std::string_view message;
  } cases[] = {
      {{999, 1, 0, "", "", "sale"}, "Product not found."},
      {{archived, 1, 1, "SO-1", "Ann", "sale"}, kArchived},
      {{product, 999, 0, "", "", "sale"}, kQuantityMessage},
      {{product, 1, STOCK_LIMIT + 1, "SO-1", "Ann", "sale"}, kQuantityMessage},
      {{product, 999, 1, "", "", "sale"}, db::kNoRows},
      {{product, 1, 7, "", "", "sale"}, "Insufficient stock to reserve this order."},
      {{product, 1, 6, " \t", "Ann", "sale"}, kReferenceMessage},
      {{product, 1, 6, std::string(501, 'r'), "Ann", "sale"}, kReferenceMessage},
      {{product, 1, 6, " po-7 ", "", "sale"}, kTaken},
      // Another order line's reference is left to the table's constraint.
      {{product, 1, 6, "po-7-l2", "Ann", "sale"}, kOrderUnique},
      {{product, 1, 6, "ord-1", "Ann", "sale"}, kOrderUnique},
      {{product, 1, 6, "SO-1", "  ", "sale"}, kReferenceMessage},
      // Any kind but an exact "sale" skips the reservation test and is left
      // to the table.
      {{product, 1, 70, "SO-1", "Ann", "Sale"},
       "CHECK constraint failed: kind IN ('purchase','sale')"},
  };
  for (const auto& c : cases) expect_refused(c.op, c.message);
}

// Trimming takes blanks off the ends only: the two spaces inside "Ann  Lee" are stored as sent.
TEST_F(OrdersTest, OrderStoresTrimmedTextsAndReservesOnlyForSales) {
  add_stock(product, annex, 10);
  ASSERT_TRUE(apply(Order{product, annex, 10, "  SO-1 ", " Ann  Lee ", "sale"}));
  // A purchase needs no stock and reserves nothing.
  ASSERT_TRUE(apply(Order{other, annex, 50, "PO-1", "Bolt Co", "purchase"}));
  // Single orders are inserted without a document or a price, so their last two columns are NULL.
  EXPECT_EQ(order_lines(), (std::vector<std::string>{
                               "sale|SO-1|Ann  Lee|1|2|10|0|0|\xE2\x88\x85|\xE2\x88\x85",
                               "purchase|PO-1|Bolt Co|2|2|50|0|0|\xE2\x88\x85|\xE2\x88\x85"}));

  // The sale holds every unit: on hand stays, available is gone.
  EXPECT_EQ(on_hand(product, annex), 10);
  EXPECT_EQ(reserved(product, annex), 10);
  EXPECT_EQ(reserved(other, annex), 0);
  // Available is 10 - 10 = 0, so even one unit is refused, both to a new sale and to a stock
  // movement out.
  expect_refused(Order{product, annex, 1, "SO-2", "Ann", "sale"},
                 "Insufficient stock to reserve this order.");
  expect_refused(contract::Move{product, annex, -1, "Walk-in"},
                 "Insufficient available stock at this location.");
}

TEST_F(OrdersTest, DocumentChecksInOrder) {
  add_stock(product, 1, 10);
  // A customer's id, given to a purchase below: the entry exists but is not a supplier, so it
  // counts as gone.
  const int64_t customer = add_partner("customer", "Ann");
  add_order("purchase", product, 1, 3);  // ORD-1
  add_document("PO-7", 2);               // PO-7, lines PO-7-L1 and PO-7-L2
  // The document's own reference looks like a generated one. A two-line document "so-8" builds
  // "so-8-L1", which no order line holds, so only the lookup in the documents table can refuse it.
  add_document("SO-8-L1", 2);            // lines SO-8-L1-L1 and SO-8-L1-L2 only
  // Lets "so-6" write its document and first line before its second line, "so-6-L2", hits the
  // orders table's constraint.
  ASSERT_TRUE(apply(Order{product, 1, 1, "SO-6-L2", "Ann", "purchase"}));
  const std::vector<MultiOrderLine> one{{product, 1}};
  // The parameters after `lines` default to valid values, so a case names only what it needs to
  // fail on.
  const auto doc = [&](std::string kind, std::string reference, std::vector<MultiOrderLine> lines,
                       std::optional<int64_t> partner_id = std::nullopt,
                       std::string partner = "Ann", int64_t location = 1, std::string notes = "") {
    return MultiOrder{std::move(kind),  std::move(reference), std::move(partner), location,
                      std::move(notes), partner_id,           std::move(lines)};
  };
  // The limit counts bytes: 167 characters of three bytes make 501, one too many, although the
  // message speaks of characters.
  std::string long_notes;
  for (int i = 0; i < 167; ++i) long_notes += "\xE2\x82\xAC";  // 501 bytes, 167 characters
  struct Case {
    MultiOrder op;
    std::string_view message;
  } cases[] = {
      {doc("Sale", "", {}), "Order kind must be purchase or sale."},
      {doc(" sale", "SO-1", one), "Order kind must be purchase or sale."},
      {doc("sale", "", {}), "Add between 1 and 200 order lines."},
      {doc("sale", "SO-1", std::vector<MultiOrderLine>(201, {product, 1})),
       "Add between 1 and 200 order lines."},
      {doc("sale", " ", one), kReferenceMessage},
      {doc("sale", "ord-1", one), kTaken},
      {doc("sale", "po-7-L1", one), kTaken},
      {doc("sale", "Po-7", one), "UNIQUE constraint failed: documents.reference"},
      {doc("purchase", "PO-1", one, customer), kPartnerGone},
      {doc("sale", "SO-1", one, 999), kPartnerGone},
      {doc("sale", "SO-1", one, std::nullopt, " "), kReferenceMessage},
      {doc("sale", "SO-1", one, std::nullopt, "Ann", 1, long_notes),
       "Notes cannot exceed 500 characters."},
      {doc("sale", "SO-1", one, std::nullopt, "Ann", 999), "FOREIGN KEY constraint failed"},
      {doc("sale", "SO-1", {{product, 1}, {product, 0}}), kQuantityMessage},
      {doc("sale", "SO-1", {{product, 1}, {archived, 1}}), kArchived},
      {doc("sale", "SO-1", {{product, 1}, {999, 1}}), "Product not found."},
      {doc("sale", "SO-1", {{product, 6}, {product, 5}}),
       "Insufficient available stock for line 2 at this location."},
      {doc("sale", "SO-1", {{product, 1}, {product, 1}, {other, 1}}),
       "Insufficient available stock for line 3 at this location."},
      // Generated line references may not take an order line's reference...
      {doc("purchase", "so-6", {{product, 1}, {product, 1}}), kOrderUnique},
      // ...nor a document's, which the tables' own constraints cannot see.
      {doc("purchase", "so-8", {{product, 1}, {product, 1}}), kTaken},
  };
  // The cases share one database and many reuse "SO-1". Several fail after their document row was
  // inserted, so if a refused operation left that row behind, the next case would report a
  // duplicate document reference instead of its own message.
  for (const auto& c : cases) expect_refused(c.op, c.message);
}

// The suffix follows the line's position, not its product: product 1 appears twice and gets both
// L1 and L3.
TEST_F(OrdersTest, DocumentLinesTakeTheirReferencesAndPricesFromTheDocument) {
  ASSERT_TRUE(apply(MultiOrder{"purchase",
                               " PO-9 ",
                               "Bolt Co",
                               annex,
                               "  dock 2 ",
                               std::nullopt,
                               {{product, 3}, {other, 4}, {product, 5}}}));
  // One unit is just enough for the sale; the open purchase lines above add nothing to the stock.
  add_stock(product, annex, 1);
  ASSERT_TRUE(apply(MultiOrder{"sale", "SO-4", "Ann", annex, "", std::nullopt, {{product, 1}}}));
  // Later price changes leave the agreed lines alone.
  insert("UPDATE products SET cost_price=9, selling_price=9");

  EXPECT_EQ(rows("SELECT id,kind,reference,partner,location,notes,partner_id FROM documents"),
            (std::vector<std::string>{"1|purchase|PO-9|Bolt Co|2|dock 2|\xE2\x88\x85",
                                      "2|sale|SO-4|Ann|2||\xE2\x88\x85"}));
  // Purchase lines carry the cost prices 2.5 and 1.0, the sale line the selling price 4.0, though
  // the products now say 9. The one-line sale keeps the bare reference SO-4.
  EXPECT_EQ(order_lines(), (std::vector<std::string>{
                               "purchase|PO-9-L1|Bolt Co|1|2|3|0|0|1|2.5",
                               "purchase|PO-9-L2|Bolt Co|2|2|4|0|0|1|1.0",
                               "purchase|PO-9-L3|Bolt Co|1|2|5|0|0|1|2.5",
                               "sale|SO-4|Ann|1|2|1|0|0|2|4.0",
                           }));
}

TEST_F(OrdersTest, SaleDocumentTestsLinesOfOneProductTogether) {
  add_stock(product, 1, 10);
  // The second line finds 10 - 6 = 4 available and asks for exactly 4, which passes because only a
  // larger quantity is refused.
  ASSERT_TRUE(
      apply(MultiOrder{"sale", "SO-1", "Ann", 1, "", std::nullopt, {{product, 6}, {product, 4}}}));
  EXPECT_EQ(reserved(product, 1), 10);
  EXPECT_EQ(on_hand(product, 1), 10);
  expect_refused(MultiOrder{"sale", "SO-2", "Ann", 1, "", std::nullopt, {{product, 1}}},
                 "Insufficient available stock for line 1 at this location.");
}

TEST_F(OrdersTest, DocumentPartnerIsLinkedByIdOrByNameIgnoringCase) {
  const int64_t bolt = add_partner("supplier", "Bolt Co");
  const int64_t ann = add_partner("customer", "Ann");
  add_stock(product, 1, 10);
  // 250 characters of two bytes reach the limit of 500 bytes exactly and must be accepted.
  std::string notes;
  for (int i = 0; i < 250; ++i) notes += "\xC3\xA9";  // 500 bytes
  // A typed name matching an entry links it and takes the directory's spelling.
  ASSERT_TRUE(
      apply(MultiOrder{"purchase", "PO-1", "  BOLT co ", 1, notes, std::nullopt, {{product, 1}}}));
  // An id wins over the typed text.
  ASSERT_TRUE(apply(MultiOrder{"sale", "SO-1", "ignored", 1, "", ann, {{product, 1}}}));
  // A name with no entry of the order's kind stays plain text.
  ASSERT_TRUE(apply(MultiOrder{"sale", "SO-2", " Bolt Co", 1, "", std::nullopt, {{product, 1}}}));

  const std::string b = std::to_string(bolt), a = std::to_string(ann);
  // The cast to BLOB makes `length` count bytes; on the text itself it would count characters and
  // give 250.
  EXPECT_EQ(rows("SELECT reference,partner,partner_id,length(CAST(notes AS BLOB)) FROM documents "
                 "ORDER BY id"),
            (std::vector<std::string>{"PO-1|Bolt Co|" + b + "|500", "SO-1|Ann|" + a + "|0",
                                      "SO-2|Bolt Co|\xE2\x88\x85|0"}));
  // Each order line copies the resolved name, not the typed one: "ignored" appears nowhere.
  EXPECT_EQ(rows("SELECT partner FROM orders ORDER BY id"),
            (std::vector<std::string>{"Bolt Co", "Ann", "Bolt Co"}));
  // Typing "Bolt Co" on a sale added no customer entry; the supplier of that name does not match a
  // sale.
  EXPECT_EQ(rows("SELECT count(*) FROM partners"), (std::vector<std::string>{"2"}));
}

// The lines reserve 10 + 2 = 12 units. Delivering 4 leaves 8, and cancelling the first line
// releases its other 6, leaving the 2 of the second.
TEST_F(OrdersTest, CancelDropsOnlyTheOutstandingBalanceOfOneLine) {
  add_stock(product, 1, 20);
  ASSERT_TRUE(
      apply(MultiOrder{"sale", "SO-1", "Ann", 1, "", std::nullopt, {{product, 10}, {product, 2}}}));
  const int64_t first = order_id("SO-1-L1"), second = order_id("SO-1-L2");
  ASSERT_TRUE(apply(contract::Fulfill{first, 4, 0}));
  // Taken after the delivery, so the comparison below covers the cancelling alone.
  const auto ledger_before = ledger();
  EXPECT_EQ(reserved(product, 1), 8);

  ASSERT_TRUE(apply(Cancel{first}));
  EXPECT_EQ(rows("SELECT fulfilled,cancelled FROM orders ORDER BY id"),
            (std::vector<std::string>{"4|1", "0|0"}));
  EXPECT_EQ(reserved(product, 1), 2);
  EXPECT_EQ(ledger(), ledger_before);  // nothing is posted

  ASSERT_TRUE(apply(contract::Fulfill{second, 2, 0}));
  // Three different reasons give one message, because each makes the UPDATE change no row: already
  // cancelled, fulfilled equal to ordered, and no such id.
  expect_refused(Cancel{first}, "Order is already closed.");
  expect_refused(Cancel{second}, "Order is already closed.");  // delivered in full
  expect_refused(Cancel{999}, "Order is already closed.");
  // Only 4 of the 10 units were delivered, so one more would fit if the line were not cancelled.
  expect_refused(contract::Fulfill{first, 1, 4},
                 "Order changed or quantity exceeds the outstanding units.");
}

}  // namespace
}  // namespace orvex::operations
