#!/usr/bin/env bash
# Builds the tests with address and undefined-behaviour checking and runs them (no window program:
# Qt's own libraries are not built with the checks).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${SANITIZE_BUILD_DIR:-build-asan}
WERROR=OFF
if [ "${KESTREL_WERROR:-0}" = 1 ]; then WERROR=ON; fi # compiler warnings are errors (CI)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=address,undefined \
      -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF -DKESTREL_WARNINGS_AS_ERRORS=$WERROR >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The kernel tests boot the checked kestrel-isp in the guest, beside the checked USB reader.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
