#!/bin/sh
# Builds both targets and runs every test under Wine on a virtual screen, each
# target in its own throwaway prefix inside its build folder.
set -eu
cd "$(dirname "$0")/.."
. scripts/virtual-screen.sh

sh scripts/build.sh i686 x86_64

status=0
for arch in i686 x86_64; do
    start_virtual_screen
    prefix="$PWD/build/$arch/wineprefix"
    if [ "$arch" = x86_64 ]; then winearch=win64; else winearch=win32; fi
    sh scripts/test-prefix.sh "$prefix" "$winearch"
    ctest --test-dir "build/$arch" --output-on-failure || status=1
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    stop_virtual_screen
done
# The release, built twice and tried from its zips as a user would.
sh scripts/test-release.sh || status=1
exit $status
