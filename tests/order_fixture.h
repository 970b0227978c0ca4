// Test fixture for the tests that run operations (stock actions, orders,
// fulfilment, partners): the stock fixture plus running operations through
// the warehouse frame and reading order lines back.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stock_fixture.h"
#include "operations/warehouse_operation.h"

namespace orvex::testing {

class OrderFixture : public StockFixture {
 protected:
  Status apply(contract::Operation op) {
    return operations::apply_warehouse_operation(conn, std::move(op));
  }

  // Applies `op`, expects `message`, and checks that nothing at all was
  // written and no transaction was left open.
  void expect_refused(contract::Operation op, std::string_view message) {
    const std::string before = everything();
    auto got = apply(std::move(op));
    ASSERT_FALSE(got) << "expected: " << message;
    EXPECT_EQ(message_of(got), message);
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(everything(), before);
  }

  int64_t add_partner(const std::string& kind, const std::string& name) {
    return insert("INSERT INTO partners(kind,name) VALUES(?,?)", kind, name);
  }

  int64_t order_id(const std::string& reference) {
    auto id = conn.query_value<int64_t>("SELECT id FROM orders WHERE reference=?", reference);
    if (!id) ADD_FAILURE() << reference << ": " << id.error();
    return id.value_or(-1);
  }

  // Outstanding units of the open sale lines of a product at a location.
  int64_t reserved(int64_t product, int64_t location) {
    auto sum = conn.query_value<int64_t>(
        "SELECT coalesce(sum(ordered-fulfilled),0) FROM orders WHERE product=? AND location=? "
        "AND kind='sale' AND cancelled=0",
        product, location);
    if (!sum) ADD_FAILURE() << sum.error();
    return sum.value_or(-1);
  }

  std::vector<std::string> rows(const std::string& sql) { return rows_of(conn, sql); }
};

}  // namespace orvex::testing
