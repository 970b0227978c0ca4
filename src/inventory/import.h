// Product import: a batch of new catalogue rows read from a CSV file, each
// with its opening stock booked at one chosen location.
//
// The import only ever creates products. A row that breaks a row rule, or
// whose SKU or barcode is already in the catalogue (earlier rows of the same
// batch included), is counted as skipped and changes nothing. Only a database
// failure stops the import, and then the whole batch is rolled back: the
// batch runs in one BEGIN IMMEDIATE transaction.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "contract/request.h"
#include "contract/responses.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::inventory {

// The reason written on every opening-stock movement (" · " is U+00B7
// between two spaces).
inline constexpr std::string_view kOpeningStockReason = "CSV import \u00B7 Opening stock";

Result<contract::ImportResult> import_products(const storage::DbConnection& conn,
                                               const std::vector<contract::ImportProductRow>& rows,
                                               int64_t location);

}  // namespace orvex::inventory
