#!/bin/sh
# Builds Mirvane and starts it under Wine in the user's own prefix.
# Without a display it runs on a virtual screen, saves a screenshot of the
# idle program to build/mirvane.png and closes it again.
set -eu
cd "$(dirname "$0")/.."
. scripts/virtual-screen.sh

sh scripts/build.sh i686
program="build/i686/Mirvane.exe"
probe="build/i686/MirvaneProbe.exe"

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
prefix="${WINEPREFIX:-$HOME/.wine}"
if [ ! -d "$prefix" ]; then
    # A new prefix must finish its set-up before the first window opens.
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
# Real caption buttons and text fonts, in a new prefix or one made before.
sh scripts/wine-fonts.sh "$prefix"

if [ -n "${DISPLAY:-}" ]; then
    exec wine "$program"
fi

start_virtual_screen
trap 'stop_virtual_screen' EXIT
# Wine's own desktop window draws the frame and caption that a window manager
# would, so the screenshot shows the window as a user sees it.
wine explorer /desktop=mirvane,800x600 "$program" >/dev/null 2>&1 &
program_pid=$!
export MIRVANE_DESKTOP=mirvane
if ! wine "$probe" wait-ready 120 >/dev/null 2>&1; then
    echo "Mirvane did not become ready" >&2
    kill "$program_pid" 2>/dev/null || true
    exit 1
fi
# The desktop window draws what the program painted a moment later.
sleep 1
import -window root build/mirvane.png
wine "$probe" close 30 >/dev/null 2>&1 || true
wait "$program_pid" 2>/dev/null || true
echo "$PWD/build/mirvane.png"
