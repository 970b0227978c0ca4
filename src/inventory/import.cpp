#include "inventory/import.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "contract/defaults.h"
#include "inventory/products.h"
#include "operations/ledger.h"
#include "util/limits.h"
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
                  unit.empty() ? contract::default_unit() : std::string(unit),
                  row.minimum,
                  row.cost_price,
                  row.selling_price,
                  row.opening_stock};
}

// The statements of one row, prepared once for the whole batch.
struct RowStatements {
  db::Statement sku_exists;
  db::Statement insert_product;
  db::Statement insert_movement;
};

Result<RowStatements> prepare_row_statements(const storage::DbConnection& conn) {
  // The SKU column is NOCASE, so this is one lookup in its unique index.
  auto exists = conn.prepare("SELECT EXISTS(SELECT 1 FROM products WHERE sku=?1)");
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

// SQLite's NOCASE folds the ASCII letters only; so does this.
std::string fold_ascii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Barcodes in use, folded as NOCASE compares them. The barcode index is
// BINARY, so a case-blind lookup per row would scan the whole catalogue;
// one scan up front keeps a batch linear in its size.
Result<std::unordered_set<std::string>> barcodes_in_use(const storage::DbConnection& conn) {
  auto stmt = conn.prepare("SELECT barcode FROM products WHERE barcode<>''");
  if (!stmt) return fail(std::move(stmt.error()));
  std::unordered_set<std::string> in_use;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
    const auto bytes = static_cast<size_t>(sqlite3_column_bytes(stmt->handle(), 0));
    in_use.insert(fold_ascii(std::string_view(text ? text : "", bytes)));
  }
  return in_use;
}

// The SKU, or the non-empty barcode ignoring ASCII case, is already taken.
Result<bool> already_in_catalogue(db::Statement& sku_exists, const std::unordered_set<std::string>& barcodes,
                                  const CleanRow& row) {
  if (!row.barcode.empty() && barcodes.contains(fold_ascii(row.barcode))) return true;
  sku_exists.reset();
  if (auto b = sku_exists.bind_all(row.sku); !b) return fail(std::move(b.error()));
  auto found = sku_exists.step();
  if (!found) return fail(std::move(found.error()));
  if (!*found) return fail(std::string(db::kNoRows));
  return sku_exists.get<bool>(0);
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
  auto barcodes = barcodes_in_use(conn);
  if (!barcodes) return fail(std::move(barcodes.error()));

  contract::ImportResult result;
  for (const auto& raw : rows) {
    const auto row = apply_row_rules(raw);
    if (!row) {
      ++result.skipped;
      continue;
    }
    auto present = already_in_catalogue(statements->sku_exists, *barcodes, *row);
    if (!present) return fail(std::move(present.error()));
    if (*present) {
      ++result.skipped;
      continue;
    }
    auto moved = add_product(conn, *statements, *row, location);
    if (!moved) return fail(std::move(moved.error()));
    if (*moved) ++result.movements_created;
    ++result.imported;
    if (!row->barcode.empty()) barcodes->insert(fold_ascii(row->barcode));
  }
  return result;
}

}  // namespace

Result<contract::ImportResult> import_products(const storage::DbConnection& conn,
                                               const std::vector<contract::ImportProductRow>& rows,
                                               int64_t location) {
  if (rows.empty()) return fail("No product rows provided.");
  if (rows.size() > limits::kImportRowLimit) return fail("Import is limited to 5,000 rows per batch.");
  // The statements of the batch must be finalised before the transaction
  // ends, so they live inside `import_rows`.
  return db::in_transaction(conn, db::TransactionMode::Immediate,
                            [&] { return import_rows(conn, rows, location); });
}

}  // namespace orvex::inventory
