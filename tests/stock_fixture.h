// Test fixture for the inventory and operations tests: a freshly migrated
// workspace database in a temporary folder, and direct-SQL helpers for the
// rows that other parts of the system write (sale orders, legacy postings).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db_fixtures.h"
#include "storage/database.h"
#include "temp_dir.h"
#include "util/result.h"

namespace orvex::testing {

// The message of a failed result, or "(success)", so that a test expecting a
// message fails cleanly when the operation went through.
template <class T>
std::string message_of(const Result<T>& result) {
  return result ? std::string("(success)") : result.error();
}

class StockFixture : public ::testing::Test {
 protected:
  StockFixture() {
    auto opened = storage::open_database_at(dir_ / "inventory.sqlite3");
    if (!opened) {
      ADD_FAILURE() << opened.error();
      return;
    }
    conn = std::move(*opened);
  }

  // Runs a statement that must succeed and answers the new row's id.
  template <class... Args>
  int64_t insert(const std::string& sql, const Args&... args) {
    auto done = conn.execute(sql, args...);
    if (!done) ADD_FAILURE() << sql << ": " << done.error();
    return conn.last_insert_rowid();
  }

  int64_t add_product(const std::string& sku, bool archived = false) {
    return insert("INSERT INTO products(name,sku,category,minimum,archived) VALUES(?,?,'',0,?)",
                  "Product " + sku, sku, archived);
  }

  int64_t add_location(const std::string& name) {
    return insert("INSERT INTO locations(name) VALUES(?)", name);
  }

  // A posting written past every check, as an import or an older program
  // version might have left it.
  void add_stock(int64_t product, std::optional<int64_t> location, int64_t quantity) {
    insert("INSERT INTO movements(product_id,location_id,quantity,reason) VALUES(?,?,?,'seed')",
           product, location, quantity);
  }

  int64_t add_order(const std::string& kind, int64_t product, int64_t location, int64_t ordered,
                    int64_t fulfilled = 0, bool cancelled = false) {
    return insert(
        "INSERT INTO orders(kind,reference,partner,product,location,ordered,fulfilled,cancelled) "
        "VALUES(?,?,'Partner',?,?,?,?,?)",
        kind, "ORD-" + std::to_string(++order_serial_), product, location, ordered, fulfilled,
        cancelled);
  }

  int64_t on_hand(int64_t product, int64_t location) {
    auto sum = conn.query_value<int64_t>(
        "SELECT coalesce(sum(quantity),0) FROM movements WHERE product_id=? AND "
        "coalesce(location_id,1)=?",
        product, location);
    if (!sum) ADD_FAILURE() << sum.error();
    return sum.value_or(-1);
  }

  // Every movement as "product|location|quantity|reason|code", oldest first.
  std::vector<std::string> ledger() {
    return rows_of(conn,
                   "SELECT product_id,location_id,quantity,reason,adjustment_code FROM movements "
                   "ORDER BY id");
  }

  std::string everything() { return dump(conn); }

  TempDir dir_;
  storage::DbConnection conn;

 private:
  int order_serial_ = 0;
};

}  // namespace orvex::testing
