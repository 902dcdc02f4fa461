#!/bin/sh
# Opens the emulator's window (build/quorix) on a ROM image: the demo program
# of tests/roms/demo.s unless an image is named. Esc stops the game, closing
# the window ends the program. Without a display quorix says so and exits non-zero; run it
# headless then (QUORIX_UI=headless), or use the headless tool:
#
#   ./run.sh [GAME.sfc] [quorix options]
#   ./run.sh --headless [GAME.sfc] [qrx-run options]
#
# --headless runs the image with qrx-run for ten seconds of emulated time and
# writes the last picture (build/last.png), the sound (build/last.wav) and
# the work RAM (build/last.wram).
set -e
here=$(cd "$(dirname "$0")" && pwd)
headless=no
if [ "${1:-}" = "--headless" ]; then
    headless=yes
    shift
fi
rom=$here/build/roms/demo.sfc
case "${1:-}" in
    ""|-*) ;;
    *) rom=$1; shift ;;
esac
if [ "$headless" = yes ]; then
    "$here/build/qrx-run" --frames 600 --png "$here/build/last.png" --wav "$here/build/last.wav" \
        --dump-wram "$here/build/last.wram" "$@" "$rom"
    echo "Wrote build/last.png, build/last.wav and build/last.wram"
    exit 0
fi
# quorix keeps its log (debug.log), its settings (QUORIX.INI) and the
# battery RAM (Snapshots/) in the current directory: run it in build/.
case "$rom" in
    /*) ;;
    *) rom=$(pwd)/$rom ;;
esac
cd "$here/build"
exec ./quorix "$@" "$rom"
