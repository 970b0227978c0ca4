// The partner directory: the suppliers and customers that order documents
// link to, and the two lookups that multi-line orders resolve partners with.
//
// Orders never depend on an entry staying: order lines and documents keep the
// partner's name as text, so editing an entry changes no order and deleting
// one only drops the documents' link to it (ON DELETE SET NULL).
//
// The actions run inside the transaction frame of `apply_warehouse_operation`
// and never begin, commit or roll back themselves.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/request.h"
#include "storage/database.h"
#include "util/result.h"

namespace orvex::operations {

Status save_partner(const storage::DbConnection& conn, const contract::SavePartner& op);
Status delete_partner(const storage::DbConnection& conn, const contract::DeletePartner& op);

// The id of the entry of `kind` named `name` (ASCII case ignored); none when
// the directory has no such entry.
Result<std::optional<int64_t>> find_partner_id(const storage::DbConnection& conn,
                                               std::string_view kind, std::string_view name);

// The stored name of entry `id` when it is of `kind`; none when there is no
// such entry, or it is of the other kind.
Result<std::optional<std::string>> partner_name(const storage::DbConnection& conn, int64_t id,
                                                std::string_view kind);

}  // namespace orvex::operations
