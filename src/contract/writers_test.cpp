/*
 * Pins the JSON produced by the response writers and the console answer line. Most tests compare a
 * record's whole compact text, which holds member names, their order, number formats and nulls at
 * once; others look up single members of the json value before it becomes text. Later tests feed
 * in non-finite reals and ill-formed UTF-8, then check that the envelope stays one parseable line
 * for both results and errors.
 */
#include "contract/writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/text.h"

namespace orvex::contract {
namespace {

using nlohmann::json;

// Uses the strict dump(), not compact_text: it throws on ill-formed UTF-8, so a text that a writer
// failed to repair is not hidden by the replacing handler.
std::string compact(const json& value) { return value.dump(); }

TEST(ResponseWriters, ProductRowInAscendingKeyOrder) {
  // Values are given in the order the members are declared, while the expected text is in name
  // order. The integer 20 lands in a real member and so comes out as 20.0.
  const ProductRow row{7, "Tea", "T-1", "", 5, -3, "", "pcs", 12.5, 20, true};
  EXPECT_EQ(compact(product_row_to_json(row)),
            R"({"archived":true,"barcode":"","category":"","cost_price":12.5,"id":7,"minimum":5,)"
            R"("name":"Tea","quantity":-3,"selling_price":20.0,"sku":"T-1","unit":"pcs"})");
  // A default row still has the member, as false.
  EXPECT_EQ(product_row_to_json(ProductRow{}).at("archived"), json(false));
}

TEST(ResponseWriters, NoneBecomesNullAndStaysPresent) {
  // The two empty optionals at the end are document_id and unit_price; both must appear as null
  // instead of being left out.
  const OrderRow order{1, "sale", "R-1", "Acme", 2, 1, 5, 0, false, std::nullopt, std::nullopt};
  EXPECT_EQ(compact(order_row_to_json(order)),
            R"({"cancelled":false,"document_id":null,"fulfilled":0,"id":1,"kind":"sale",)"
            R"("location":1,"ordered":5,"partner":"Acme","product":2,"reference":"R-1","unit_price":null})");
  // The same order with its optionals filled and the flag turned, to cover the other branch of
  // each.
  OrderRow priced = order;
  priced.cancelled = true;
  priced.document_id = 4;
  priced.unit_price = 2.25;
  const json written = order_row_to_json(priced);
  EXPECT_EQ(written.at("cancelled"), json(true));
  EXPECT_EQ(written.at("document_id"), json(4));
  EXPECT_EQ(written.at("unit_price"), json(2.25));

  const MovementRow movement{3, "Tea", "T-1", -5, "Sale", "2024-01-02T03:04:05.678Z", "Main warehouse",
                             std::nullopt};
  EXPECT_EQ(compact(movement_row_to_json(movement)),
            R"({"adjustment_code":null,"created_at":"2024-01-02T03:04:05.678Z","id":3,)"
            R"("location":"Main warehouse","name":"Tea","quantity":-5,"reason":"Sale","sku":"T-1"})");
  const DocumentRow document{2, "purchase", "PO-1", "Supplier", 1, "", "2024-01-02 03:04:05", std::nullopt};
  EXPECT_EQ(compact(document_row_to_json(document)),
            R"({"created_at":"2024-01-02 03:04:05","id":2,"kind":"purchase","location":1,"notes":"",)"
            R"("partner":"Supplier","partner_id":null,"reference":"PO-1"})");
}

TEST(ResponseWriters, OtherRows) {
  EXPECT_EQ(compact(location_row_to_json({1, "Main warehouse"})), R"({"id":1,"name":"Main warehouse"})");
  // The numbers differ within a row so that swapped members show: 2, 1, 10, 3 are product,
  // location, on_hand and reserved, though location is written first.
  EXPECT_EQ(compact(balance_row_to_json({2, 1, 10, 3})), R"({"location":1,"on_hand":10,"product":2,"reserved":3})");
  // Here 10 is the expected amount and 8 the counted one; in name order counted comes first.
  EXPECT_EQ(compact(count_row_to_json({2, 1, 10, 8, "C-1", "2024-01-02 03:04:05"})),
            R"({"counted":8,"created_at":"2024-01-02 03:04:05","expected":10,"location":1,"product":2,"reference":"C-1"})");
  EXPECT_EQ(compact(partner_row_to_json({4, "customer", "Acme", "1", "a@b.c", "Road", "", "2024-01-02 03:04:05"})),
            R"({"address":"Road","created_at":"2024-01-02 03:04:05","email":"a@b.c","id":4,)"
            R"("kind":"customer","name":"Acme","notes":"","phone":"1"})");
  EXPECT_EQ(compact(fulfillment_row_to_json({9, 1, 2, "2024-01-02T03:04:05.678Z"})),
            R"({"batch":9,"created_at":"2024-01-02T03:04:05.678Z","order_id":1,"quantity":2})");
  // By position: 3 imported, 2 skipped, 1 movement created.
  EXPECT_EQ(compact(import_result_to_json({3, 2, 1})), R"({"imported":3,"movements_created":1,"skipped":2})");
}

TEST(ResponseWriters, EmptySnapshotHasEmptyLists) {
  EXPECT_EQ(compact(inventory_snapshot_to_json(InventorySnapshot{})),
            R"({"movements":[],"operations":{"balances":[],"counts":[],"documents":[],"fulfillments":[],)"
            R"("locations":[],"orders":[],"partners":[]},"products":[]})");
  // One filled list among seven: the other six must still be present as [].
  OperationsSnapshot ops;
  ops.locations.push_back({1, "Main warehouse"});
  EXPECT_EQ(compact(operations_snapshot_to_json(ops)),
            R"({"balances":[],"counts":[],"documents":[],"fulfillments":[],)"
            R"("locations":[{"id":1,"name":"Main warehouse"}],"orders":[],"partners":[]})");
}

TEST(ResponseWriters, SnapshotKeepsListOrder) {
  InventorySnapshot snapshot;
  // The ids run downwards, so a writer that sorted rows would fail. Only member names are sorted;
  // arrays keep the order of the rows.
  snapshot.products = {ProductRow{2, "B"}, ProductRow{1, "A"}};
  snapshot.movements = {MovementRow{5}, MovementRow{4}};
  snapshot.operations.locations = {{1, "Main warehouse"}, {3, "Shelf"}};
  // The writer takes the lists over, so the checks below read only the returned value.
  const json written = inventory_snapshot_to_json(std::move(snapshot));
  EXPECT_EQ(written.at("products").at(0).at("id"), json(2));
  EXPECT_EQ(written.at("products").at(1).at("id"), json(1));
  EXPECT_EQ(written.at("movements").at(1).at("id"), json(4));
  EXPECT_EQ(written.at("operations").at("locations").size(), 2u);
}

TEST(ResponseWriters, User) {
  User user{1, "Ann", "ann@example.com", "owner", std::nullopt, false, "", "", "LK", "retail", ""};
  EXPECT_EQ(compact(user_to_json(user)),
            R"({"address":"","business":"","business_type":"retail","country":"LK",)"
            R"("email":"ann@example.com","google_connected":false,"id":1,"name":"Ann","phone":"",)"
            R"("picture":null,"role":"owner"})");
  // Fills the optional and turns the flag on the same user, the opposite of the text checked
  // above.
  user.picture = "https://example.com/p.png";
  user.google_connected = true;
  EXPECT_EQ(user_to_json(user).at("picture"), json("https://example.com/p.png"));
  EXPECT_EQ(user_to_json(user).at("google_connected"), json(true));
}

TEST(ResponseWriters, RealsThatAreNotFiniteBecomeNull) {
  ProductRow row;
  row.cost_price = std::numeric_limits<double>::quiet_NaN();
  row.selling_price = -std::numeric_limits<double>::infinity();
  // The checks are made on the value, not its text: dump() itself prints non-finite reals as null,
  // so comparing text could not tell whether the writer had converted them.
  const json written = product_row_to_json(row);
  EXPECT_TRUE(written.at("cost_price").is_null());
  EXPECT_TRUE(written.at("selling_price").is_null());
  OrderRow order;
  // An optional real takes another overload first, so it is checked separately: it holds a value,
  // yet must still become null.
  order.unit_price = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(order_row_to_json(order).at("unit_price").is_null());
  // A whole price stays a JSON number of the same value.
  EXPECT_EQ(product_row_to_json(ProductRow{.cost_price = 12}).at("cost_price").get<double>(), 12.0);
}

TEST(ResponseWriters, IllFormedUtf8IsReplaced) {
  ProductRow row;
  row.name = "Caf\xC3";  // cut inside a character
  // Two bytes that can occur nowhere in UTF-8, followed by text. The hex escape ends at FE because
  // "o" is not a hex digit.
  row.sku = "\xFF\xFEok";
  MovementRow movement;
  movement.adjustment_code = std::string("\xED\xA0\x80");  // a surrogate
  const json product = product_row_to_json(row);
  // A single lone lead byte gives exactly one U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(product.at("name"), json("Caf\xEF\xBF\xBD"));
  // Only validity is checked here, so the number of replacement characters for these sequences is
  // left open.
  EXPECT_TRUE(text::is_valid_utf8(product.at("sku").get<std::string>()));
  EXPECT_TRUE(text::is_valid_utf8(movement_row_to_json(movement).at("adjustment_code").get<std::string>()));
  // Every writer's value can be written as text.
  EXPECT_NO_THROW((void)product.dump());
}

TEST(ResponseWriters, ConsoleEnvelopeLine) {
  // A null value is still a success and goes under "data", not "error".
  EXPECT_EQ(console_envelope_line(RequestResult(json(nullptr))), "{\"data\":null}\n");
  EXPECT_EQ(console_envelope_line(RequestResult(json::array())), "{\"data\":[]}\n");
  // "token" is given first but "a" is written first, since the object sorts its names.
  EXPECT_EQ(console_envelope_line(RequestResult(json{{"token", "t"}, {"a", 1}})),
            "{\"data\":{\"a\":1,\"token\":\"t\"}}\n");
  EXPECT_EQ(console_envelope_line(fail("AUTH_REQUIRED")), "{\"error\":\"AUTH_REQUIRED\"}\n");
  // The accented letter stays as UTF-8 bytes, while the quotes and the newline are escaped; the
  // raw newline at the end is the envelope's own.
  EXPECT_EQ(console_envelope_line(fail("Caf\xC3\xA9 \"x\"\n")), "{\"error\":\"Caf\xC3\xA9 \\\"x\\\"\\n\"}\n");
  EXPECT_EQ(console_envelope_line(fail("a\x01")), "{\"error\":\"a\\u0001\"}\n");
}

TEST(ResponseWriters, ConsoleEnvelopeIsAlwaysValidJson) {
  // Ill-formed UTF-8 anywhere (a SQLite message, a raw value) is replaced.
  for (const std::string& bad : {std::string("\xC3"), std::string("x\xFFy"), std::string("\xED\xA0\x80"),
                                std::string("\xF4\x90\x80\x80"), std::string("\xC0\xAF")}) {
    const std::string error_line = console_envelope_line(fail(bad));
    // The bad text serves both as a value and as a member name, since names pass through the dump
    // too and need the same replacement.
    const std::string data_line = console_envelope_line(RequestResult(json{{"k", bad}, {bad, 1}}));
    for (const std::string& line : {error_line, data_line}) {
      // ASSERT ends the test at once, because the checks below take the last character to be the
      // newline.
      ASSERT_EQ(line.back(), '\n');
      EXPECT_TRUE(text::is_valid_utf8(line));
      // The newline is cut off so that the JSON text alone is parsed; accept reports failure by
      // its result instead of throwing.
      EXPECT_TRUE(json::accept(line.substr(0, line.size() - 1))) << line;
      // The first newline found must be the last character, so one answer is exactly one line.
      EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
    // Valid output alone could also come from dropping the bad bytes; this shows that they were
    // replaced.
    EXPECT_NE(error_line.find("\xEF\xBF\xBD"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvex::contract
