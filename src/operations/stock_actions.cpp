/*
 * Checks a requested stock change and turns it into ledger rows through `post_movement`; just the
 * new location and the count record are written here directly. Actions on a product require it to
 * be active, then clean the given texts and build the reason that the posting stores. The first
 * failing check returns at once, so the order of the checks decides which message a request with
 * several faults gets. Transfers and counts can write twice and rely on the caller's transaction
 * to undo the first write when the second fails.
 */
#include "operations/stock_actions.h"

#include <array>
#include <string>

#include "operations/ledger.h"
#include "util/text.h"

namespace orvex::operations {

namespace {

// Which way an adjustment with a given reason code may move stock. Zero
// passes every rule and is refused by the posting itself.
enum class Direction { Out, In, Either };

struct ReasonCode {
  std::string_view code;
  Direction direction;
};

// Codes match exactly, case and spacing included, so "damaged" and "Lost/Shrinkage" find nothing.
// The matched text is also stored with the posting.
constexpr std::array<ReasonCode, 6> kReasonCodes{{
    {"Damaged", Direction::Out},
    {"Expired", Direction::Out},
    {"Write-off", Direction::Out},
    {"Lost / Shrinkage", Direction::Out},
    {"Found / Surplus", Direction::In},
    {"Other", Direction::Either},
}};

// The result points into the constant table, so it stays valid; null means an unknown code.
const ReasonCode* find_reason_code(std::string_view code) {
  for (const auto& entry : kReasonCodes)
    if (entry.code == code) return &entry;
  return nullptr;
}

bool allows(Direction direction, int64_t quantity) {
  switch (direction) {
    case Direction::Out:
      return quantity <= 0;
    case Direction::In:
      return quantity >= 0;
    case Direction::Either:
      return true;
  }
  // Without a default label a compiler can warn about an enumerator that has no case; this line
  // refuses a value outside the enumeration.
  return false;
}

}  // namespace

// No lookup for an existing name comes first: a duplicate fails in the insert, and the database's
// message is the answer.
Status add_location(const storage::DbConnection& conn, const contract::Location& op) {
  auto name = validate_reference(op.name);
  if (!name) return fail(std::move(name.error()));
  auto inserted = conn.execute("INSERT INTO locations(name) VALUES(?)", *name);
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

// The sign gives the direction: 5 receives, -3 issues. Quantity, location and available stock are
// left to `post_movement`, so a bad reference is reported ahead of them.
Status move_stock(const storage::DbConnection& conn, const contract::Move& op) {
  if (auto active = require_active_product(conn, op.product); !active) return active;
  auto reference = validate_reference(op.reference);
  if (!reference) return fail(std::move(reference.error()));
  return post_movement(conn, op.product, op.location, op.quantity, *reference, std::nullopt);
}

Status transfer_stock(const storage::DbConnection& conn, const contract::Transfer& op) {
  // This has to come before the negation below: a negative quantity would reverse the transfer,
  // and the smallest int64_t cannot be negated.
  if (auto valid = validate_quantity(op.quantity); !valid) return valid;
  if (auto active = require_active_product(conn, op.product); !active) return active;
  if (op.location == op.destination) return fail("Select two different locations.");
  auto reference = validate_reference(op.reference);
  if (!reference) return fail(std::move(reference.error()));

  const std::string reason = "Transfer" + std::string(kReasonSeparator) + std::string(*reference);
  // The source goes first, so it has to cover its own reservations before
  // anything arrives elsewhere.
  if (auto out = post_movement(conn, op.product, op.location, -op.quantity, reason, std::nullopt);
      !out)
    return out;
  return post_movement(conn, op.product, op.destination, op.quantity, reason, std::nullopt);
}

Status count_stock(const storage::DbConnection& conn, const contract::Count& op) {
  if (auto active = require_active_product(conn, op.product); !active) return active;
  auto balance = location_balance(conn, op.product, op.location);
  if (!balance) return fail(std::move(balance.error()));
  // The client counted against the figure it last saw; applying its count
  // to a different figure would silently undo the stock that moved since.
  if (op.expected != balance->on_hand) return fail("Balance changed. Refresh before recounting.");
  // With 10 on hand and 4 reserved, a count of 3 is refused and 4 is the lowest accepted.
  if (op.quantity < balance->reserved || op.quantity > STOCK_LIMIT)
    return fail("Count must cover reserved units and fit the stock limit.");
  auto reference = validate_reference(op.reference);
  if (!reference) return fail(std::move(reference.error()));

  // A count that agrees with the balance posts nothing but is still recorded below.
  if (op.quantity != op.expected) {
    const std::string reason = "Count" + std::string(kReasonSeparator) + std::string(*reference);
    // Counting 12 against 10 posts 2. Saturation keeps an extreme stored figure from overflowing,
    // and the posting then refuses the clamped result.
    const int64_t difference = saturating_sub(op.quantity, op.expected);
    if (auto posted =
            post_movement(conn, op.product, op.location, difference, reason, std::nullopt);
        !posted)
      return posted;
  }
  // `balance` was read before the posting, so the row keeps the old figure beside the counted one.
  auto recorded = conn.execute(
      "INSERT INTO counts(product,location,expected,counted,reference) VALUES(?,?,?,?,?)",
      op.product, op.location, balance->on_hand, op.quantity, *reference);
  if (!recorded) return fail(std::move(recorded.error()));
  return {};
}

Status adjust_stock(const storage::DbConnection& conn, const contract::Adjust& op) {
  if (auto active = require_active_product(conn, op.product); !active) return active;
  // The code follows the reference rules: "  Damaged " is trimmed before the lookup, and a blank
  // code gets the reference message.
  auto code = validate_reference(op.reason_code);
  if (!code) return fail(std::move(code.error()));
  const ReasonCode* known = find_reason_code(*code);
  if (!known) return fail("Select a valid adjustment reason.");
  if (!allows(known->direction, op.quantity))
    return fail("Quantity direction does not match the adjustment reason.");

  std::string reason;
  // A blank reference is accepted here, and the code takes its place: "Adjust · Damaged", against
  // "Adjust (Damaged) · RMA-4" when there is one.
  if (text::trim(op.reference).empty()) {
    reason = "Adjust" + std::string(kReasonSeparator) + std::string(*code);
  } else {
    auto reference = validate_reference(op.reference);
    if (!reference) return fail(std::move(reference.error()));
    reason = "Adjust (" + std::string(*code) + ")" + std::string(kReasonSeparator) +
             std::string(*reference);
  }
  return post_movement(conn, op.product, op.location, op.quantity, reason, *code);
}

}  // namespace orvex::operations
