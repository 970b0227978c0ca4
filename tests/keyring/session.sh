#!/usr/bin/env bash
# Runs the credential-store tests (orvex_keyring_tests) in a session of
# their own, with a private home folder:
#   keyring            a private session bus with an unlocked GNOME Keyring
#   no-collection      a private session bus with a GNOME Keyring that has
#                      no default collection (never unlocked with a login
#                      password, as on a fresh or minimal desktop)
#   no-secret-service  a private session bus with no Secret Service on it
#   no-bus             no session bus at all
# Usage: session.sh MODE TEST-PROGRAM
set -euo pipefail
mode=$1
program=$2
here=$(cd "$(dirname "$0")" && pwd)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run NO_AT_BRIDGE=1
unset DISPLAY WAYLAND_DISPLAY

# Starts GNOME Keyring on a private session bus and runs the tests once it
# owns the Secret Service's name. Given a password it makes and unlocks the
# login collection, which becomes the default one; without one it only
# starts, and holds no collection but its in-memory session one.
with_keyring() {
  local password=$1 keyring_mode=$2 filter=$3
  exec dbus-run-session --config-file="$here/session-bus.conf" -- bash -c '
    if [ -n "$1" ]; then
      printf %s "$1" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    else
      gnome-keyring-daemon --start --components=secrets >/dev/null
    fi
    for _ in $(seq 200); do
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true && break
      sleep 0.05
    done
    ORVEX_KEYRING_MODE=$2 exec "$0" --gtest_filter="$3"' "$program" "$password" "$keyring_mode" "$filter" \
    2> >(grep -v -e "Failed to set fd limit" -e "couldn't access control socket" -e "^discover_other_daemon" >&2)
}

case $mode in
  keyring)
    with_keyring "keyring password" keyring "Keyring*"
    ;;
  no-collection)
    with_keyring "" no-collection "NoCollection*"
    ;;
  no-secret-service)
    exec dbus-run-session --config-file="$here/session-bus.conf" -- \
      env ORVEX_KEYRING_MODE=absent "$program" --gtest_filter="NoStore*" 2> >(grep -v "Failed to set fd limit" >&2)
    ;;
  no-bus)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" ORVEX_KEYRING_MODE=absent "$program" --gtest_filter="NoStore*"
    # No address at all: GLib would start a bus through dbus-launch, with
    # or without a display.
    env -u DBUS_SESSION_BUS_ADDRESS DISPLAY=:99 ORVEX_KEYRING_MODE=absent "$program" --gtest_filter="NoStore*"
    env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY ORVEX_KEYRING_MODE=absent "$program" --gtest_filter="NoStore*"
    ;;
  *)
    echo "session.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
