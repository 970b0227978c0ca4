#!/usr/bin/env bash
# The page's suites: the check of its folders' imports, the unit tables
# under Vitest, then the end-to-end files in Debian's chromium through the
# relay. Expects the page built in
# web/dist and the console bridge at $ORVEX_STOCKPIPE.
set -uo pipefail
cd "$(dirname "$0")/../web"

status=0

# Shared code flows one way: lib/, components/, hooks/ -> features/ -> app/,
# and no feature reaches into another.
node tools/check-imports.selftest.mjs || status=1
node tools/check-imports.mjs || status=1

report=$(mktemp)
npx vitest run --reporter=json --outputFile="$report" > ../build-page-unit.log 2>&1 || true
node tools/unit-summary.mjs "$report" || { status=1; npx vitest run 2>&1 | tail -40; }
rm -f "$report"

# The Overview's day buckets once more in a zone with a daylight-saving
# change and in one east of UTC.
for zone in America/New_York Asia/Kolkata; do
  TZ=$zone npx vitest run src/features/overview --reporter=json --outputFile="$report" > ../build-page-unit-tz.log 2>&1 || true
  node tools/unit-summary.mjs "$report" "page unit tests ($zone)" || { status=1; TZ=$zone npx vitest run src/features/overview 2>&1 | tail -40; }
  rm -f "$report"
done

# The end-to-end files share nothing (each starts its own relay on a free
# loopback port over a fresh data folder, and its own browser), so two run
# at once: one file spends much of its time waiting on the bridge or the
# browser. Each file's output is kept and printed whole, in order.
e2e_jobs=${ORVEX_PAGE_E2E_JOBS:-2}
logs=$(mktemp -d)
suites=(e2e/*.e2e.mjs)
for i in "${!suites[@]}"; do
  while (($(jobs -rp | wc -l) >= e2e_jobs)); do wait -n || true; done
  { node "${suites[$i]}" > "$logs/$i.log" 2>&1; echo $? > "$logs/$i.status"; } &
done
wait
for i in "${!suites[@]}"; do
  cat "$logs/$i.log"
  [ "$(cat "$logs/$i.status" 2>/dev/null)" = 0 ] || { echo "${suites[$i]} did not finish cleanly."; status=1; }
done
rm -rf "$logs"
exit $status
