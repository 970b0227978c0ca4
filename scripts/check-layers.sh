#!/usr/bin/env bash
# Checks the layer order of the native sources: a folder of src/ includes
# only its own headers and those of the folders below it, and only unit
# tests include the test helpers of tests/. Prints every include that
# breaks the order.
#
# Usage: check-layers.sh [root]   (root: the source tree, default this one)
#
# Every form of include is read, wherever it sits: indented or inside an
# #if, with blanks after the '#', quoted or in angle brackets. A quoted
# name is looked up beside the including file first, as the compiler does;
# a name that starts with one of our src folders or tests/ is ours whatever
# its brackets; ../ is resolved against the including file. Anything that
# lands in tests/ is a test helper, anything in src/ is checked against the
# layers, and anything else of the tree (or outside it) is refused.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

# Lowest first. Folders in one entry form one layer and may not include
# each other. The desktop shell (GTK, WebKit, libsecret) sits above every
# folder that both programs share, so none of them can reach it.
layers="util|platform|contract|storage|operations|inventory|google|auth|service|updates|shell|main|bin"

sources=()
while IFS= read -r -d '' file; do sources+=("${file#./}"); done < <(
  find ./src -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.inc' -o -name '*.ipp' \) \
    -print0 | sort -z)
if [ "${#sources[@]}" -eq 0 ]; then
  echo "No sources under $PWD/src."
  exit 1
fi

# The tree's files first (to tell a file beside the includer from a library
# header of the same name), then the sources themselves.
awk -v layers="$layers" '
  BEGIN {
    n = split(layers, entries, "|")
    for (i = 1; i <= n; i++) { m = split(entries[i], names, " "); for (j = 1; j <= m; j++) rank[names[j]] = i }
  }
  # Resolves "." and ".." in a path relative to the root; a path that
  # climbs out of the root keeps its leading "..".
  function normalize(path,    parts, count, out, k, i) {
    count = split(path, parts, "/"); k = 0
    for (i = 1; i <= count; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
      out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
    return path
  }
  function first_folder(path) { sub(/\/.*/, "", path); return path }
  function report(message) { print FILENAME ":" FNR ": " message; broken = 1 }
  # The file of the tree an include names, relative to the root, or "" for
  # a header of the system or a library.
  function resolve(name, quoted,    here, path) {
    here = FILENAME; sub(/\/[^\/]*$/, "", here)
    if (name ~ /^\.\.?\//) return normalize((quoted ? here : "src") "/" name)
    if (quoted && ((here "/" name) in tree)) return normalize(here "/" name)
    path = normalize(name)
    if (first_folder(path) == "src" || first_folder(path) == "tests") return path
    if ((first_folder(path) in rank) || (("src/" path) in tree)) return "src/" path
    if (("tests/" path) in tree) return "tests/" path
    # The test targets search tests/, so a bare quoted name that is not
    # beside its includer is a test helper, found or not.
    if (quoted && path !~ /\//) return "tests/" path
    return ""
  }
  FNR == NR { tree[$0] = 1; next }
  FILENAME != current {
    current = FILENAME
    split(FILENAME, parts, "/"); from = parts[2]
    test = FILENAME ~ /_test\.cpp$/
    if (!(from in rank)) report("folder src/" from " has no layer (see scripts/check-layers.sh)")
  }
  /^[ \t]*#[ \t]*include/ {
    line = $0; sub(/\r$/, "", line)
    if (!match(line, /^[ \t]*#[ \t]*include(_next)?[ \t]*("[^"]+"|<[^>]+>)/)) {
      report("an include the layer check cannot read: " line)
      next
    }
    spelled = substr(line, RSTART, RLENGTH); sub(/^[^"<]*/, "", spelled)
    name = substr(spelled, 2, length(spelled) - 2)
    target = resolve(name, substr(spelled, 1, 1) == "\"")
    if (target == "") next
    if (target ~ /^\.\.(\/|$)/) { report("includes " spelled ", outside the source tree"); next }
    to = first_folder(target)
    if (to == "tests") {
      if (!test) report("includes the test helper " spelled " (only unit tests may)")
      next
    }
    if (to != "src") { report("includes " spelled " from " to "/, which is no layer of src/"); next }
    split(target, parts, "/"); to = parts[2]
    if (!(to in rank)) { report("includes " spelled " from src/" to ", which has no layer"); next }
    # Unit tests sit beside the code and may use any layer.
    if (test || !(from in rank)) next
    if (from != to && rank[to] >= rank[from]) report("includes " spelled " from a layer that is not below " from)
  }
  END {
    if (broken) { print "The layer order is broken (see scripts/check-layers.sh for the order)."; exit 1 }
    print "Layer order holds."
  }' <(find ./src ./tests -type f 2>/dev/null | sed 's|^\./||') "${sources[@]}"
