#!/usr/bin/env bash
# Checks the layer order of the native sources: a folder of src/ includes
# only its own headers and those of the folders below it, and nothing in
# src/ includes a file from tests/. Prints every include that breaks it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. Folders on one line are one layer and may not include
# each other.
layers=(
  "util"
  "platform"
  "contract"
  "storage"
  "operations"
  "inventory"
  "google"
  "auth"
  "service"
  "main updates"
  "bin"
)

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

broken=0
while IFS= read -r line; do
  file=${line%%:*}
  included=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
  from=$(cut -d/ -f2 <<<"$file")
  to=${included%%/*}
  if [[ "$included" != */* ]]; then
    # A bare name is a test helper from tests/; only tests may use them.
    if [[ "$file" != *_test.cpp ]]; then
      echo "$file includes test helper \"$included\""
      broken=1
    fi
    continue
  fi
  [[ -v rank[$to] ]] || continue
  [[ -v rank[$from] ]] || { echo "$file: folder $from has no layer"; broken=1; continue; }
  # Unit tests sit beside the code and may use anything below the programs.
  [[ "$file" == *_test.cpp ]] && continue
  if [[ "$from" != "$to" && ${rank[$to]} -ge ${rank[$from]} ]]; then
    echo "$file includes $included from a layer that is not below it"
    broken=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' -H '^#include "' src | sed -E 's/^([^:]+):[0-9]+:/\1:/')

if ((broken)); then
  echo "The layer order is broken (see scripts/check-layers.sh for the order)."
  exit 1
fi
echo "Layer order holds."
