#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds QUARNO ORVEX and runs it.
# Until the desktop program exists this answers one sample request through
# the console bridge `stockpipe`, on the user's own workspace database.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF
cmake --build build -j "$(nproc)"

if [[ -x build/quarno_orvex ]]; then
  exec build/quarno_orvex "$@"
elif [[ -x build/stockpipe ]]; then
  echo '{"command":"auth","auth":{"action":"config"}}' | build/stockpipe
else
  echo "Built the core library (build/liborvex_core.a); the programs are not built yet."
fi
