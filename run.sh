#!/bin/sh
# Runs a ROM image headless for ten seconds of emulated time and writes the
# last picture and the memory dumps into build/. Without an argument it runs
# the demo program of tests/roms/demo.s.
set -e
here=$(cd "$(dirname "$0")" && pwd)
rom=${1:-$here/build/roms/demo.sfc}
exec "$here/build/qrx-run" --frames 600 --dump-wram "$here/build/last.wram" "$rom"
