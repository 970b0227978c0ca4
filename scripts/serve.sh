#!/usr/bin/env bash
# Browser mode for development and tests: builds the page and the console
# bridge, then serves the page on http://127.0.0.1:1421 (PORT overrides)
# through the relay, on the workspace that XDG_DATA_HOME selects. The relay
# prints the address to open: it carries a secret made at this start, and
# only a browser that opened it may use the relay. `npm run dev` in web/
# then serves a live page on 127.0.0.1:1420 that passes its requests to this
# relay, with the cookie that address gave the browser.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build-page.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF > /dev/null
cmake --build build -j "$(nproc)" --target stockpipe
exec node web/tools/relay.mjs --port "${PORT:-1421}" --stockpipe build/stockpipe --dist web/dist
