#!/usr/bin/env bash
# Tests scripts/check-layers.sh on small trees of its own: a clean tree that
# uses every allowed include form must pass, and each planted violation must
# fail and be named by file. The calls are checked on objects compiled from
# small sources into a build folder laid out as CMake lays out its own.
set -euo pipefail
checker="$(cd "$(dirname "$0")" && pwd)/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree with a low layer (util), a higher one (storage), the platform with
# its curl loader, the shell, a program and a test helper. Its sources use
# every allowed include form and library.
plant_tree() {
  local tree=$1
  mkdir -p "$tree/src/util" "$tree/src/platform" "$tree/src/storage" "$tree/src/shell/window" "$tree/src/main" "$tree/tests"
  printf '#pragma once\n' > "$tree/src/util/text.h"
  printf '#pragma once\n' > "$tree/src/storage/database.h"
  printf '#pragma once\n' > "$tree/tests/temp_dir.h"
  printf '#pragma once\n#include <curl/curl.h>\n' > "$tree/src/platform/curl_library.h"
  printf '#pragma once\n#include <gtk/gtk.h>\n' > "$tree/src/shell/window/frame_gtk.h"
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
%:include "util/text.h"
#import "util/text.h"
// #include "shell/window/frame_gtk.h"
/* #include <unistd.h>
#include <curl/curl.h> */
const char* pattern = "/*"; const char quote = '"'; int large = 1'000'000;
const char* sample = R"(
#include <gtk/gtk.h>
)";
EOF
  printf '#include \\\n  "util/text.h"\n' > "$tree/src/storage/schema.cpp"
  cat > "$tree/src/storage/database_test.cpp" <<'EOF'
#include "storage/database.h"
#include "temp_dir.h"
#include <temp_dir.h>
#include "../../tests/temp_dir.h"
#include "tests/temp_dir.h"
#include <sys/stat.h>
#include <unistd.h>
EOF
  cat > "$tree/src/platform/curl_library_linux.cpp" <<'EOF'
#include "platform/curl_library.h"
#include <dlfcn.h>
EOF
  cat > "$tree/src/platform/https_client_curl.cpp" <<'EOF'
#include "platform/curl_library.h"
#include <sys/socket.h>
EOF
  cat > "$tree/src/shell/window/web_shell_gtk.cpp" <<'EOF'
#include "shell/window/frame_gtk.h"
#include <webkit2/webkit2.h>
#include <libsecret/secret.h>
#include <glib-object.h>
#include <unistd.h>
EOF
  cat > "$tree/src/main/desktop_app.cpp" <<'EOF'
#include "storage/database.h"
#include <pthread.h>
EOF
  cat > "$tree/src/util/tokens.cpp" <<'EOF'
#include "util/text.h"
#include <sodium.h>
#include <unicode/utf8.h>
EOF
  cat > "$tree/src/storage/backup.cpp" <<'EOF'
#include "storage/database.h"
#include <sqlite3.h>
#include <thread>
#include <filesystem>
EOF
}

failures=0
check() {
  local name=$1 expected=$2 file=${3:-} output status=0
  output=$(bash "$checker" "$work/$name" 2>&1) || status=$?
  if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL $name: the checker refused a clean tree:"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && { [ "$status" -eq 0 ] || ! grep -qF "$file:" <<<"$output"; }; then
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
violation digraph                 src/util/text.cpp '%:include "service/request_service.h"'
violation import                  src/util/text.cpp '#import "service/request_service.h"'
violation blanks-around-import    src/util/text.cpp '  #  import <storage/database.h>'
violation digraph-include-next    src/util/text.cpp '%:  include_next "storage/database.h"'
violation continued-line          src/util/text.cpp '#\\\ninclude "storage/database.h"'
violation comment-before-hash     src/util/text.cpp '/* the text */ #include "storage/database.h"'
violation comment-after-hash      src/util/text.cpp '#/**/include "storage/database.h"'
violation comment-opener-in-text  src/util/text.cpp 'const char* all = "/*";\n#include "storage/database.h"\n// */'
violation curl-in-core            src/inventory/products.cpp '#include <curl/curl.h>'
violation curl-elsewhere-in-platform src/platform/folders_linux.cpp '#include <curl/curl.h>'
violation curl-through-our-header src/storage/products.cpp '#include "platform/curl_library.h"'
violation curl-in-a-test          src/storage/database_test.cpp '#include <curl/curl.h>'
violation gtk-outside-shell       src/main/desktop_app.cpp '#include <gtk/gtk.h>'
violation gtk-through-our-header  src/main/desktop_app.cpp '#include "shell/window/frame_gtk.h"'
violation glib-outside-shell      src/storage/database.cpp '#include <glib.h>'
violation gio-outside-shell       src/platform/folders_linux.cpp '#include <gio/gio.h>'
violation webkit-outside-shell    src/storage/database.cpp '#include <webkit2/webkit2.h>'
violation libsecret-outside-shell src/platform/folders_linux.cpp '#include <libsecret/secret.h>'
violation unistd-in-core          src/storage/database.cpp '#include <unistd.h>'
violation fcntl-in-core           src/util/text.cpp '#include <fcntl.h>'
violation poll-in-core            src/storage/database.cpp '#include <poll.h>'
violation socket-in-core          src/storage/database.cpp '#include <sys/socket.h>'
violation netinet-in-core-header  src/util/text.h '#include <netinet/in.h>'
violation arpa-in-core            src/storage/database.cpp '# include <arpa/inet.h>'
violation spawn-in-core           src/storage/database.cpp '#include <spawn.h>'
violation unistd-in-a-program     src/main/desktop_app.cpp '#include <unistd.h>'
violation os-header-quoted        src/storage/database.cpp '#include "sys/stat.h"'

# Headers of the system and of libraries that no row of the table names for
# the including folder.
for header in ftw.h fts.h pty.h malloc.h link.h regex.h iconv.h signal.h csignal made_up_library.h; do
  violation "$header-in-storage" src/storage/backup.cpp "#include <$header>"
done
violation sqlite-in-inventory      src/inventory/products.cpp '#include <sqlite3.h>'
violation sodium-elsewhere-in-util src/util/text.cpp '#include <sodium.h>'
violation csignal-in-a-program     src/bin/stockpipe/bridge.cpp '#include <csignal>'
violation pty-in-platform          src/platform/folders_linux.cpp '#include <pty.h>'
violation pthread-elsewhere-in-main src/main/bridge_commands.cpp '#include <pthread.h>'
violation unknown-folder-std-only  src/extra/extra.cpp '#include <string>'

# compile <tree> <source>...: each source of the tree into the tree's build
# folder, where CMake would put its object.
compile() {
  local tree=$1 source
  shift
  for source in "$@"; do
    mkdir -p "$(dirname "$tree/build/CMakeFiles/orvex.dir/$source")"
    "${CXX:-g++}" -std=c++23 -c -I "$tree/src" "$tree/$source" -o "$tree/build/CMakeFiles/orvex.dir/$source.o"
  done
}
# A tree whose objects make the calls of the system that the platform may
# make (a unit test's too), and use the C++ that every folder may use.
plant_objects() {
  local tree=$1
  plant_tree "$tree"
  cat > "$tree/src/platform/process_linux.cpp" <<'EOF'
#include <unistd.h>
#include <filesystem>
#include <fstream>
void end_process_now(int status) { ::_exit(status); }
bool gone(const char* name) { std::error_code error; return std::filesystem::remove(name, error); }
void note(const char* name) { std::ofstream(name) << 1; }
EOF
  cat > "$tree/src/storage/backup.cpp" <<'EOF'
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
std::string name_of(const std::filesystem::path& path) { return path.filename().string(); }
size_t length(const char* text) { return std::strlen(text); }
void wait_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
EOF
  printf '#include <cstdlib>\nchar* look(const char* name) { return std::getenv(name); }\n' \
    > "$tree/src/storage/backup_test.cpp"
  compile "$tree" src/platform/process_linux.cpp src/storage/backup.cpp src/storage/backup_test.cpp
}
check_objects() {
  local name=$1 expected=$2 file=${3:-} output status=0
  output=$(bash "$checker" "$work/$name" "$work/$name/build" 2>&1) || status=$?
  if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL $name: the checker refused clean objects:"; echo "$output"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && { [ "$status" -eq 0 ] || ! grep -qF "$file:" <<<"$output"; }; then
    echo "FAIL $name: the checker let the call in $file pass:"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
plant_objects "$work/objects"
check_objects objects pass

# call <name> <file> <text>: the clean objects plus one source whose call
# reaches the system through the standard library's headers alone.
call() {
  local name=$1 file=$2 text=$3
  cp -R "$work/objects" "$work/$name"
  mkdir -p "$(dirname "$work/$name/$file")"
  printf '%b\n' "$text" > "$work/$name/$file"
  compile "$work/$name" "$file"
  check_objects "$name" fail "$file"
}
call exit-through-thread       src/main/desktop_app.cpp '#include <thread>\nvoid end_now() { _exit(0); }'
call system-through-cstdlib    src/storage/backup.cpp '#include <cstdlib>\nint run() { return std::system("true"); }'
call getenv-in-core            src/google/settings.cpp '#include <cstdlib>\nconst char* look() { return std::getenv("HOME"); }'
call signal-in-a-program       src/bin/stockpipe/bridge.cpp '#include <csignal>\nvoid calm() { std::signal(SIGPIPE, SIG_IGN); }'
call remove-through-filesystem src/storage/backup.cpp '#include <filesystem>\nbool gone() { std::error_code e; return std::filesystem::remove("x", e); }'
call list-through-filesystem   src/inventory/import.cpp '#include <filesystem>\nbool any() { return std::filesystem::directory_iterator(".") != std::filesystem::directory_iterator(); }'
call file-stream               src/storage/backup.cpp '#include <fstream>\nvoid note() { std::ofstream("x") << 1; }'
call thread-kill-in-util       src/util/text.cpp '#include <thread>\n#include <csignal>\nint poke() { return pthread_kill(pthread_self(), 0); }'

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) of the layer check failed."
  exit 1
fi
echo "The layer check catches every planted violation."
