#!/usr/bin/env bash
# The main job on the built-in demo machine: sets up what is missing, builds, makes a demo working
# directory (DEVICE.TXT, SERIAL.TXT, a firmware image and its address file, all made by the project's
# own tool), then programs the emulated demo reader, prints the report and the history row the job left.
# Extra arguments are passed to kestrel-isp (e.g. ./run.sh --json).
set -euo pipefail
cd "$(dirname "$0")"
# Only what the demo needs is built here; ./test.sh builds the rest.
BUILD_TARGETS="kestrel-isp kestrel-demo-images" ./scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
work="$BUILD_DIR/demo-work"
rm -rf "$work"
mkdir -p "$work"
"$BUILD_DIR/bin/kestrel-demo-images" "$work" >/dev/null
echo "Demo working directory: $work ($(ls "$work" | tr '\n' ' '))"
echo "Programming the emulated demo reader:"
"$BUILD_DIR/bin/kestrel-isp" --emulate demo --workdir "$work" "$@" program
echo
echo "The job history of $work/kestrel-history.db:"
"$BUILD_DIR/bin/kestrel-isp" --workdir "$work" history
