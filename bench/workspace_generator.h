// Builds a large, realistic workspace with direct SQL, for benchmarks.
#pragma once

#include <cstdint>

#include "storage/sqlite.h"
#include "util/result.h"

namespace orvex::bench {

struct WorkspaceSize {
  int64_t products = 10'000;
  int64_t locations = 20;  // location 1 included
  int64_t movements = 200'000;
  int64_t order_lines = 20'000;
  int64_t counts = 2'000;
  int64_t partners = 200;
};

// Fills a freshly migrated database. Deterministic for a given size.
Status generate_workspace(const db::Connection& conn, const WorkspaceSize& size = {});

}  // namespace orvex::bench
