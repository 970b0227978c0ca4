#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and runs them once: stockpipe
# against the sqlite3 shell doing the same database work. Prints every figure
# and ratio with its goal; takes several minutes. Arguments go to the
# benchmark: `bench/run.sh --only backup` runs only the named measurements
# (snapshot, move, orders, import, config, large_request, backup, scale;
# scale is the slowest, as it generates a workspace of 2,000,000 movements).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v sqlite3 >/dev/null; then
  echo "The sqlite3 shell is missing; run scripts/install-deps.sh first." >&2
  exit 1
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVEX_BENCH=ON -DORVEX_TESTS=OFF
cmake --build build-bench -j "$(nproc)" --target stockpipe orvex_bench
exec build-bench/orvex_bench "$@"
