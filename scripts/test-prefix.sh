#!/bin/sh
# Makes the throwaway Wine prefix the tests run in: usage PREFIX win32|win64.
# Done once per build folder; a prefix whose set-up finished is kept.
set -eu
here=$(dirname "$0")
prefix=$1
arch=$2
stamp="$prefix/.mirvane-ready"
# The stamp says the set-up below finished; the registry, that the folder is
# still a prefix.
if [ -f "$stamp" ] && [ -f "$prefix/system.reg" ]; then
    sh "$here/wine-fonts.sh" "$prefix"
    exit 0
fi

rm -rf "$prefix"
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
# The first window must not open before the prefix's set-up processes end.
wineserver -w
# A crashing test must fail, not wait for a click on the crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Wine's own desktop window gives every window its frame and caption and
# decides activation itself, with no window manager on the virtual screen.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f >/dev/null 2>&1
wineserver -w
sh "$here/wine-fonts.sh" "$prefix"
touch "$stamp"
