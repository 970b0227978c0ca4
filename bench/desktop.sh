#!/usr/bin/env bash
# Builds a Release tree with the desktop benchmark and runs it once on a
# private Xvfb server: start to first paint against a bare WebKitGTK
# window, and requests through the bridge against stockpipe. Prints every
# figure and ratio with its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVEX_BENCH=ON -DORVEX_TESTS=OFF
cmake --build build-bench -j "$(nproc)" --target stockpipe quarno_orvex_test_page bare_webview orvex_desktop_bench
exec build-bench/orvex_desktop_bench "$@"
