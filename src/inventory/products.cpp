#include "inventory/products.h"

#include <cmath>
#include <optional>

#include "operations/ledger.h"
#include "util/text.h"

namespace orvex::inventory {

namespace {

constexpr std::string_view kInvalidFields =
    "Enter a valid name, unique SKU, unit, non-negative prices, and minimum quantity.";

// The eight editable fields, shared by create and update.
struct ProductFields {
  std::string_view name, sku, category;
  int64_t minimum;
  std::string_view barcode, unit;
  double cost_price, selling_price;
};

// The texts as they are stored.
struct CleanFields {
  std::string_view name, sku, category, barcode, unit;
};

// Limits apply to the text as it arrived, white space included; emptiness is
// judged on what would be stored.
bool fits(std::string_view received, size_t limit_bytes) { return received.size() <= limit_bytes; }

bool valid_price(double price) { return std::isfinite(price) && price >= 0; }

std::optional<CleanFields> apply_field_rules(const ProductFields& f) {
  if (!fits(f.name, 200) || !fits(f.sku, 80) || !fits(f.category, 100) || !fits(f.barcode, 80) ||
      !fits(f.unit, 30))
    return std::nullopt;
  CleanFields clean{text::trim(f.name), text::trim(f.sku), text::trim(f.category),
                    text::trim(f.barcode), text::trim(f.unit)};
  if (clean.name.empty() || clean.sku.empty() || clean.unit.empty()) return std::nullopt;
  if (f.minimum < 0 || f.minimum > operations::STOCK_LIMIT) return std::nullopt;
  if (!valid_price(f.cost_price) || !valid_price(f.selling_price)) return std::nullopt;
  return clean;
}

// One statement in a transaction of its own: the transaction opens with the
// connection's check (the request's session still stands) before it writes.
template <class Write>
Result<int64_t> write_one(const storage::DbConnection& conn, Write&& write) {
  return db::in_transaction(conn, db::TransactionMode::Immediate, std::forward<Write>(write));
}

// Checks the eight fields of a create or an update and runs `sql` with the
// stored values as ?1 to ?8, followed by `extra`; answers the changed rows.
template <class Product, class... Extra>
Result<int64_t> write_product(const storage::DbConnection& conn, const Product& product,
                              std::string_view sql, const Extra&... extra) {
  const ProductFields fields{product.name,       product.sku,          product.category,
                             product.minimum,    product.barcode,      product.unit,
                             product.cost_price, product.selling_price};
  const auto clean = apply_field_rules(fields);
  if (!clean) return fail(std::string(kInvalidFields));
  return write_one(conn, [&] {
    return conn.execute(sql, clean->name, clean->sku, clean->category, fields.minimum, clean->barcode, clean->unit,
                        fields.cost_price, fields.selling_price, extra...);
  });
}

}  // namespace

Status create_product(const storage::DbConnection& conn, const contract::CreateProduct& product) {
  auto inserted = write_product(
      conn, product,
      "INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

Status update_product(const storage::DbConnection& conn, const contract::UpdateProduct& product) {
  auto changed = write_product(
      conn, product,
      "UPDATE products SET name=?1, sku=?2, category=?3, minimum=?4, barcode=?5, unit=?6, "
      "cost_price=?7, selling_price=?8 WHERE id=?9",
      product.id);
  if (!changed) return fail(std::move(changed.error()));
  if (*changed != 1) return fail("Product not found.");
  return {};
}

Status set_product_archived(const storage::DbConnection& conn, int64_t id, bool archived) {
  auto changed =
      write_one(conn, [&] { return conn.execute("UPDATE products SET archived=?1 WHERE id=?2", archived, id); });
  if (!changed) return fail(std::move(changed.error()));
  if (*changed != 1) return fail("Product not found.");
  return {};
}

}  // namespace orvex::inventory
