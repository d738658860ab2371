#!/bin/sh
# Configures (once) and builds the given targets: i686, x86_64 or both.
# With --target NAME first, only that CMake target and what it needs.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
target=""
if [ "${1:-}" = "--target" ]; then
    target="--target $2"
    shift 2
fi
for arch in "$@"; do
    if [ ! -f "build/$arch/CMakeCache.txt" ]; then
        cmake -S . -B "build/$arch" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "build/$arch" -j "$jobs" $target -- --no-print-directory
done
