// The product catalogue: creating, editing and archiving products.
//
// Each command writes one statement in SQLite's autocommit mode, so a
// refused or failed command leaves the catalogue as it was. No product
// command touches the stock ledger: quantities are sums of movements.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <string>

#include "contract/request.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::inventory {

Status create_product(const storage::DbConnection& conn, const contract::CreateProduct& product);

// Rewrites all eight fields. "Product not found." when no product has the
// id.
Status update_product(const storage::DbConnection& conn, const contract::UpdateProduct& product);

// "Product not found." when no product has `id`.
Status set_product_archived(const storage::DbConnection& conn, int64_t id, bool archived);

}  // namespace orvex::inventory
