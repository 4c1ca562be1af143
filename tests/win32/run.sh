#!/usr/bin/env bash
# Builds the win32 preset and runs its tests under Wine: one Xvfb display
# and one persistent wineserver for the whole run, a Wine prefix of the
# build's own (Wine draws the window frames itself: there is no window
# manager), and a screenshot of each dialog in build/win32/screenshots.
# Needs the default build (its rc16 output is compared with windres').
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh --win32

cmake --preset win32 >/dev/null
cmake --build --preset win32

export WINEPREFIX=$PWD/build/win32/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export ZUZ_SCREENSHOT_DIR=$PWD/build/win32/screenshots
mkdir -p "$ZUZ_SCREENSHOT_DIR"
rm -f "$ZUZ_SCREENSHOT_DIR"/*.png

# A display number nobody holds.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The server first, so that every Wine program of the run shares it.
mkdir -p "$WINEPREFIX"
wineserver -p || echo "a wineserver already serves $WINEPREFIX: using it"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
fi
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1

ctest --preset win32
echo "dialog screenshots:"
ls -1 "$ZUZ_SCREENSHOT_DIR"/*.png
