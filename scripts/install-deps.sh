#!/usr/bin/env bash
# Installs the Debian packages that building and testing QUARNO ORVEX need.
# Only packages that are missing are installed; a machine that has them all
# is left alone (and apt-get is not called at all).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev sqlite3
  nlohmann-json3-dev
  libsodium-dev
  libargon2-dev
  libicu-dev
  libcurl4-openssl-dev
  # the public roots built into both programs for the account service
  ca-certificates
  # Google sign-in opens the default browser with xdg-open; its tests
  # play the browser with curl
  xdg-utils curl
  # update tests: a local HTTPS feed and release keys made at test time
  openssl libssl-dev minisign
  # the page's end-to-end tests read exported reports back with csv
  python3
  libgtest-dev googletest
  clang libclang-rt-14-dev
  # the desktop program: GTK 3, WebKitGTK 4.1, the Secret Service, Brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libbrotli-dev
  # window tests and the headless run: a virtual display, a window manager,
  # X tools for sizes, hints, input and screenshots
  xvfb xauth openbox x11-utils xdotool wmctrl imagemagick
  # the option list's benchmark presses the pointer through XTest
  libxtst-dev
  # window tests find controls by role and name on the accessibility bus
  at-spi2-core libatspi2.0-dev
  # credential-store tests: a private session bus with GNOME Keyring
  dbus dbus-bin libglib2.0-bin gnome-keyring libsecret-tools
  # the page's end-to-end tests drive Debian's own browser
  chromium
  # the warehouse end-to-end test reads a printed purchase order's PDF back
  # with pdftotext
  poppler-utils
)

# The page builds with Node.js and npm; Debian's own serve when the machine
# has none.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
