// The stock ledger: the one routine that writes warehouse postings, and the
// small checks every warehouse operation shares.
//
// Stock is never stored as a figure; it is a sum over the insert-only
// `movements` table, read when needed. Every routine here runs on the
// request's connection inside the BEGIN IMMEDIATE transaction that
// `apply_warehouse_operation` opened, so the balances a posting checks are
// the ones it writes against; none of them begins, commits or rolls back.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

// The largest size of one posting, the largest total of one product over all
// locations, and the largest quantity of any request.
inline constexpr int64_t STOCK_LIMIT = 1'000'000'000;

// The separator inside the reasons the system writes (" · ": a space, U+00B7
// and a space), spelled as UTF-8 bytes so that no compiler's execution
// character set can change what lands in the ledger.
inline constexpr std::string_view kReasonSeparator = " \xC2\xB7 ";

// The statements every posting runs. They read the ledger through the
// covering index on (product_id, location_id, quantity) and the
// reservations through the index on orders(product, location), so a
// posting costs the same however large the ledger and the order book grow.
// A movement without location counts at location 1.
inline constexpr std::string_view kLocationBalanceSql =
    "SELECT (SELECT coalesce(sum(quantity),0) FROM movements WHERE product_id=?1 AND location_id=?2)\n"
    "     + (CASE WHEN ?2=1 THEN (SELECT coalesce(sum(quantity),0) FROM movements WHERE product_id=?1 AND "
    "location_id IS NULL) ELSE 0 END),\n"
    "    (SELECT coalesce(sum(ordered-fulfilled),0) FROM orders WHERE product=?1 AND location=?2 "
    "AND kind='sale' AND cancelled=0)\n"
    "    FROM products,locations WHERE products.id=?1 AND locations.id=?2";
inline constexpr std::string_view kProductTotalSql =
    "SELECT coalesce(sum(quantity),0) FROM movements WHERE product_id=?1";

struct LocationBalance {
  int64_t on_hand = 0;   // sum of the product's movements there
  int64_t reserved = 0;  // outstanding units of open sale order lines there
};

// Trims `text` and requires 1 to 500 bytes; answers a view of the trimmed
// input.
Result<std::string_view> validate_reference(std::string_view text);

// Requires 1 <= quantity <= STOCK_LIMIT.
Status validate_quantity(int64_t quantity);

// The product exists and is not archived.
Status require_active_product(const storage::DbConnection& conn, int64_t product);

// On hand and reserved stock of a product at a location; "Query returned no
// rows" when either of them does not exist.
Result<LocationBalance> location_balance(const storage::DbConnection& conn, int64_t product,
                                         int64_t location);

// Writes one posting after checking that its size is within STOCK_LIMIT, that
// the location still covers its reserved stock afterwards, and that the
// product's total stays within STOCK_LIMIT. `reason` is stored as given.
Status post_movement(const storage::DbConnection& conn, int64_t product, int64_t location,
                     int64_t quantity, std::string_view reason,
                     std::optional<std::string_view> adjustment_code);

// Sums read back from a database are bounded by our own postings only as long
// as nothing else wrote the file (a restored copy, an older import); adding
// to them saturates instead of overflowing, which keeps every comparison
// against the limits correct.
inline int64_t saturating_add(int64_t a, int64_t b) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

inline int64_t saturating_sub(int64_t a, int64_t b) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (b < 0 && a > kMax + b) return kMax;
  if (b > 0 && a < kMin + b) return kMin;
  return a - b;
}

}  // namespace orvex::operations
