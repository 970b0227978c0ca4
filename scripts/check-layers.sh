#!/usr/bin/env bash
# Checks the layer order of the native sources: a folder of src/ includes
# only its own headers and those of the folders below it, and only unit
# tests include the test helpers of tests/. Prints every include that
# breaks the order.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. Folders in one entry form one layer and may not include
# each other.
layers="util|platform|contract|storage|operations|inventory|google|auth|service|main updates|bin"

grep -rn --include='*.h' --include='*.cpp' -H '^#include "' src | awk -v layers="$layers" '
  BEGIN {
    n = split(layers, entries, "|")
    for (i = 1; i <= n; i++) { m = split(entries[i], names, " "); for (j = 1; j <= m; j++) rank[names[j]] = i }
  }
  {
    file = $0; sub(/:.*/, "", file)
    included = $0; sub(/^[^"]*"/, "", included); sub(/".*$/, "", included)
    split(file, parts, "/"); from = parts[2]
    test = file ~ /_test\.cpp$/
    if (included !~ /\//) {
      if (!test) { print file " includes test helper \"" included "\""; broken = 1 }
      next
    }
    to = included; sub(/\/.*/, "", to)
    if (!(to in rank)) next
    if (!(from in rank)) { print file ": folder " from " has no layer"; broken = 1; next }
    # Unit tests sit beside the code and may use any layer.
    if (test) next
    if (from != to && rank[to] >= rank[from]) { print file " includes " included " from a layer that is not below it"; broken = 1 }
  }
  END {
    if (broken) { print "The layer order is broken (see scripts/check-layers.sh for the order)."; exit 1 }
    print "Layer order holds."
  }'
