#!/usr/bin/env bash
# Checks the layer order of the native sources: a folder of src/ includes
# only its own headers and those of the folders below it, only unit tests
# include the test helpers of tests/, and the headers of the system and of
# the libraries that only some folders may use stay in those folders.
# Prints every include that breaks a rule.
#
# Usage: check-layers.sh [root]   (root: the source tree, default this one)
#
# Includes are read as the preprocessor reads them: lines joined at a
# backslash-newline, comments dropped (so a commented-out include is none,
# and one behind a comment counts), then every directive that includes a
# file, `#include`, `#include_next`, `#import` and the digraph `%:`, with
# any blanks around the `#`, indented or inside an #if. A quoted name is
# looked up beside the including file first, as the compiler does; a name
# that starts with one of our src folders or tests/ is ours whatever its
# brackets; ../ is resolved against the including file. Anything that lands
# in tests/ is a test helper, anything in src/ is checked against the
# layers, and anything else of the tree (or outside it) is refused.
#
# Library headers:
# - GTK with GDK, GLib, GIO and the rest of its stack, WebKitGTK and
#   libsecret only in src/shell, the desktop shell.
# - libcurl only in the platform files that load it: curl_library.h, its
#   loader curl_library_<platform>.cpp and the <concern>_curl.cpp files.
#   One of our headers that brings in a library of these counts as the
#   library itself for whoever includes it.
# - The operating system's own headers (<unistd.h>, <fcntl.h>, <poll.h>,
#   <sys/...>, <netinet/...>, <arpa/...> and the other POSIX or Windows
#   ones) only in src/platform and src/shell. The two programs, src/main
#   and src/bin, reach the system through src/platform as the core does;
#   of these headers they keep only <pthread.h>, for the desktop
#   program's start-up thread with a stack of its own size. Unit tests (*_test.cpp) may use them to set up
#   and inspect what they test, as they may use any layer.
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
    system_folders["platform"] = system_folders["shell"] = 1
    program_folders["main"] = program_folders["bin"] = 1
    os_names = "^(sys|netinet|netpacket|arpa|net|linux|asm|asm-generic|bits)/|^(unistd|fcntl|poll|spawn|pthread|dlfcn|dirent|netdb|ifaddrs|pwd|grp|termios|sched|semaphore|mqueue|aio|syslog|glob|fnmatch|wordexp|libgen|mntent|strings|utime|utmp|utmpx|err|paths|shadow|execinfo|ucontext|windows|winsock2|ws2tcpip)\\.h$"
    library_names["gtk"] = "^(gtk|gdk|gdk-pixbuf|gdkx|glib|gio|gobject|gmodule|pango|cairo|atk|harfbuzz)(/|\\.h$|-[a-z0-9-]+\\.h$)"
    library_names["webkit"] = "^(webkit|webkit2|webkitgtk-[^/]+|jsc|JavaScriptCore|wpe)/"
    library_names["libsecret"] = "^libsecret(-[0-9.]+)?/"
    library_names["curl"] = "^curl/"
    library_owners["gtk"] = library_owners["webkit"] = library_owners["libsecret"] = "^src/shell/"
    library_owners["curl"] = "^src/platform/(curl_library\\.h|curl_library_[a-z0-9]+\\.cpp|[a-z0-9_]+_curl\\.cpp)$"
    library_rule["gtk"] = "GTK (only src/shell may)"
    library_rule["webkit"] = "WebKitGTK (only src/shell may)"
    library_rule["libsecret"] = "libsecret (only src/shell may)"
    library_rule["curl"] = "libcurl (only src/platform/curl_library.h, curl_library_<platform>.cpp and <concern>_curl.cpp may)"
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
  function report_at(file, line, message) { print file ":" line ": " message; broken = 1 }
  function report(message) { report_at(FILENAME, start, message) }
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
  # The library of these rules that a header name belongs to, or "".
  function library_of(name,    family) {
    for (family in library_names) if (name ~ library_names[family]) return family
    return ""
  }
  # One logical line without its comments, which the preprocessor reads as
  # one blank. A comment or raw string left open goes on into the next
  # line; strings and character literals are kept as they are, so that a
  # "/*" inside one opens nothing.
  function code_of(text,    out, i, n, c, k, quote) {
    out = ""; i = 1; n = length(text)
    while (i <= n) {
      if (in_comment) {
        k = index(substr(text, i), "*/")
        if (!k) return out
        i += k + 1; in_comment = 0; out = out " "; continue
      }
      if (raw_end != "") {
        k = index(substr(text, i), raw_end)
        if (!k) return out
        i += k + length(raw_end) - 1; raw_end = ""; out = out "\"\""; continue
      }
      c = substr(text, i, 1)
      if (c == "/" && substr(text, i + 1, 1) == "*") { in_comment = 1; i += 2; continue }
      if (c == "/" && substr(text, i + 1, 1) == "/") return out
      if (c == "\"" && out ~ /(^|[^A-Za-z0-9_])(u8|[uUL])?R$/ && (k = index(substr(text, i + 1), "("))) {
        raw_end = ")" substr(text, i + 1, k - 1) "\""
        i += k + 1; continue
      }
      # A quote after a digit or a letter is a digit separator (1'"'"'000),
      # unless the letter is the prefix of a character literal.
      if (c == "\"" || (c == "'"'"'" && out !~ /[0-9A-Za-z_]$/) || (c == "'"'"'" && out ~ /(^|[^0-9A-Za-z_])(u8|[uUL])$/)) {
        quote = c; out = out c; i++
        while (i <= n && (c = substr(text, i, 1)) != quote) {
          if (c == "\\") { out = out c; i++; c = substr(text, i, 1) }
          out = out c; i++
        }
        out = out quote; i++; continue
      }
      out = out c; i++
    }
    return out
  }
  function check_include(line,    spelled, name, target, to, family) {
    if (!match(line, /^[ \t\f\v]*(#|%:)[ \t\f\v]*(include_next|include|import)[ \t\f\v]*("[^"]+"|<[^>]+>)/)) {
      report("an include the layer check cannot read: " line)
      return
    }
    spelled = substr(line, RSTART, RLENGTH); sub(/^[^"<]*/, "", spelled)
    name = substr(spelled, 2, length(spelled) - 2)
    target = resolve(name, substr(spelled, 1, 1) == "\"")
    if (target == "") {
      family = library_of(name)
      if (family != "") {
        carries[FILENAME, family] = 1
        if (FILENAME !~ library_owners[family]) report("includes " spelled " of " library_rule[family])
      } else if (name ~ os_names && !test && !(from in system_folders) && !(from in program_folders && name == "pthread.h")) {
        report("includes " spelled ", an operating-system header (only src/platform and src/shell may; the programs keep only <pthread.h>)")
      }
      return
    }
    if (target ~ /^\.\.(\/|$)/) { report("includes " spelled ", outside the source tree"); return }
    to = first_folder(target)
    if (to == "tests") {
      if (!test) report("includes the test helper " spelled " (only unit tests may)")
      return
    }
    if (to != "src") { report("includes " spelled " from " to "/, which is no layer of src/"); return }
    # What our header brings in is judged once every file is read.
    includes[++include_count] = FILENAME SUBSEP start SUBSEP spelled SUBSEP target
    split(target, parts, "/"); to = parts[2]
    if (!(to in rank)) { report("includes " spelled " from src/" to ", which has no layer"); return }
    # Unit tests sit beside the code and may use any layer.
    if (test || !(from in rank)) return
    if (from != to && rank[to] >= rank[from]) report("includes " spelled " from a layer that is not below " from)
  }
  FNR == NR { tree[$0] = 1; next }
  FILENAME != current {
    current = FILENAME; in_comment = 0; raw_end = ""; pending = ""
    split(FILENAME, parts, "/"); from = parts[2]
    test = FILENAME ~ /_test\.cpp$/
    if (!(from in rank)) report_at(FILENAME, FNR, "folder src/" from " has no layer (see scripts/check-layers.sh)")
  }
  {
    text = $0; sub(/\r$/, "", text)
    if (pending == "") start = FNR
    # A backslash at the end of a line joins it to the next (blanks after
    # it are tolerated, as g++ does).
    if (text ~ /\\[ \t]*$/) { sub(/\\[ \t]*$/, "", text); pending = pending text; next }
    text = pending text; pending = ""
    line = code_of(text)
    if (line ~ /^[ \t\f\v]*(#|%:)[ \t\f\v]*(include_next|include|import)([^A-Za-z0-9_]|$)/) check_include(line)
  }
  END {
    # A header of ours carries every library it brings in, through other
    # headers of ours too.
    do {
      grew = 0
      for (i = 1; i <= include_count; i++) {
        split(includes[i], record, SUBSEP)
        for (family in library_names)
          if (((record[4], family) in carries) && !((record[1], family) in carries)) { carries[record[1], family] = 1; grew = 1 }
      }
    } while (grew)
    for (i = 1; i <= include_count; i++) {
      split(includes[i], record, SUBSEP)
      for (family in library_names)
        if (((record[4], family) in carries) && record[1] !~ library_owners[family])
          report_at(record[1], record[2], "includes " record[3] ", which brings in " library_rule[family])
    }
    if (broken) { print "The layer order is broken (see scripts/check-layers.sh for the order)."; exit 1 }
    print "Layer order holds."
  }' <(find ./src ./tests -type f 2>/dev/null | sed 's|^\./||') "${sources[@]}"
