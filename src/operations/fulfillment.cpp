#include "operations/fulfillment.h"

#include <cstddef>
#include <optional>
#include <string>

#include "operations/ledger.h"
#include "operations/snapshot_rows.h"

namespace orvex::operations {

namespace {

// No order document has more lines, and a batch names each line at most
// once, so a longer list can never be recorded.
constexpr size_t kMaxBatchLines = 200;

struct OrderLine {
  std::string kind;
  int64_t product = 0;
  int64_t location = 0;
  std::optional<int64_t> document_id;
};

Result<OrderLine> read_order_line(const storage::DbConnection& conn, int64_t id) {
  auto stmt = conn.prepare("SELECT kind,product,location,document_id FROM orders WHERE id=?");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(id); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(std::string(db::kNoRows));
  OrderLine line;
  auto status = read_columns(*stmt, line.kind, line.product, line.location, line.document_id);
  if (!status) return fail(std::move(status.error()));
  return line;
}

// The first line fixes the batch's order: its document, or, for a line
// without one, that very line.
class SameOrderRule {
 public:
  bool admits(int64_t id, const OrderLine& line) {
    if (!anchored_) {
      anchored_ = true;
      document_id_ = line.document_id;
      first_id_ = id;
      return true;
    }
    if (document_id_) return line.document_id == document_id_;
    return id == first_id_;
  }

 private:
  bool anchored_ = false;
  std::optional<int64_t> document_id_;
  int64_t first_id_ = 0;
};

}  // namespace

Status fulfill_order_lines(const storage::DbConnection& conn,
                           std::vector<contract::FulfillLine> lines) {
  if (lines.empty()) return fail("Enter a quantity for at least one order line.");
  if (lines.size() > kMaxBatchLines)
    return fail("A receipt or delivery can cover at most 200 order lines.");

  auto batch_row = conn.execute("INSERT INTO fulfillment_batches DEFAULT VALUES");
  if (!batch_row) return fail(std::move(batch_row.error()));
  const int64_t batch = conn.last_insert_rowid();

  SameOrderRule rule;
  for (const contract::FulfillLine& request : lines) {
    if (auto valid = validate_quantity(request.quantity); !valid) return valid;
    auto line = read_order_line(conn, request.id);
    if (!line) return fail(std::move(line.error()));
    if (!rule.admits(request.id, *line))
      return fail("Receipt or delivery lines must belong to the same order.");

    // One statement tests that the line is open, that its `fulfilled` count
    // is still the one the client saw, and that the units are outstanding.
    auto raised = conn.execute(
        "UPDATE orders SET fulfilled=fulfilled+?1 WHERE id=?2 AND cancelled=0 AND "
        "fulfilled=?3 AND ordered-fulfilled>=?1",
        request.quantity, request.id, request.expected);
    if (!raised) return fail(std::move(raised.error()));
    if (*raised != 1) return fail("Order changed or quantity exceeds the outstanding units.");

    // A sale's units were released from the reservation just above, so the
    // delivery only has to leave the location covering its other sale lines.
    const bool delivery = line->kind == "sale";
    const std::string reason = (delivery ? "DN-" : "GRN-") + std::to_string(batch);
    const int64_t quantity = delivery ? -request.quantity : request.quantity;
    if (auto posted =
            post_movement(conn, line->product, line->location, quantity, reason, std::nullopt);
        !posted)
      return posted;

    auto recorded =
        conn.execute("INSERT INTO fulfillment_lines(batch,order_id,quantity) VALUES(?,?,?)", batch,
                     request.id, request.quantity);
    if (!recorded) return fail(std::move(recorded.error()));
  }
  return {};
}

Status fulfill_order(const storage::DbConnection& conn, contract::FulfillOrder op) {
  return fulfill_order_lines(conn, std::move(op.lines));
}

Status fulfill_line(const storage::DbConnection& conn, const contract::Fulfill& op) {
  return fulfill_order_lines(conn, {contract::FulfillLine{op.id, op.quantity, op.expected}});
}

}  // namespace orvex::operations
