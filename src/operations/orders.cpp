#include "operations/orders.h"

#include <cstddef>
#include <optional>
#include <string>

#include "operations/ledger.h"
#include "operations/partners.h"
#include "util/text.h"

namespace orvex::operations {

namespace {

constexpr std::string_view kReferenceTaken = "Order reference already exists.";
constexpr size_t kMaxDocumentLines = 200;
constexpr size_t kNotesLimitBytes = 500;

// A reference is unique across order lines and documents together. Each
// table's unique constraint guards its own rows; these checks guard the
// other table.
Status require_reference_not_in(Result<bool> (*exists)(const storage::DbConnection&, std::string_view),
                                const storage::DbConnection& conn, std::string_view reference) {
  auto taken = exists(conn, reference);
  if (!taken) return fail(std::move(taken.error()));
  if (*taken) return fail(std::string(kReferenceTaken));
  return {};
}

Result<int64_t> available_stock(const storage::DbConnection& conn, int64_t product,
                                int64_t location) {
  auto balance = location_balance(conn, product, location);
  if (!balance) return fail(std::move(balance.error()));
  return saturating_sub(balance->on_hand, balance->reserved);
}

struct PartnerLink {
  std::string name;
  std::optional<int64_t> id;
};

// A named entry must still exist with the kind that goes with the order; a
// typed name links the entry it matches, or stands alone as text.
Result<PartnerLink> resolve_partner(const storage::DbConnection& conn,
                                    const contract::MultiOrder& op, std::string_view partner_kind) {
  std::optional<int64_t> id = op.partner_id;
  std::string typed;
  if (!id) {
    auto name = validate_reference(op.partner);
    if (!name) return fail(std::move(name.error()));
    typed = std::string(*name);
    auto found = find_partner_id(conn, partner_kind, typed);
    if (!found) return fail(std::move(found.error()));
    if (!*found) return PartnerLink{std::move(typed), std::nullopt};
    id = **found;
  }
  auto stored = partner_name(conn, *id, partner_kind);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return fail("The selected supplier or customer is no longer available.");
  return PartnerLink{std::move(**stored), id};
}

}  // namespace

Result<bool> document_reference_exists(const storage::DbConnection& conn,
                                       std::string_view reference) {
  return conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM documents WHERE reference=?)",
                                reference);
}

Result<bool> order_reference_exists(const storage::DbConnection& conn, std::string_view reference) {
  return conn.query_value<bool>("SELECT EXISTS(SELECT 1 FROM orders WHERE reference=?)", reference);
}

Status place_order(const storage::DbConnection& conn, const contract::Order& op) {
  if (auto active = require_active_product(conn, op.product); !active) return active;
  if (auto valid = validate_quantity(op.quantity); !valid) return valid;
  auto available = available_stock(conn, op.product, op.location);
  if (!available) return fail(std::move(available.error()));
  // Only an exact "sale" reserves; any other kind is left to the table's
  // CHECK constraint.
  if (op.kind == "sale" && op.quantity > *available)
    return fail("Insufficient stock to reserve this order.");
  auto reference = validate_reference(op.reference);
  if (!reference) return fail(std::move(reference.error()));
  if (auto unused = require_reference_not_in(document_reference_exists, conn, *reference); !unused)
    return unused;
  auto partner = validate_reference(op.partner);
  if (!partner) return fail(std::move(partner.error()));

  auto inserted = conn.execute(
      "INSERT INTO orders(kind,reference,partner,product,location,ordered) VALUES(?,?,?,?,?,?)",
      op.kind, *reference, *partner, op.product, op.location, op.quantity);
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

Status place_order_document(const storage::DbConnection& conn, const contract::MultiOrder& op) {
  if (op.kind != "purchase" && op.kind != "sale")
    return fail("Order kind must be purchase or sale.");
  if (op.lines.empty() || op.lines.size() > kMaxDocumentLines)
    return fail("Add between 1 and 200 order lines.");
  auto reference = validate_reference(op.reference);
  if (!reference) return fail(std::move(reference.error()));
  if (auto unused = require_reference_not_in(order_reference_exists, conn, *reference); !unused)
    return unused;

  const bool sale = op.kind == "sale";
  auto partner = resolve_partner(conn, op, sale ? "customer" : "supplier");
  if (!partner) return fail(std::move(partner.error()));
  if (op.notes.size() > kNotesLimitBytes) return fail("Notes cannot exceed 500 characters.");

  auto document = conn.execute(
      "INSERT INTO documents(kind,reference,partner,location,notes,partner_id) "
      "VALUES(?1,?2,?3,?4,?5,?6)",
      op.kind, *reference, partner->name, op.location, text::trim(op.notes), partner->id);
  if (!document) return fail(std::move(document.error()));
  const int64_t document_id = conn.last_insert_rowid();

  const bool single_line = op.lines.size() == 1;
  for (size_t i = 0; i < op.lines.size(); ++i) {
    const contract::MultiOrderLine& line = op.lines[i];
    const std::string number = std::to_string(i + 1);
    if (auto valid = validate_quantity(line.quantity); !valid) return valid;
    if (auto active = require_active_product(conn, line.product); !active) return active;
    // Lines written before this one already reserve, so two lines of one
    // product are tested together.
    auto available = available_stock(conn, line.product, op.location);
    if (!available) return fail(std::move(available.error()));
    if (sale && line.quantity > *available)
      return fail("Insufficient available stock for line " + number + " at this location.");

    std::string line_reference(*reference);
    if (!single_line) {
      line_reference += "-L" + number;
      // A generated line reference may equal another document's reference,
      // which the orders table's own constraint cannot see.
      if (auto unused = require_reference_not_in(document_reference_exists, conn, line_reference); !unused)
        return unused;
    }
    // The price is copied now; later price changes leave the line as agreed.
    auto inserted = conn.execute(
        "INSERT INTO orders(kind,reference,partner,product,location,ordered,document_id,"
        "unit_price)\n"
        "    SELECT ?1,?2,?3,id,?5,?6,?7,CASE WHEN ?1='purchase' THEN cost_price ELSE "
        "selling_price END FROM products WHERE id=?4",
        op.kind, line_reference, partner->name, line.product, op.location, line.quantity,
        document_id);
    if (!inserted) return fail(std::move(inserted.error()));
  }
  return {};
}

Status cancel_order_line(const storage::DbConnection& conn, const contract::Cancel& op) {
  // Nothing is posted: units already received or delivered stay, and only
  // the outstanding balance stops counting (as reserved, for a sale).
  auto changed = conn.execute(
      "UPDATE orders SET cancelled=1 WHERE id=? AND cancelled=0 AND fulfilled<ordered", op.id);
  if (!changed) return fail(std::move(changed.error()));
  if (*changed != 1) return fail("Order is already closed.");
  return {};
}

}  // namespace orvex::operations
