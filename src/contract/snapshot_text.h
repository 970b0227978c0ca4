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

#include <memory>
#include <string>

#include "contract/responses.h"

namespace orvex::contract {

// Appends the snapshot's JSON text to `out`. Takes the snapshot over and
// releases each list as soon as it is written, so pass it with std::move.
void write_inventory_snapshot(InventorySnapshot snapshot, std::string& out);

// The same text, written row by row as the rows are read, so that no row
// outlives its reading: each list's text grows in pieces of its own (the
// lists are read in another order than the answer names them), and
// `finish` joins them into the answer. Used by one thread.
class SnapshotTextWriter {
 public:
  SnapshotTextWriter();
  SnapshotTextWriter(const SnapshotTextWriter&) = delete;
  SnapshotTextWriter& operator=(const SnapshotTextWriter&) = delete;
  ~SnapshotTextWriter();

  void add(const ProductRow& row);
  void add(const MovementRow& row);
  void add(const LocationRow& row);
  void add(const BalanceRow& row);
  void add(const OrderRow& row);
  void add(const CountRow& row);
  void add(const PartnerRow& row);
  void add(const DocumentRow& row);
  void add(const FulfillmentRow& row);

  // Appends the whole answer to `out` and releases the pieces.
  void finish(std::string& out);

 private:
  class ListText;
  struct Lists;
  std::unique_ptr<Lists> lists_;
};

}  // namespace orvex::contract
