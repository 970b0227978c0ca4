#!/usr/bin/env bash
# Builds the request reader's fuzz target (fuzz/reader_fuzz.cpp) with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, standalone (not
# part of the CMake build), and runs it for a bounded time.
#
#   scripts/fuzz-reader.sh [seconds]     default 60
#   scripts/fuzz-reader.sh --memory      measure reading requests near the
#                                        console limit (fuzz/reader_memory.cpp)
#
# The seeds in fuzz/seeds start a working corpus in build-fuzz/corpus, which
# grows across runs. A finding is written to build-fuzz/ as crash-*, and the
# script exits non-zero. Needs clang with libclang-rt (Debian: clang,
# libclang-rt-14-dev) and nlohmann-json3-dev.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-fuzz"
mkdir -p "$out/corpus"
reader_sources=(
  "$top/src/contract/reader.cpp"
  "$top/src/contract/json_text.cpp"
  "$top/src/contract/json_ref.cpp"
  "$top/src/contract/defaults.cpp"
  "$top/src/platform/large_pages_linux.cpp"
)

if [[ ${1:-} == --memory ]]; then
  "${CXX:-g++}" -std=c++23 -O2 -I "$top/src" "$top/fuzz/reader_memory.cpp" "${reader_sources[@]}" \
    -o "$out/reader_memory"
  exec "$out/reader_memory"
fi
seconds=${1:-60}

cxx=${CXX_FUZZ:-clang++}
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz-reader: $cxx not found (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi

# libstdc++ 12's <expected> needs a newer clang than Debian's 14; fall back
# to the small stand-in in fuzz/compat when the probe does not compile.
compat=()
if ! printf '#include <expected>\nstd::expected<int, int> e = 1;\nint main() { return *e - 1; }\n' |
    "$cxx" -std=c++2b -x c++ - -o "$out/probe" 2>/dev/null; then
  compat=(-I "$top/fuzz/compat")
fi

"$cxx" -std=c++2b -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "${compat[@]}" -I "$top/src" "$top/fuzz/reader_fuzz.cpp" "${reader_sources[@]}" -o "$out/reader_fuzz"

echo "fuzz-reader: running for ${seconds}s"
start=$(date +%s)
status=0
(cd "$out" && ./reader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -max_len=8192 -dict="$top/fuzz/reader.dict" -print_final_stats=1 \
  corpus "$top/fuzz/seeds") || status=$?
elapsed=$(($(date +%s) - start))
if ((status == 0)); then
  echo "fuzz-reader: ${elapsed}s clean"
else
  echo "fuzz-reader: finding after ${elapsed}s (exit $status); see $out/crash-*" >&2
fi
exit "$status"
