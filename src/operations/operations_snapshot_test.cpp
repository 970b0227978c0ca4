/*
 * Checks the lists that the operations snapshot returns: which rows appear, in which order, and
 * how missing values come through. Most tests insert rows straight into the tables and load the
 * snapshot. One drives the order, fulfilment and partner actions instead, and reads the result
 * through the whole inventory snapshot. The last test runs the balances statement against a
 * simpler reference query on generated data. Several expectations depend on row ids, so the order
 * in which rows are inserted matters.
 */
#include "operations/operations_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "inventory/snapshot.h"
#include "order_fixture.h"
#include "stock_fixture.h"

namespace orvex::operations {
namespace {

// Wraps loading so that tests can work on plain values. A failed load is recorded as a test
// failure and yields an empty snapshot, so the calling test carries on; tests that index into a
// list therefore assert its size first.
class OperationsSnapshotTest : public testing::StockFixture {
 protected:
  contract::OperationsSnapshot load() {
    auto snapshot = load_operations_snapshot(conn);
    if (!snapshot) ADD_FAILURE() << snapshot.error();
    return snapshot.value_or(contract::OperationsSnapshot{});
  }

  // The statement sets no order for balances.
  std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>> balances() {
    std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>> out;
    for (const auto& b : load().balances)
      out.emplace_back(b.product, b.location, b.on_hand, b.reserved);
    // Tuples sort by product, then location, which gives the expected lists one fixed order to be
    // written in.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Plain byte order would put "annex" last, after "Zone". The statement only says ORDER BY name, so
// the case folding has to come from the column's collation. "Main warehouse" is not added here;
// the fixture's database already has it.
TEST_F(OperationsSnapshotTest, LocationsByNameIgnoringCase) {
  add_location("annex");
  add_location("Bay");
  add_location("Zone");
  std::vector<std::string> names;
  for (const auto& l : load().locations) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"annex", "Bay", "Main warehouse", "Zone"}));
}

TEST_F(OperationsSnapshotTest, BalancesCoverStockAndOpenSaleReservations) {
  const int64_t a = add_product("A");
  const int64_t b = add_product("B");
  const int64_t archived = add_product("C", true);
  const int64_t annex = add_location("Annex");
  const int64_t bay = add_location("Bay");
  const int64_t dock = add_location("Dock");

  add_stock(a, std::nullopt, 4);  // counts at location 1
  add_stock(a, 1, 6);
  add_order("sale", a, 1, 10, 4);       // reserves 6
  add_order("sale", a, 1, 2, 0, true);  // cancelled: nothing
  add_order("purchase", a, 1, 50);      // purchases never reserve
  add_stock(a, annex, 3);
  add_stock(a, annex, -3);            // moved out completely: row with 0
  add_order("sale", b, bay, 5);       // reservation without stock
  add_order("sale", b, dock, 5, 5);   // delivered: no row
  add_order("purchase", b, dock, 9);  // no row either
  add_stock(archived, annex, 2);      // archived products keep their rows

  using Row = std::tuple<int64_t, int64_t, int64_t, int64_t>;
  // Product A at location 1 has 4 + 6 = 10 on hand and 10 - 4 = 6 reserved. A pair of movements
  // that cancel out still leaves a row with zeros, and a reservation without stock gets a row too.
  // Dock is absent because its sale is fully delivered and its other order is a purchase.
  EXPECT_EQ(balances(), (std::vector<Row>{
                            {a, 1, 10, 6},
                            {a, annex, 0, 0},
                            {b, bay, 0, 5},
                            {archived, annex, 2, 0},
                        }));
}

TEST_F(OperationsSnapshotTest, OrdersAndCountsNewestFirst) {
  const int64_t product = add_product("A");
  const int64_t first = add_order("purchase", product, 1, 3);
  const int64_t second = add_order("sale", product, 1, 2, 1, true);
  // The order inserted next refers to this document by the literal id 1, so it has to be the first
  // document in the table.
  insert("INSERT INTO documents(kind,reference,partner,location) VALUES('sale','D-1','Ann',1)");
  const int64_t third = insert(
      "INSERT INTO orders(kind,reference,partner,product,location,ordered,document_id,unit_price) "
      "VALUES('sale','SO-9','Ann',?,1,4,1,2)",
      product);
  insert("INSERT INTO counts(product,location,expected,counted,reference) VALUES(?,1,0,0,'C1')",
         product);
  // Both counts may be written within the same second. The order still holds because the statement
  // sorts by id, not by created_at.
  insert("INSERT INTO counts(product,location,expected,counted,reference) VALUES(?,1,0,5,'C2')",
         product);

  const auto s = load();
  ASSERT_EQ(s.orders.size(), 3u);
  EXPECT_EQ(s.orders[0].id, third);
  EXPECT_EQ(s.orders[0].document_id, 1);
  EXPECT_EQ(s.orders[0].unit_price, 2.0);
  EXPECT_EQ(s.orders[0].partner, "Ann");
  EXPECT_EQ(s.orders[0].reference, "SO-9");
  EXPECT_EQ(s.orders[1].id, second);
  EXPECT_TRUE(s.orders[1].cancelled);
  EXPECT_EQ(s.orders[1].fulfilled, 1);
  EXPECT_EQ(s.orders[1].ordered, 2);
  EXPECT_EQ(s.orders[1].kind, "sale");
  EXPECT_EQ(s.orders[2].id, first);
  EXPECT_FALSE(s.orders[2].cancelled);
  // Orders placed without a document or a price must come back as empty optionals, not as 0.
  EXPECT_EQ(s.orders[2].document_id, std::nullopt);
  EXPECT_EQ(s.orders[2].unit_price, std::nullopt);

  ASSERT_EQ(s.counts.size(), 2u);
  EXPECT_EQ(s.counts[0].reference, "C2");
  EXPECT_EQ(s.counts[0].counted, 5);
  EXPECT_EQ(s.counts[1].reference, "C1");
  EXPECT_EQ(s.counts[1].created_at.size(), 19u);  // 2026-01-02 03:04:05
}

TEST_F(OperationsSnapshotTest, PartnersDocumentsAndFulfillments) {
  const int64_t product = add_product("A");
  // The lower-case name is there to expose the sort rule: partners follow byte order, where "b"
  // comes after "Z", unlike locations, which ignore case.
  insert("INSERT INTO partners(kind,name,phone) VALUES('supplier','bolt co','555')");
  const int64_t acme = insert("INSERT INTO partners(kind,name) VALUES('customer','Acme')");
  insert("INSERT INTO partners(kind,name) VALUES('supplier','Zed')");
  // The partner's name and its id are separate columns. This document names Zed but stores no id,
  // and the snapshot must not fill one in from the directory.
  insert(
      "INSERT INTO documents(kind,reference,partner,location,partner_id) "
      "VALUES('purchase','PO-1','Zed',1,NULL)");
  insert(
      "INSERT INTO documents(kind,reference,partner,location,notes,partner_id) "
      "VALUES('sale','SO-1','Acme',1,'rush',?)",
      acme);
  const int64_t o1 = add_order("purchase", product, 1, 10);
  const int64_t o2 = add_order("purchase", product, 1, 10);
  insert("INSERT INTO fulfillment_batches(id) VALUES(1)");
  insert("INSERT INTO fulfillment_batches(id) VALUES(2)");
  insert("INSERT INTO fulfillment_lines VALUES(1,?,3)", o1);
  // Batch 2 gets its lines with the higher order id first, so the expected order can only come
  // from sorting: newest batch first, then ascending order id within a batch.
  insert("INSERT INTO fulfillment_lines VALUES(2,?,4)", o2);
  insert("INSERT INTO fulfillment_lines VALUES(2,?,5)", o1);

  const auto s = load();
  std::vector<std::string> partner_names;
  for (const auto& p : s.partners) partner_names.push_back(p.name);
  EXPECT_EQ(partner_names, (std::vector<std::string>{"Acme", "Zed", "bolt co"}));  // byte order
  EXPECT_EQ(s.partners[2].phone, "555");
  EXPECT_EQ(s.partners[2].kind, "supplier");

  ASSERT_EQ(s.documents.size(), 2u);
  EXPECT_EQ(s.documents[0].reference, "SO-1");
  EXPECT_EQ(s.documents[0].partner_id, acme);
  EXPECT_EQ(s.documents[0].notes, "rush");
  EXPECT_EQ(s.documents[1].partner, "Zed");
  EXPECT_EQ(s.documents[1].partner_id, std::nullopt);

  ASSERT_EQ(s.fulfillments.size(), 3u);
  const auto line = [](const contract::FulfillmentRow& f) {
    return std::to_string(f.batch) + "/" + std::to_string(f.order_id) + "/" +
           std::to_string(f.quantity);
  };
  EXPECT_EQ(line(s.fulfillments[0]), "2/" + std::to_string(o1) + "/5");
  EXPECT_EQ(line(s.fulfillments[1]), "2/" + std::to_string(o2) + "/4");
  EXPECT_EQ(line(s.fulfillments[2]), "1/" + std::to_string(o1) + "/3");
  EXPECT_EQ(s.fulfillments[0].created_at.back(), 'Z');
}

// The lists as the order, fulfilment and partner actions leave them.
class OrderActionsSnapshotTest : public testing::OrderFixture {};

TEST_F(OrderActionsSnapshotTest, ShowsWhatOrderActionsWrite) {
  const int64_t product = add_product("A");
  // The price has to be set before the orders are placed. The lines of the multi-line order then
  // carry 7.5, while the single order further down is expected to have no price.
  insert("UPDATE products SET selling_price=7.5 WHERE id=?", product);
  add_stock(product, 1, 10);
  ASSERT_TRUE(apply(contract::SavePartner{std::nullopt, "customer", " Ann ", "555", "", "", ""}));
  ASSERT_TRUE(apply(contract::MultiOrder{"sale", "SO-1", "ann", 1, " rush ", std::nullopt,
                                         {{product, 4}, {product, 3}}}));
  ASSERT_TRUE(apply(contract::Order{product, 1, 2, "SO-2", "Walk-in", "sale"}));
  // The lines of one multi-line order are stored as separate orders, their references numbered
  // with -L1, -L2 after the given one.
  const int64_t first = order_id("SO-1-L1"), second = order_id("SO-1-L2");
  ASSERT_TRUE(apply(contract::FulfillOrder{{{first, 1, 0}, {second, 3, 0}}}));
  ASSERT_TRUE(apply(contract::Cancel{first}));
  // Relies on Ann being the first partner saved, hence id 1. Deleting her must clear the
  // document's link but leave the name on documents and orders.
  ASSERT_TRUE(apply(contract::DeletePartner{1}));

  auto loaded = inventory::load_snapshot(conn);
  ASSERT_TRUE(loaded) << loaded.error();
  const contract::OperationsSnapshot& s = loaded->operations;

  EXPECT_TRUE(s.partners.empty());
  ASSERT_EQ(s.documents.size(), 1u);
  EXPECT_EQ(s.documents[0].reference, "SO-1");
  EXPECT_EQ(s.documents[0].partner, "Ann");  // the directory's spelling, kept after deletion
  EXPECT_EQ(s.documents[0].notes, "rush");
  EXPECT_EQ(s.documents[0].partner_id, std::nullopt);

  ASSERT_EQ(s.orders.size(), 3u);
  // Flattens an order into one string so that a mismatch shows every field at once. A dash stands
  // for a missing document or price, and std::to_string prints a double with six decimals, so 7.5
  // reads 7.500000.
  const auto order = [](const contract::OrderRow& o) {
    return o.reference + "|" + o.partner + "|" + std::to_string(o.ordered) + "|" +
           std::to_string(o.fulfilled) + "|" + (o.cancelled ? "cancelled" : "open") + "|" +
           (o.document_id ? std::to_string(*o.document_id) : "-") + "|" +
           (o.unit_price ? std::to_string(*o.unit_price) : "-");
  };
  EXPECT_EQ(order(s.orders[0]), "SO-2|Walk-in|2|0|open|-|-");
  EXPECT_EQ(order(s.orders[1]), "SO-1-L2|Ann|3|3|open|1|7.500000");
  EXPECT_EQ(order(s.orders[2]), "SO-1-L1|Ann|4|1|cancelled|1|7.500000");

  ASSERT_EQ(s.fulfillments.size(), 2u);
  EXPECT_EQ(s.fulfillments[0].batch, 1);
  EXPECT_EQ(s.fulfillments[0].order_id, first);
  EXPECT_EQ(s.fulfillments[0].quantity, 1);
  EXPECT_EQ(s.fulfillments[1].order_id, second);
  EXPECT_EQ(s.fulfillments[1].quantity, 3);
  EXPECT_EQ(s.fulfillments[0].created_at.back(), 'Z');

  // 10 in, 4 delivered; only the walk-in order still holds units.
  ASSERT_EQ(s.balances.size(), 1u);
  EXPECT_EQ(s.balances[0], (contract::BalanceRow{product, 1, 6, 2}));
  ASSERT_EQ(loaded->movements.size(), 3u);
  // Movements come newest first, so the delivery of the second line precedes that of the first.
  // Both carry the same reason because they were fulfilled in one action.
  EXPECT_EQ(loaded->movements[0].reason, "DN-1");
  EXPECT_EQ(loaded->movements[0].quantity, -3);
  EXPECT_EQ(loaded->movements[1].reason, "DN-1");
  EXPECT_EQ(loaded->movements[1].quantity, -1);
  EXPECT_EQ(loaded->products[0].quantity, 6);
}

// The balances statement in its first, plainly readable form. The program
// runs a rewritten one that plans far faster; both must give the same rows.
constexpr const char* kWrittenBalancesSql =
    "WITH stock AS (SELECT product_id p, coalesce(location_id,1) l, sum(quantity) q FROM movements "
    "GROUP BY 1,2),\n"
    "held AS (SELECT product p, location l, sum(ordered-fulfilled) q FROM orders WHERE kind='sale' "
    "AND cancelled=0 AND fulfilled<ordered GROUP BY 1,2),\n"
    "keys AS (SELECT p,l FROM stock UNION SELECT p,l FROM held)\n"
    "SELECT p,l,coalesce(stock.q,0),coalesce(held.q,0) FROM keys LEFT JOIN stock USING(p,l) LEFT "
    "JOIN held USING(p,l)";

// Preparing is enough to learn the column names; no row is read. Each name is copied into a
// std::string because SQLite's pointer does not outlive the statement. A statement that fails to
// prepare marks the test as failed, so two empty lists cannot pass as equal.
std::vector<std::string> column_names(const db::Connection& conn, std::string_view sql) {
  std::vector<std::string> names;
  auto stmt = conn.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << stmt.error();
    return names;
  }
  for (int i = 0; i < stmt->column_count(); ++i)
    names.emplace_back(sqlite3_column_name(stmt->handle(), i));
  return names;
}

TEST_F(OperationsSnapshotTest, RewrittenBalancesGiveTheWrittenStatementsRows) {
  // The fixed seed keeps the generator's output the same on every run. How
  // uniform_int_distribution maps it to a range is left to each standard library, so the checks
  // below avoid exact row counts.
  std::mt19937 rng(1214);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int64_t> products, locations{1};
  for (int i = 0; i < 40; ++i) products.push_back(add_product("P" + std::to_string(i), i % 9 == 0));
  for (int i = 0; i < 5; ++i) locations.push_back(add_location("Store " + std::to_string(i)));
  // The last ten products never move: they get no row unless an open sale
  // order names them.
  const auto moving = [&] { return products[pick(0, 29)]; };
  const auto anywhere = [&] { return locations[pick(0, 5)]; };

  // Every seventh movement has no location, which exercises the folding into location 1.
  // Quantities of both signs let sums fall to zero or below, and a drawn 0 is replaced by 1.
  for (int i = 0; i < 600; ++i) {
    const int quantity = pick(-20, 40);
    const std::optional<int64_t> location =
        i % 7 == 0 ? std::nullopt : std::optional<int64_t>(anywhere());
    add_stock(moving(), location, quantity == 0 ? 1 : quantity);
  }
  for (int i = 0; i < 300; ++i) {
    const int64_t product = i % 5 == 0 ? products[pick(30, 39)] : moving();
    const int ordered = pick(1, 12);
    // The four shapes are an open sale, a cancelled sale, a delivered sale and a purchase; only
    // the first may reserve anything. As 4 and 5 share no factor, each shape occurs 15 times with
    // a product that never moves and 45 times with one that does.
    switch (i % 4) {
      case 0: add_order("sale", product, anywhere(), ordered, pick(0, ordered - 1)); break;
      case 1: add_order("sale", product, anywhere(), ordered, pick(0, ordered), true); break;
      case 2: add_order("sale", product, anywhere(), ordered, ordered); break;
      default: add_order("purchase", product, anywhere(), ordered, pick(0, ordered)); break;
    }
  }
  // A guaranteed case of a reservation without stock, whatever the random draws gave: 7 - 2 = 5
  // reserved and nothing on hand.
  const int64_t lone = add_product("only-reserved");
  add_order("sale", lone, locations[3], 7, 2);

  const auto written = [&] {
    auto rows = testing::rows_of(conn, kWrittenBalancesSql);
    std::sort(rows.begin(), rows.end());
    return rows;
  }();
  // Neither statement sets an order, so both results are sorted as text before they are compared;
  // the binary search below needs that as well.
  auto rewritten = testing::rows_of(conn, std::string(balances_statement()));
  std::sort(rewritten.begin(), rewritten.end());

  // The workspace holds what the comparison is about.
  const auto row_of = [&](int64_t p, int64_t l) {
    return std::to_string(p) + "|" + std::to_string(l) + "|";
  };
  EXPECT_TRUE(std::ranges::binary_search(written, row_of(lone, locations[3]) + "0|5"));
  // Keeps the comparison from passing on next to no data. Stock alone can reach 30 moving products
  // times 6 locations, or 180 pairs.
  EXPECT_GT(written.size(), 150u);
  EXPECT_EQ(rewritten, written);
  // Equal rows would not reveal a changed column name. The rewritten statement sets its names
  // through quoted aliases that must match the expressions of the reference query.
  EXPECT_EQ(column_names(conn, balances_statement()), column_names(conn, kWrittenBalancesSql));
}

}  // namespace
}  // namespace orvex::operations
