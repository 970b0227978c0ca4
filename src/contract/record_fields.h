// The members of every answer record, named as the page reads them.
//
// `for_each_field(record, f)` calls f(name, value) once per member, in
// ascending byte order of the names: the order in which answers are
// written. Both the value-tree writers and the direct text writer walk
// these lists, so the two can never disagree on a member.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>

#include "contract/responses.h"

namespace orvex::contract {

template <class F>
void for_each_field(const ProductRow& r, F&& f) {
  f("archived", r.archived);
  f("barcode", r.barcode);
  f("category", r.category);
  f("cost_price", r.cost_price);
  f("id", r.id);
  f("minimum", r.minimum);
  f("name", r.name);
  f("quantity", r.quantity);
  f("selling_price", r.selling_price);
  f("sku", r.sku);
  f("unit", r.unit);
}

template <class F>
void for_each_field(const MovementRow& r, F&& f) {
  f("adjustment_code", r.adjustment_code);
  f("created_at", r.created_at);
  f("id", r.id);
  f("location", r.location);
  f("name", r.name);
  f("quantity", r.quantity);
  f("reason", r.reason);
  f("sku", r.sku);
}

template <class F>
void for_each_field(const LocationRow& r, F&& f) {
  f("id", r.id);
  f("name", r.name);
}

template <class F>
void for_each_field(const BalanceRow& r, F&& f) {
  f("location", r.location);
  f("on_hand", r.on_hand);
  f("product", r.product);
  f("reserved", r.reserved);
}

template <class F>
void for_each_field(const OrderRow& r, F&& f) {
  f("cancelled", r.cancelled);
  f("document_id", r.document_id);
  f("fulfilled", r.fulfilled);
  f("id", r.id);
  f("kind", r.kind);
  f("location", r.location);
  f("ordered", r.ordered);
  f("partner", r.partner);
  f("product", r.product);
  f("reference", r.reference);
  f("unit_price", r.unit_price);
}

template <class F>
void for_each_field(const CountRow& r, F&& f) {
  f("counted", r.counted);
  f("created_at", r.created_at);
  f("expected", r.expected);
  f("location", r.location);
  f("product", r.product);
  f("reference", r.reference);
}

template <class F>
void for_each_field(const PartnerRow& r, F&& f) {
  f("address", r.address);
  f("created_at", r.created_at);
  f("email", r.email);
  f("id", r.id);
  f("kind", r.kind);
  f("name", r.name);
  f("notes", r.notes);
  f("phone", r.phone);
}

template <class F>
void for_each_field(const DocumentRow& r, F&& f) {
  f("created_at", r.created_at);
  f("id", r.id);
  f("kind", r.kind);
  f("location", r.location);
  f("notes", r.notes);
  f("partner", r.partner);
  f("partner_id", r.partner_id);
  f("reference", r.reference);
}

template <class F>
void for_each_field(const FulfillmentRow& r, F&& f) {
  f("batch", r.batch);
  f("created_at", r.created_at);
  f("order_id", r.order_id);
  f("quantity", r.quantity);
}

template <class F>
void for_each_field(const ImportResult& r, F&& f) {
  f("imported", r.imported);
  f("movements_created", r.movements_created);
  f("skipped", r.skipped);
}

template <class F>
void for_each_field(const User& r, F&& f) {
  f("address", r.address);
  f("business", r.business);
  f("business_type", r.business_type);
  f("country", r.country);
  f("email", r.email);
  f("google_connected", r.google_connected);
  f("id", r.id);
  f("name", r.name);
  f("phone", r.phone);
  f("picture", r.picture);
  f("role", r.role);
}

// The lists of a snapshot's operations section, as f(name, rows), in
// ascending byte order of the names. `Operations` is OperationsSnapshot,
// const to read the lists or not to take them over.
template <class Operations, class F>
  requires std::same_as<std::remove_const_t<Operations>, OperationsSnapshot>
void for_each_list(Operations& ops, F&& f) {
  f("balances", ops.balances);
  f("counts", ops.counts);
  f("documents", ops.documents);
  f("fulfillments", ops.fulfillments);
  f("locations", ops.locations);
  f("orders", ops.orders);
  f("partners", ops.partners);
}

}  // namespace orvex::contract
