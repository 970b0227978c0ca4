#include "inventory/import.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "inventory/products.h"
#include "operations/ledger.h"
#include "util/text.h"

namespace orvex::inventory {

namespace {

// A row as it will be stored: texts trimmed, the unit defaulted.
struct CleanRow {
  std::string_view name, sku, category, barcode;
  std::string unit;
  int64_t minimum;
  double cost_price, selling_price;
  int64_t opening_stock;
};

// Unlike the product form, the import counts its limits after trimming:
// catalogue files often pad their cells, and a padded but otherwise valid
// row should not be lost.
bool within(std::string_view trimmed, size_t min_bytes, size_t max_bytes) {
  return trimmed.size() >= min_bytes && trimmed.size() <= max_bytes;
}

bool valid_price(double price) { return std::isfinite(price) && price >= 0; }

bool within_stock_limit(int64_t value) { return value >= 0 && value <= operations::STOCK_LIMIT; }

std::optional<CleanRow> apply_row_rules(const contract::ImportProductRow& row) {
  const auto name = text::trim(row.name);
  const auto sku = text::trim(row.sku);
  const auto category = text::trim(row.category);
  const auto unit = text::trim(row.unit);
  const auto barcode = text::trim(row.barcode);
  if (!within(name, 1, 200) || !within(sku, 1, 80) || !within(category, 0, 100) ||
      !within(unit, 0, 30) || !within(barcode, 0, 80))
    return std::nullopt;
  if (!within_stock_limit(row.minimum) || !within_stock_limit(row.opening_stock)) return std::nullopt;
  if (!valid_price(row.cost_price) || !valid_price(row.selling_price)) return std::nullopt;
  return CleanRow{name,
                  sku,
                  category,
                  barcode,
                  unit.empty() ? default_unit() : std::string(unit),
                  row.minimum,
                  row.cost_price,
                  row.selling_price,
                  row.opening_stock};
}

// The three statements of one row, prepared once for the whole batch.
struct RowStatements {
  db::Statement exists;
  db::Statement insert_product;
  db::Statement insert_movement;
};

Result<RowStatements> prepare_row_statements(const storage::DbConnection& conn) {
  auto exists = conn.prepare(
      "SELECT EXISTS(SELECT 1 FROM products WHERE sku=?1 OR (?2<>'' AND barcode=?2 COLLATE NOCASE))");
  if (!exists) return fail(std::move(exists.error()));
  auto insert_product = conn.prepare(
      "INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!insert_product) return fail(std::move(insert_product.error()));
  auto insert_movement =
      conn.prepare("INSERT INTO movements(product_id,location_id,quantity,reason) VALUES(?1,?2,?3,?4)");
  if (!insert_movement) return fail(std::move(insert_movement.error()));
  return RowStatements{std::move(*exists), std::move(*insert_product), std::move(*insert_movement)};
}

Result<bool> already_in_catalogue(db::Statement& exists, const CleanRow& row) {
  exists.reset();
  if (auto b = exists.bind_all(row.sku, row.barcode); !b) return fail(std::move(b.error()));
  auto found = exists.step();
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(std::string(db::kNoRows));
  return exists.get<bool>(0);
}

Status run(db::Statement& stmt) {
  auto r = stmt.run();
  stmt.reset();
  return r;
}

// Adds one row that passed the rules and the catalogue test; answers whether
// an opening-stock movement was written.
Result<bool> add_product(const storage::DbConnection& conn, RowStatements& statements, const CleanRow& row,
                         int64_t location) {
  auto& product = statements.insert_product;
  product.reset();
  if (auto b = product.bind_all(row.name, row.sku, row.category, row.minimum, row.barcode, row.unit,
                                row.cost_price, row.selling_price);
      !b)
    return fail(std::move(b.error()));
  if (auto r = run(product); !r) return fail(std::move(r.error()));
  if (row.opening_stock <= 0) return false;

  auto& movement = statements.insert_movement;
  movement.reset();
  if (auto b = movement.bind_all(conn.last_insert_rowid(), location, row.opening_stock, kOpeningStockReason);
      !b)
    return fail(std::move(b.error()));
  if (auto r = run(movement); !r) return fail(std::move(r.error()));
  return true;
}

Result<contract::ImportResult> import_rows(const storage::DbConnection& conn,
                                           const std::vector<contract::ImportProductRow>& rows,
                                           int64_t location) {
  // Any failure of the lookup is reported as a missing location: the person
  // can only act on the choice of location.
  auto found = conn.query_value<int64_t>("SELECT 1 FROM locations WHERE id=?", location);
  if (!found) return fail("Selected opening stock location does not exist.");

  auto statements = prepare_row_statements(conn);
  if (!statements) return fail(std::move(statements.error()));

  contract::ImportResult result;
  for (const auto& raw : rows) {
    const auto row = apply_row_rules(raw);
    if (!row) {
      ++result.skipped;
      continue;
    }
    auto present = already_in_catalogue(statements->exists, *row);
    if (!present) return fail(std::move(present.error()));
    if (*present) {
      ++result.skipped;
      continue;
    }
    auto moved = add_product(conn, *statements, *row, location);
    if (!moved) return fail(std::move(moved.error()));
    if (*moved) ++result.movements_created;
    ++result.imported;
  }
  return result;
}

}  // namespace

Result<contract::ImportResult> import_products(const storage::DbConnection& conn,
                                               const std::vector<contract::ImportProductRow>& rows,
                                               int64_t location) {
  if (rows.empty()) return fail("No product rows provided.");
  if (rows.size() > kImportRowLimit) return fail("Import is limited to 5,000 rows per batch.");
  // The statements of the batch must be finalised before the transaction
  // ends, so they live inside `import_rows`.
  return db::in_transaction(conn, db::TransactionMode::Immediate,
                            [&] { return import_rows(conn, rows, location); });
}

}  // namespace orvex::inventory
