#!/usr/bin/env bash
# Checks the layer order of the native sources: a folder of src/ includes
# only its own headers and those of the folders below it, only unit tests
# include the test helpers of tests/, and each folder uses only the
# headers and calls of the system and of libraries named for it.
# Prints every include and call that breaks a rule.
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
# Headers of the system and of libraries: each folder may include the
# ones the table below names for it, and no other (an unknown folder has
# none). A row is a pattern for the path of the including file and what
# such files may include: a header's name, a name ending in / for a
# library's whole folder, or a group (@std, @posix, @linux, @gtk). Every
# row whose pattern matches applies. The desktop shell (GTK, WebKit,
# libsecret) and the platform layer are where the system is reached; the
# two programs, src/main and src/bin, reach it through src/platform as the
# core does, keeping only <pthread.h> for the desktop program's start-up
# thread with a stack of its own size. libcurl stays in the platform files
# that load it: curl_library.h, its loader curl_library_<platform>.cpp and
# the <concern>_curl.cpp files. One of our headers that brings in GTK,
# WebKit, libsecret or libcurl counts as the library itself for whoever
# includes it. Unit tests (*_test.cpp) may also use GoogleTest, the
# system's headers and libsodium to set up and inspect what they test, as
# they may use any layer.
#
# A call needs no header of its own to reach the system: <thread> declares
# _exit, <cstdlib> system. Given the build folder, the check also reads
# the symbols that every object file built from src/ leaves for the linker
# (nm), and refuses a C symbol that its folder may not call (the table of
# calls below): C++ and the libraries of the table above, but no call of
# the operating system outside src/platform and src/shell. The symbols are
# those the compiler emitted, whatever header or macro led to them.
#
# Usage: check-layers.sh [root] [build folder]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
build="${2:+$(cd "$2" && pwd)}"
cd "$root"

# Lowest first. Folders in one entry form one layer and may not include
# each other. The desktop shell (GTK, WebKit, libsecret) sits above every
# folder that both programs share, so none of them can reach it.
layers="util|platform|contract|storage|operations|inventory|google|auth|service|updates|shell|main|bin"

# The C++ standard library, but for the headers of signals and long jumps,
# which are the system's.
std_headers="algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath compare complex concepts condition_variable coroutine cstdarg cstddef cstdint
  cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected filesystem flat_map
  flat_set format forward_list fstream functional future generator initializer_list iomanip ios iosfwd iostream
  istream iterator latch limits list locale map mdspan memory memory_resource mutex new numbers numeric optional
  ostream print queue random ranges ratio scoped_allocator semaphore set shared_mutex source_location span
  spanstream sstream stack stacktrace stdexcept stdfloat stop_token streambuf string string_view syncstream
  system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
  vector version"
# POSIX.1-2017's headers.
posix_headers="aio.h arpa/inet.h assert.h complex.h cpio.h ctype.h dirent.h dlfcn.h errno.h fcntl.h fenv.h float.h
  fmtmsg.h fnmatch.h ftw.h glob.h grp.h iconv.h inttypes.h iso646.h langinfo.h libgen.h limits.h locale.h math.h
  monetary.h mqueue.h ndbm.h net/if.h netdb.h netinet/in.h netinet/tcp.h nl_types.h poll.h pthread.h pwd.h
  regex.h sched.h search.h semaphore.h setjmp.h signal.h spawn.h stdarg.h stdbool.h stddef.h stdint.h stdio.h
  stdlib.h string.h strings.h sys/ipc.h sys/mman.h sys/msg.h sys/resource.h sys/select.h sys/sem.h sys/shm.h
  sys/socket.h sys/stat.h sys/statvfs.h sys/time.h sys/times.h sys/types.h sys/uio.h sys/un.h sys/utsname.h
  sys/wait.h syslog.h tar.h termios.h tgmath.h time.h ulimit.h unistd.h utime.h utmpx.h wchar.h wctype.h
  wordexp.h csignal csetjmp"
# Linux's own, beside POSIX.
linux_headers="linux/ sys/file.h sys/mount.h sys/ioctl.h sys/syscall.h sys/sendfile.h sys/statfs.h sys/vfs.h
  sys/xattr.h sys/prctl.h sys/random.h sys/inotify.h sys/eventfd.h sys/epoll.h"
# GTK with GDK, GLib, GIO and the rest of its stack.
gtk_headers="gtk/ gdk/ gdk-pixbuf/ gdkx.h glib.h glib/ glib-object.h glib-unix.h gio/ gobject/ gmodule.h pango/
  cairo/ cairo.h atk/ harfbuzz/"

# Who (a pattern for the including file's path) may include what.
headers_allowed='
^src/                                                    @std
^src/.*_test\.cpp$                                       gtest/gtest.h gmock/gmock.h @posix @linux sodium.h
^src/util/                                               unicode/uchar.h unicode/utf8.h
^src/util/tokens\.cpp$                                   sodium.h
^src/platform/                                           @posix @linux nlohmann/json.hpp
^src/platform/(curl_library\.h|curl_library_[a-z0-9]+\.cpp|[a-z0-9_]+_curl\.cpp)$   curl/
^src/contract/                                           nlohmann/json.hpp
^src/storage/                                            sqlite3.h nlohmann/json.hpp
^src/auth/                                               nlohmann/json.hpp argon2.h sodium.h unicode/locid.h unicode/uchar.h unicode/unistr.h unicode/utf8.h
^src/google/                                             nlohmann/json.hpp unicode/uidna.h
^src/service/                                            nlohmann/json.hpp
^src/updates/                                            nlohmann/json.hpp sodium.h
^src/shell/                                              @posix @gtk webkit2/ libsecret/ sodium.h nlohmann/json.hpp
^src/main/                                               nlohmann/json.hpp sodium.h brotli/decode.h
^src/main/desktop_app\.cpp$                              pthread.h
^src/main/[a-z0-9_]+_test\.cpp$                          brotli/encode.h
'

# The C symbols that the objects of a folder may leave for the linker, as
# the header table above: a name, or a pattern with * for any text. C++'s
# own symbols are free but for those that reach the file system
# (std::filesystem's operations and the file streams), which count as the
# call @files. Waiting (nanosleep, under std::this_thread::sleep_for) is
# no call of the system worth a layer. SQLite is called through the
# handles of storage/sqlite.h by the folders that keep records. The
# desktop program writes its start-up failure to standard error itself, and
# its test builds read their settings from the environment.
calls_everywhere="_Z* __cxa_* __gxx_personality_v0 _Unwind_* __dso_handle __tls_get_addr _GLOBAL_OFFSET_TABLE_
  __stack_chk_fail __libc_single_threaded __errno_location __asan_* __ubsan_* __sanitizer_* __lsan_*
  __popcount[ds]i2 __div[dt]i3 __udiv[dt]i3 __mod[dt]i3 __umod[dt]i3 __multi3 localeconv nanosleep
  abort memchr memcmp memcpy memmove memset memrchr strlen strnlen strcmp strncmp strchr strrchr strstr strerror
  strtol strtoll strtoul strtoull strtod strtof __isoc23_strtol __isoc23_strtoll __isoc23_strtoul __isoc23_strtoull
  snprintf vsnprintf __snprintf_chk __vsnprintf_chk __memcpy_chk __memmove_chk __memset_chk __strlen_chk
  __assert_fail abs labs floor ceil round lround llround trunc fmod pow sqrt log log10 exp
  isnan isinf frexp ldexp modf nan"
icu_calls="u_*_[0-9]* utf8_*_[0-9]* uidna_*_[0-9]* icu_[0-9]*"
sodium_calls="sodium_* randombytes_* crypto_*"

calls_allowed='
^src/                          @everywhere
^src/(platform|shell)/         *
^src/util/                     @icu @sodium
^src/(storage|inventory|operations|auth)/  sqlite3_*
^src/auth/                     @icu @sodium argon2_* argon2id_*
^src/google/                   @icu
^src/updates/                  @sodium
^src/main/                     @sodium Brotli* pthread_* fprintf fputs fflush stdout stderr getenv
'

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
export std_headers posix_headers linux_headers gtk_headers headers_allowed
awk -v layers="$layers" '
  BEGIN {
    n = split(layers, entries, "|")
    for (i = 1; i <= n; i++) { m = split(entries[i], names, " "); for (j = 1; j <= m; j++) rank[names[j]] = i }
    groups["@std"] = ENVIRON["std_headers"]; groups["@posix"] = ENVIRON["posix_headers"]
    groups["@linux"] = ENVIRON["linux_headers"]; groups["@gtk"] = ENVIRON["gtk_headers"]
    rows = split(ENVIRON["headers_allowed"], row_lines, "\n")
    for (i = 1; i <= rows; i++) {
      m = split(row_lines[i], words, /[ \t]+/)
      if (m == 0 || (m == 1 && words[1] == "")) continue
      first = (words[1] == "") ? 2 : 1
      who[++allow_count] = words[first]; may[allow_count] = ""
      for (j = first + 1; j <= m; j++) may[allow_count] = may[allow_count] " " (words[j] in groups ? groups[words[j]] : words[j])
      n_names = split(may[allow_count], names, /[ \t\n]+/)
      for (k = 1; k <= n_names; k++) if (names[k] != "") allowed_name[allow_count, names[k]] = 1
    }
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
  # Whether the table lets this file include a header of the system or of
  # a library: by its whole name, or by a folder of the name.
  function may_include(file, name,    i, prefix) {
    for (i = 1; i <= allow_count; i++) {
      if (file !~ who[i]) continue
      if ((i, name) in allowed_name) return 1
      prefix = name
      while (sub(/[^\/]*\/?$/, "", prefix) && prefix != "") if ((i, prefix) in allowed_name) return 1
    }
    return 0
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
      if (family != "") carries[FILENAME, family] = 1
      if (may_include(FILENAME, name)) return
      if (family != "") report("includes " spelled " of " library_rule[family])
      else report("includes " spelled ", which src/" from " may not include (see the table of headers in scripts/check-layers.sh)")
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
  }' <(find ./src ./tests -type f 2>/dev/null | sed 's|^\./||') "${sources[@]}" || broken=1

if [ -n "$build" ]; then
  # Every object built from src/ but the unit tests', by the folder of its
  # source: CMake names it <target>.dir/src/<folder>/.../<file>.cpp.o.
  objects=()
  while IFS= read -r -d '' object; do objects+=("$object"); done < <(
    cd "$build" && find . -path '*/src/*' -name '*.o' ! -name '*_test.cpp.o' -print0 | sort -z)
  if [ "${#objects[@]}" -eq 0 ]; then
    echo "No objects of src/ under $build: build it first."
    exit 1
  fi
  export calls_everywhere icu_calls sodium_calls calls_allowed
  (cd "$build" && nm -u -A "${objects[@]}") | awk '
    BEGIN {
      groups["@everywhere"] = ENVIRON["calls_everywhere"]; groups["@icu"] = ENVIRON["icu_calls"]
      groups["@sodium"] = ENVIRON["sodium_calls"]
      rows = split(ENVIRON["calls_allowed"], row_lines, "\n")
      for (i = 1; i <= rows; i++) {
        m = split(row_lines[i], words, /[ \t]+/)
        first = (words[1] == "") ? 2 : 1
        if (m < first + 1) continue
        who[++allow_count] = words[first]; pattern = ""
        for (j = first + 1; j <= m; j++) {
          names = (words[j] in groups) ? groups[words[j]] : words[j]
          n_names = split(names, list, /[ \t\n]+/)
          for (k = 1; k <= n_names; k++) {
            if (list[k] == "") continue
            name = list[k]; gsub(/[.$^+?(){}|\\]/, "\\\\&", name); gsub(/\*/, ".*", name)
            pattern = pattern (pattern == "" ? "" : "|") name
          }
        }
        may[allow_count] = "^(" pattern ")$"
      }
    }
    # The call a symbol stands for: C++ that reaches the file system is one.
    function call_of(symbol) {
      if (symbol ~ /^_Z[A-Z]*St10filesystem/ && symbol !~ /^_Z[A-Z]*St10filesystem7__cxx114path/) return "@files"
      if (symbol ~ /^_Z[A-Z]*St1[34]basic_(filebuf|ifstream|ofstream|fstream)/) return "@files"
      return symbol
    }
    {
      object = $1; sub(/:$/, "", object); sub(/^\.\//, "", object); symbol = $NF
      if (!match(object, /(^|\/)src\/[^\/]+\//)) next
      source = substr(object, RSTART + (substr(object, RSTART, 1) == "/"))
      sub(/\.o$/, "", source)
      call = call_of(symbol)
      allowed = 0
      for (i = 1; i <= allow_count && !allowed; i++) if (source ~ who[i] && call ~ may[i]) allowed = 1
      if (!allowed && !((source, symbol) in told)) {
        told[source, symbol] = 1
        print source ": calls " symbol (call == "@files" ? ", which reaches the file system" : "") ", which its folder may not (only src/platform and src/shell call the system; see the table of calls in scripts/check-layers.sh)"
        broken = 1
      }
    }
    END {
      if (broken) { print "A call of the system bypasses src/platform (see scripts/check-layers.sh)."; exit 1 }
      print "Calls of the system stay in src/platform and src/shell."
    }' || broken=1
fi
[ -z "${broken:-}" ]
