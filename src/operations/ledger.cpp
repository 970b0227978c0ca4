/*
 * Validates the inputs of stock operations, reads balances and appends movements. `post_movement`
 * reads the location's balance and then the product's total, and inserts its row only after both
 * checks pass, so a refused posting writes nothing itself. Database errors are handed to the
 * caller unchanged, while broken rules get a message of their own.
 */
#include "operations/ledger.h"

#include "util/text.h"

namespace orvex::operations {

namespace {

constexpr size_t kReferenceLimitBytes = 500;

}  // namespace

// The limit applies after trimming, so surrounding blanks do not count. The answer points into the
// caller's text, which must outlive it.
Result<std::string_view> validate_reference(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty() || trimmed.size() > kReferenceLimitBytes)
    return fail("Enter a reference or name of up to 500 bytes.");
  return trimmed;
}

// The upper bound also lets a delivery negate the quantity without overflow.
Status validate_quantity(int64_t quantity) {
  if (quantity < 1 || quantity > STOCK_LIMIT)
    return fail("Enter a positive whole quantity within the stock limit.");
  return {};
}

Status require_active_product(const storage::DbConnection& conn, int64_t product) {
  auto archived = conn.query_optional<bool>("SELECT archived FROM products WHERE id=?", product);
  if (!archived) return fail(std::move(archived.error()));
  // An empty optional means that no such row exists, which is distinct from a failed query above
  // and from the archived flag below.
  if (!*archived) return fail("Product not found.");
  if (**archived) return fail("Reactivate this product before starting a new stock operation.");
  return {};
}

Result<LocationBalance> location_balance(const storage::DbConnection& conn, int64_t product,
                                         int64_t location) {
  auto stmt = conn.prepare(kLocationBalanceSql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(product, location); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  // The sums fall back to 0, so a product without movements still yields a row; none comes back
  // only when the product or the location is missing.
  if (!*row) return fail(std::string(db::kNoRows));
  auto on_hand = stmt->get<int64_t>(0);
  if (!on_hand) return fail(std::move(on_hand.error()));
  auto reserved = stmt->get<int64_t>(1);
  if (!reserved) return fail(std::move(reserved.error()));
  return LocationBalance{*on_hand, *reserved};
}

Status post_movement(const storage::DbConnection& conn, int64_t product, int64_t location,
                     int64_t quantity, std::string_view reason,
                     std::optional<std::string_view> adjustment_code) {
  // Positive quantities bring stock in and negative ones take it out.
  if (quantity == 0 || quantity < -STOCK_LIMIT || quantity > STOCK_LIMIT)
    return fail("Invalid movement quantity.");

  auto balance = location_balance(conn, product, location);
  if (!balance) return fail(std::move(balance.error()));
  // Applies to stock coming in as well: a location that is already short of
  // its reservations must end the posting covering them.
  if (saturating_add(balance->on_hand, quantity) < balance->reserved)
    return fail("Insufficient available stock at this location.");

  auto total = conn.query_value<int64_t>(kProductTotalSql, product);
  if (!total) return fail(std::move(total.error()));
  // With a total of 999,999,998, a posting of 2 just fits and one of 3 is refused.
  if (saturating_add(*total, quantity) > STOCK_LIMIT) return fail("Product stock limit exceeded.");

  auto inserted = conn.execute(
      "INSERT INTO movements(product_id,location_id,quantity,reason,adjustment_code) "
      "VALUES(?,?,?,?,?)",
      product, location, quantity, reason, adjustment_code);
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

}  // namespace orvex::operations
