#!/usr/bin/env bash
# Builds the tests of the ASPI line (whose library completes requests on its own thread) with
# thread checking and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
WERROR=OFF
if [ "${KESTREL_WERROR:-0}" = 1 ]; then WERROR=ON; fi # compiler warnings are errors (CI)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=thread \
      -DKESTREL_BUILD_GUI=OFF -DKESTREL_BUILD_BENCH=OFF -DKESTREL_WARNINGS_AS_ERRORS=$WERROR >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target device_tests emulator_tests update_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$BUILD_DIR/bin/device_tests" --gtest_brief=1 --gtest_filter='Aspi*'
"$BUILD_DIR/bin/emulator_tests" --gtest_brief=1 --gtest_filter='Aspi*:Trace*'
"$BUILD_DIR/bin/update_tests" --gtest_brief=1 --gtest_filter='*Aspi*'
