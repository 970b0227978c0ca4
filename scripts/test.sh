#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs every test of QUARNO ORVEX:
# the native tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# through CTest (the desktop program embeds the page, built first), with a
# short bounded fuzz run of the request reader beside them, then the page's
# own suites.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-page.sh

jobs=$(nproc)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON
cmake --build build-asan -j "$jobs"

# The fuzz run is one process for a bounded time; the native tests leave
# part of the cores idle while they wait on windows and locks, so it runs
# beside them and its verdict is read once both are done.
bash scripts/fuzz-reader.sh "${ORVEX_FUZZ_SECONDS:-60}" > build-fuzz.log 2>&1 &
fuzz=$!

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
tests_status=0
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 || tests_status=$?

fuzz_status=0
wait "$fuzz" || fuzz_status=$?
if ((fuzz_status != 0)); then
  tail -40 build-fuzz.log
  echo "The request reader's fuzz run found a problem (see build-fuzz/)."
else
  tail -1 build-fuzz.log
fi
if ((tests_status != 0 || fuzz_status != 0)); then exit 1; fi

ORVEX_STOCKPIPE="$PWD/build-asan/stockpipe" bash scripts/test-page.sh
