/*
 * Finds the handler for the type held in an operation variant and runs it inside one immediate
 * transaction. The handler's status goes back through `db::in_transaction`, so returning an error
 * is all a handler does to have its writes undone.
 */
#include "operations/warehouse_operation.h"

#include <variant>

#include "operations/fulfillment.h"
#include "operations/orders.h"
#include "operations/partners.h"
#include "operations/stock_actions.h"

namespace orvex::operations {

namespace {

// Inherits from each lambda and brings their call operators into one overload set, so `std::visit`
// selects a handler by argument type. Building it from braces without a deduction guide needs
// C++20.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// A new operation variant without a handler here does not compile.
Status dispatch(const storage::DbConnection& conn, const contract::Operation& operation) {
  return std::visit(Overloaded{
                        [&](const contract::Location& op) { return add_location(conn, op); },
                        [&](const contract::Move& op) { return move_stock(conn, op); },
                        [&](const contract::Transfer& op) { return transfer_stock(conn, op); },
                        [&](const contract::Count& op) { return count_stock(conn, op); },
                        [&](const contract::Adjust& op) { return adjust_stock(conn, op); },
                        [&](const contract::Order& op) { return place_order(conn, op); },
                        [&](const contract::MultiOrder& op) {
                          return place_order_document(conn, op);
                        },
                        [&](const contract::Cancel& op) { return cancel_order_line(conn, op); },
                        [&](const contract::Fulfill& op) { return fulfill_line(conn, op); },
                        [&](const contract::FulfillOrder& op) { return fulfill_order(conn, op); },
                        [&](const contract::SavePartner& op) { return save_partner(conn, op); },
                        [&](const contract::DeletePartner& op) { return delete_partner(conn, op); },
                    },
                    operation);
}

}  // namespace

// The lambda refers to `operation`, which is this function's own copy and lives until the
// transaction call returns.
Status apply_warehouse_operation(const storage::DbConnection& conn, contract::Operation operation) {
  return db::in_transaction(conn, db::TransactionMode::Immediate,
                            [&] { return dispatch(conn, operation); });
}

}  // namespace orvex::operations
