#!/usr/bin/env bash
# Builds the fuzz targets with Clang's libFuzzer and address and undefined-behaviour checking (in
# build-fuzz) and runs each for a bounded time on a temporary copy of its seed corpus, so the
# repository is never changed. Exits non-zero when any target finds a crash; the input that did it
# is kept in build-fuzz/artifacts/.
#
#   FUZZ_SECONDS   seconds per target (default 20)
#   FUZZ_ARGS      further libFuzzer options
#   FUZZ_TARGETS   the targets to run (default: all)
#   FUZZ_BUILD_JOBS  parallel build jobs (default: the number of cores)
#
# A long run of one target, for example before a release:
#   FUZZ_TARGETS=fuzz_device_answers FUZZ_SECONDS=900 FUZZ_ARGS=-runs=10000000 ./scripts/fuzz.sh
# or by hand on a build made by this script:
#   build-fuzz/bin/fuzz_device_answers -max_total_time=900 -runs=10000000 <copy of tests/fuzz/corpus/fuzz_device_answers>
# A crash is replayed by naming the artifact: build-fuzz/bin/<target> build-fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-20}
TARGETS=${FUZZ_TARGETS:-"fuzz_device_txt fuzz_serial_txt fuzz_image_files fuzz_device_answers fuzz_usb_reader"}

# The project's libraries get libFuzzer's coverage instrumentation too, or it would see only the
# targets' own lines. KESTREL_WERROR=1 makes compiler warnings errors (CI).
WERROR=OFF
if [ "${KESTREL_WERROR:-0}" = 1 ]; then WERROR=ON; fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DKESTREL_SANITIZE=address,undefined -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF \
    -DKESTREL_WARNINGS_AS_ERRORS=$WERROR >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target $TARGETS

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets write their input files into folders under the temporary folder: this one.
export TMPDIR="$work"
mkdir -p "$BUILD_DIR/artifacts"
failed=()
for target in $TARGETS; do
    mkdir -p "$work/$target"
    if [ -d "tests/fuzz/corpus/$target" ]; then cp -r "tests/fuzz/corpus/$target/." "$work/$target/"; fi
    echo "== $target (${SECONDS_EACH}s)"
    # shellcheck disable=SC2086
    if ! "$BUILD_DIR/bin/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -print_final_stats=1 \
         -artifact_prefix="$BUILD_DIR/artifacts/$target-" ${FUZZ_ARGS:-} "$work/$target" \
         >"$work/$target.log" 2>&1; then
        tail -n 60 "$work/$target.log"
        failed+=("$target")
    else
        grep -E '^#[0-9]+\s+DONE|^stat::number_of_executed_units|^stat::average_exec_per_sec' "$work/$target.log" || true
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing found crashes in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing: no crashes"
