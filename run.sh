#!/bin/sh
# Runs a ROM image headless for ten seconds of emulated time and writes the
# last picture (build/last.png), the sound (build/last.wav) and the work RAM
# (build/last.wram). Without an argument it runs the demo program of
# tests/roms/demo.s. Further arguments go to qrx-run before the image.
set -e
here=$(cd "$(dirname "$0")" && pwd)
rom=${1:-$here/build/roms/demo.sfc}
[ $# -gt 0 ] && shift
"$here/build/qrx-run" --frames 600 --png "$here/build/last.png" --wav "$here/build/last.wav" \
    --dump-wram "$here/build/last.wram" "$@" "$rom"
echo "Wrote build/last.png, build/last.wav and build/last.wram"
