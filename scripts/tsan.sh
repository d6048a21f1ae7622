#!/usr/bin/env bash
# Builds with thread checking and runs the tests where several threads meet: the ASPI line (whose
# library completes requests on its own thread), the serial numbers taken by many threads, the
# station's jobs on their own threads, and the concurrency tests (two sessions on two
# threads sharing one emulated PC, two threads on one native host with a fake /sys and /dev) and the
# window's tests (its firmware jobs run on a thread of their own and talk to the window through its
# event loop; Qt itself is not built with thread checking, so scripts/tsan-qt.supp leaves its own
# code out).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
WERROR=OFF
if [ "${KESTREL_WERROR:-0}" = 1 ]; then WERROR=ON; fi # compiler warnings are errors (CI)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=thread \
      -DKESTREL_BUILD_BENCH=OFF -DKESTREL_WARNINGS_AS_ERRORS=$WERROR >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target device_tests emulator_tests update_tests app_tests concurrency_tests \
      gui_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$BUILD_DIR/bin/device_tests" --gtest_brief=1 --gtest_filter='Aspi*'
"$BUILD_DIR/bin/emulator_tests" --gtest_brief=1 --gtest_filter='Aspi*:Trace*'
"$BUILD_DIR/bin/update_tests" --gtest_brief=1 --gtest_filter='*Aspi*:SerialReservation*'
"$BUILD_DIR/bin/app_tests" --gtest_brief=1 --gtest_filter='Station*'
"$BUILD_DIR/bin/concurrency_tests" --gtest_brief=1
TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/scripts/tsan-qt.supp" QT_QPA_PLATFORM=offscreen \
  "$BUILD_DIR/bin/gui_tests" --gtest_brief=1
