#!/usr/bin/env bash
# Builds the window's tests with thread checking and runs them: the firmware jobs run on a thread
# of their own and talk to the window through its event loop.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TSAN_GUI_BUILD_DIR:-build-tsan-gui}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=thread -DKESTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target gui_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-qt.supp"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/gui_tests" --gtest_brief=1
