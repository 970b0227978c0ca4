#!/usr/bin/env bash
# Builds the page into web/dist (which the desktop program embeds), after
# installing its locked packages when they are missing or out of date.
set -euo pipefail
cd "$(dirname "$0")/../web"

if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build > ../build-page.log 2>&1 || {
  cat ../build-page.log
  echo "The page did not build."
  exit 1
}
node tools/check-budget.mjs dist
