// The snapshot answer written straight to JSON text.
//
// `inventory_snapshot_to_json` builds a value tree of every row before a
// single byte is written; for a large workspace that tree costs several
// times the answer's size and most of the request's time. This writer
// appends the very text that the tree's compact dump gives (members in
// ascending byte order of their names, strings escaped and numbers
// formatted as the JSON library does, non-finite reals as null, ill-formed
// UTF-8 replaced by U+FFFD), without the tree. The writers' tests hold the
// two paths to the same bytes.
//
// Pure functions; thread-safe.
#pragma once

#include <string>

#include "contract/responses.h"

namespace orvex::contract {

// Appends the snapshot's JSON text to `out`. Takes the snapshot over and
// releases each list as soon as it is written, so pass it with std::move.
void write_inventory_snapshot(InventorySnapshot snapshot, std::string& out);

}  // namespace orvex::contract
