#!/usr/bin/env bash
# Builds the page and a Release tree with the desktop workspace benchmark,
# then runs it once on a private Xvfb server with an accessibility bus: the
# real page in the desktop program on the 10,000-product workspace with the
# default 3 s refresh. Prints every figure and ratio with its goal; captures
# go to build-bench/page-screenshots/desktop-bench-*.png. Arguments go to the
# benchmark (--observe <seconds>, --changed <refreshes>, --quiet <seconds>
# before the changed refresh timed on its own, --movements <n> for another
# workspace size). JOBS sets the build's
# parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-page.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVEX_BENCH=ON -DORVEX_TESTS=OFF
cmake --build build-bench -j "${JOBS:-$(nproc)}" --target orvex_desktop_workspace_bench
exec build-bench/orvex_desktop_workspace_bench "$@"
