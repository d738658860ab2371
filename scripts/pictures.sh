#!/bin/sh
# Makes the README's pictures again: the end-to-end run of the 32-bit build
# saves what the screen shows at four of its cases into docs/.
set -eu
cd "$(dirname "$0")/.."
sh scripts/build.sh i686
python3 tests/e2e/drive.py build/i686 win32 --pictures docs
ls docs/mirvane-*.png
