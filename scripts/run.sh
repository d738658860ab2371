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
# A folder is a prefix once Wine has written its registry there: a missing
# folder and an empty one (or one that holds anything else) are set up alike.
if [ ! -f "$prefix/system.reg" ]; then
    # A new prefix must finish its set-up before the first window opens.
    WINEPREFIX="$prefix" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w
fi
# Real caption buttons and text fonts, in a new prefix or one made before;
# only after the set-up, which must find the folder as the user left it.
sh scripts/wine-fonts.sh "$prefix"

if [ -n "${DISPLAY:-}" ]; then
    exec wine "$program"
fi

# save_window_shot FILE: the program's window and a margin of the desktop
# around it, cut from the screen, so that whatever lies on top shows too.
save_window_shot() {
    margin=16
    # "ok<TAB>left top right bottom" in the desktop's coordinates.
    area=$(echo rect | wine "$probe" serve 2>/dev/null | tr -d '\r' | awk -F '\t' '$1 == "ok" { print $2 }')
    # The desktop's own X window: "... 800x600+0+0  +0+0", the last pair absolute.
    origin=$(xwininfo -root -tree | awk '/"mirvane - Wine desktop"/ { print $NF; exit }' | tr '+' ' ')
    if [ -z "$area" ] || [ -z "$origin" ]; then
        echo "could not find the program's window; saving the whole screen" >&2
        import -window root "$1"
        return
    fi
    set -- "$1" $area $origin
    left=$(($2 - margin)) top=$(($3 - margin)) right=$(($4 + margin)) bottom=$(($5 + margin))
    [ $left -lt 0 ] && left=0
    [ $top -lt 0 ] && top=0
    [ $right -gt $desktop_width ] && right=$desktop_width
    [ $bottom -gt $desktop_height ] && bottom=$desktop_height
    import -window root -crop "$((right - left))x$((bottom - top))+$((left + $6))+$((top + $7))" +repage "$1"
}

start_virtual_screen
trap 'stop_virtual_screen' EXIT
desktop_width=800
desktop_height=600
# Wine's own desktop window draws the frame and caption that a window manager
# would, so the screenshot shows the window as a user sees it.
wine explorer /desktop=mirvane,${desktop_width}x$desktop_height "$program" >/dev/null 2>&1 &
program_pid=$!
export MIRVANE_DESKTOP=mirvane
if ! wine "$probe" wait-ready 120 >/dev/null 2>&1; then
    echo "Mirvane did not become ready" >&2
    kill "$program_pid" 2>/dev/null || true
    exit 1
fi
# The desktop window draws what the program painted a moment later.
sleep 1
save_window_shot build/mirvane.png
wine "$probe" close 30 >/dev/null 2>&1 || true
wait "$program_pid" 2>/dev/null || true
echo "$PWD/build/mirvane.png"
