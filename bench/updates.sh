#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and measures the update
# client's signature check of a 100 MiB package against `minisign -V`.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v minisign >/dev/null; then
  echo "minisign is missing; run scripts/install-deps.sh first." >&2
  exit 1
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVEX_BENCH=ON -DORVEX_TESTS=OFF
cmake --build build-bench -j "$(nproc)" --target orvex_update_bench
exec build-bench/orvex_update_bench "$@"
