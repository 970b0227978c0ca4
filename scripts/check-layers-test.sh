#!/usr/bin/env bash
# Tests scripts/check-layers.sh on small trees of its own: a clean tree that
# uses every allowed include form must pass, and each planted violation must
# fail and be named by file.
set -euo pipefail
checker="$(cd "$(dirname "$0")" && pwd)/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with a low layer (util), a higher one (storage) and a test helper.
plant_tree() {
  local tree=$1
  mkdir -p "$tree/src/util" "$tree/src/storage" "$tree/tests"
  printf '#pragma once\n' > "$tree/src/util/text.h"
  printf '#pragma once\n' > "$tree/src/storage/database.h"
  printf '#pragma once\n' > "$tree/tests/temp_dir.h"
  cat > "$tree/src/storage/database.cpp" <<'EOF'
#include "storage/database.h"
#include "database.h"
#include "../util/text.h"
#include <util/text.h>
#include <string>
#include <nlohmann/json.hpp>
#if defined(__linux__)
  #  include "util/text.h"
#endif
EOF
  cat > "$tree/src/storage/database_test.cpp" <<'EOF'
#include "storage/database.h"
#include "temp_dir.h"
#include <temp_dir.h>
#include "../../tests/temp_dir.h"
#include "tests/temp_dir.h"
EOF
}

failures=0
check() {
  local name=$1 expected=$2 file=${3:-} output status=0
  output=$(bash "$checker" "$work/$name" 2>&1) || status=$?
  if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL $name: the checker refused a clean tree:"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && { [ "$status" -eq 0 ] || ! grep -qF "$file" <<<"$output"; }; then
    echo "FAIL $name: the checker let the violation in $file pass:"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

plant_tree "$work/clean"
check clean pass

# violation <name> <file> <text>: a clean tree plus one offending file.
violation() {
  local name=$1 file=$2 text=$3
  plant_tree "$work/$name"
  mkdir -p "$(dirname "$work/$name/$file")"
  printf '%b\n' "$text" >> "$work/$name/$file"
  check "$name" fail "$file"
}

violation upward-quoted           src/util/text.cpp '#include "storage/database.h"'
violation indented-inside-if      src/util/text.cpp '#ifdef __linux__\n  #include "storage/database.h"\n#endif'
violation blanks-after-hash       src/util/text.cpp '#\tinclude "storage/database.h"'
violation angle-brackets          src/util/text.cpp '#include <storage/database.h>'
violation relative-upward         src/util/text.cpp '#include "../storage/database.h"'
violation in-a-header             src/util/text.h '#include "storage/database.h"'
violation tests-relative          src/util/text.cpp '#include "../../tests/temp_dir.h"'
violation tests-from-root         src/util/text.cpp '#include "tests/temp_dir.h"'
violation tests-angle             src/util/text.cpp '#include <tests/temp_dir.h>'
violation bare-test-helper        src/util/text.cpp '#include "temp_dir.h"'
violation other-tree-folder       src/util/text.cpp '#include "../../fuzz/seeds.h"'
violation outside-the-tree        src/util/text.cpp '#include "../../../elsewhere.h"'
violation unreadable-include      src/util/text.cpp '#include TEXT_HEADER'
violation folder-without-layer    src/extra/extra.cpp '#include "util/text.h"'

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) of the layer check failed."
  exit 1
fi
echo "The layer check catches every planted violation."
