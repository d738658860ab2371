#!/bin/sh
# Builds the release from the tree as it is: both programs with the release
# flags and without the tests, each in a build folder of its own, packed into
# DIST/Mirvane-<version>-win32.zip and -win64.zip with DIST/SHA256SUMS.
# usage: dist.sh [WORK]: builds in WORK/dist-i686 and WORK/dist-x86_64 and
# packs into WORK/dist; WORK is build unless given.
set -eu
cd "$(dirname "$0")/.."
work=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

# The version block's own line, "#define MIRVANE_VERSION 1, 0, 0, 1", gives 1.0.0.1.
version=$(sed -n 's/^#define MIRVANE_VERSION \([0-9][0-9, ]*\)$/\1/p' res/Mirvane.rc | tr -d ' ' | tr , .)
case "$version" in
    *.*.*.*) ;;
    *)
        echo "dist: no version in res/Mirvane.rc" >&2
        exit 1
        ;;
esac
# The zips' entries carry the commit's time, the same in every clone.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)}

for arch in i686 x86_64; do
    folder="$work/dist-$arch"
    if [ ! -f "$folder/CMakeCache.txt" ]; then
        cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
            -DMIRVANE_TESTS=OFF >/dev/null
    fi
    cmake --build "$folder" -j "$jobs" --target Mirvane -- --no-print-directory
done

rm -rf "$work/dist"
python3 scripts/package.py "$version" "$epoch" "$work/dist" "$work/dist-i686/Mirvane.exe" \
    "$work/dist-x86_64/Mirvane.exe"
echo "$work/dist:"
cat "$work/dist/SHA256SUMS"
