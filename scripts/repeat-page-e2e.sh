#!/usr/bin/env bash
# Runs each of the page's end-to-end files several times, pinned to two
# cores beside a busy loop on the same cores, and prints a table of passes:
# the check that none of them depends on how quickly the machine answers.
#
#   CORES=0,1 RUNS=10 bash scripts/repeat-page-e2e.sh [e2e/<file>.e2e.mjs ...]
#
# FIRST_RUN numbers the runs from another start, so that one file may be
# repeated on several pairs of cores at once without mixing their logs.
# Expects the page built in web/dist and the console bridge at
# $ORVEX_STOCKPIPE (else build-asan/stockpipe). Each run's output is kept in
# build/e2e-repeat/<file>-<run>.log.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cores=${CORES:-0,1}
runs=${RUNS:-10}
first=${FIRST_RUN:-1}
export ORVEX_STOCKPIPE=${ORVEX_STOCKPIPE:-$root/build-asan/stockpipe}
logs=$root/build/e2e-repeat
mkdir -p "$logs"

cd web
files=("$@")
if ((${#files[@]} == 0)); then files=(e2e/*.e2e.mjs); fi

taskset -c "$cores" sh -c 'while :; do :; done' &
busy=$!
trap 'kill "$busy" 2>/dev/null' EXIT

printf '%-28s %5s %6s %s\n' file runs passed 'minutes per run (min-max)'
for file in "${files[@]}"; do
  name=$(basename "$file" .e2e.mjs)
  passed=0 fastest='' slowest=''
  for ((run = first; run < first + runs; run += 1)); do
    started=$SECONDS
    if taskset -c "$cores" node "$file" > "$logs/$name-$run.log" 2>&1; then passed=$((passed + 1)); fi
    took=$((SECONDS - started))
    if [[ -z $fastest || $took -lt $fastest ]]; then fastest=$took; fi
    if [[ -z $slowest || $took -gt $slowest ]]; then slowest=$took; fi
  done
  printf '%-28s %5d %6d %s\n' "$name" "$runs" "$passed" "$(awk -v a="$fastest" -v b="$slowest" 'BEGIN { printf "%.1f-%.1f", a / 60, b / 60 }')"
done
