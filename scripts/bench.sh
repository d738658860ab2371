#!/bin/sh
# make bench: builds the 32-bit program and its benchmark, runs the benchmark
# under Wine in a throwaway prefix on a virtual screen of its own, and prints
# the table. Arguments go to the benchmark (ScanBench --turns N ...).
set -eu
cd "$(dirname "$0")/.."
. scripts/virtual-screen.sh

build=build/i686
# The benchmark, and what it depends on (the program and the bench module), alone.
sh scripts/build.sh --target ScanBench i686

# The benchmark empties the prefix's system32 of applets while it runs, so it
# gets a prefix of its own, never the tests' or the user's.
prefix="$PWD/$build/benchprefix"
sh scripts/test-prefix.sh "$prefix" win32
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

start_virtual_screen
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; stop_virtual_screen' EXIT

echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(wine --version)"
cd "$build"
wine ./ScanBench.exe "$@"
