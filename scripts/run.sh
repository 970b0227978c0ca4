#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds QUARNO ORVEX (the page, the
# desktop program that embeds it, and the console bridge) and runs the
# desktop program on the user's own workspace database.
#
# It also puts a desktop entry with the program icon into the user's
# applications folder, so the program shows up in the desktop's menus.
# With a display the window opens as usual. Without one, the program runs
# under Xvfb and openbox: a screenshot is saved in build/ once the page has
# painted, the window is closed, and the script exits with the program's
# status. A start-up failure's text goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/install-deps.sh
bash scripts/build-page.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVEX_TESTS=OFF
cmake --build build -j "$(nproc)" --target quarno_orvex stockpipe

# The desktop entry and its icon (what an installer would do).
id=com.quarnosolutions.orvex
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/128x128/apps"
cp icons/128x128.png "$data/icons/hicolor/128x128/apps/$id.png"
cat > "$data/applications/$id.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=QUARNO ORVEX
Comment=Stock records of your business
Exec="$top/build/quarno_orvex"
Icon=$id
Terminal=false
Categories=Office;
StartupWMClass=$id
ENTRY

if [[ -n ${WAYLAND_DISPLAY:-} ]] || { [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; }; then
  exec build/quarno_orvex
fi

echo "No display: running QUARNO ORVEX under Xvfb and openbox; the screenshot goes to build/screenshot.png."
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

exec {fd}< <(Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -u "$fd" number
export DISPLAY=":$number"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done

build/quarno_orvex &
program=$!

# First paint: the window exists and shows more than one colour.
window=""
for _ in $(seq 200); do
  kill -0 "$program" 2>/dev/null || break
  window=$(xdotool search --onlyvisible --name '^QUARNO ORVEX$' 2>/dev/null | head -1 || true)
  if [[ -n $window ]] && import -window "$window" build/screenshot.png 2>/dev/null &&
      (($(convert build/screenshot.png -format %k info:) > 1)); then
    sleep 0.5 # let the page's first answer arrive
    import -window root build/screenshot.png
    echo "Screenshot: build/screenshot.png"
    break
  fi
  sleep 0.1
done

[[ -n $window ]] && wmctrl -c 'QUARNO ORVEX' 2>/dev/null || true
status=0
wait "$program" || status=$?
echo "QUARNO ORVEX exited with status $status."
exit "$status"
