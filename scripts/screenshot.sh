#!/usr/bin/env bash
# Draws the main window as it stands after start-up on the emulated demo machine into
# docs/window.png. Needs no display: Qt draws offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
OUTPUT=${1:-docs/window.png}
cmake -S . -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target kestrel-window-picture kestrel-demo-images -j"${JOBS:-2}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD_DIR/bin/kestrel-demo-images" "$work" >/dev/null

mkdir -p "$(dirname "$OUTPUT")"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/kestrel-window-picture" --workdir "$work" "$OUTPUT"
echo "$OUTPUT"
# The production bench after a pass over scenarios/bench-eight.json, beside it.
STATION_OUTPUT="$(dirname "$OUTPUT")/station.png"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/kestrel-window-picture" --workdir "$work" --station \
    --emulate scenarios/bench-eight.json "$STATION_OUTPUT"
echo "$STATION_OUTPUT"
