#!/bin/sh
# The release as make test checks it: made twice, in build folders of
# different names, to the same bytes; then each zip unpacked into a fresh
# folder and its program run in a fresh prefix of its kind.
set -eu
cd "$(dirname "$0")/.."
sh scripts/dist.sh build >/dev/null
# The second run always starts from nothing.
rm -rf build/release-again
sh scripts/dist.sh build/release-again >/dev/null
python3 tests/release/check_release.py build build/release-again
