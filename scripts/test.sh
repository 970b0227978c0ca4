#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test of QUARNO ORVEX:
# a short bounded fuzz run of the request reader, then the native tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer through CTest
# (the desktop program embeds the page, built first), then the page's own
# suites.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-page.sh

bash scripts/fuzz-reader.sh "${ORVEX_FUZZ_SECONDS:-60}" > build-fuzz.log 2>&1 || {
  tail -40 build-fuzz.log
  echo "The request reader's fuzz run found a problem (see build-fuzz/)."
  exit 1
}
tail -1 build-fuzz.log

jobs=$(nproc)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

ORVEX_STOCKPIPE="$PWD/build-asan/stockpipe" bash scripts/test-page.sh
