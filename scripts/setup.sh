#!/usr/bin/env bash
# Installs what the build needs (only what is missing) and configures and builds the project.
# Idempotent: safe to run again; used by both quick-start commands and by CI.
#
#   KESTREL_WERROR=1   compiler warnings are errors (KESTREL_WARNINGS_AS_ERRORS; CI sets it)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libcli11-dev libsgutils2-dev nettle-dev libsqlite3-dev xvfb xauth
          dpkg-dev file librsvg2-bin desktop-file-utils groff-base)
# The kernel tests' guest and its emulated USB reader; a build of chosen targets (./run.sh) does
# without them.
if [ -z "${BUILD_TARGETS:-}" ]; then
  packages+=(qemu-system-x86 busybox-static cpio kmod libusbredirparser-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

BUILD_DIR=${BUILD_DIR:-build}
# KESTREL_WERROR=1 (as CI sets it) fails the build on any compiler warning; the option is passed
# either way, so a build directory configured once with it does not keep it.
WERROR=OFF
if [ "${KESTREL_WERROR:-0}" = 1 ]; then WERROR=ON; fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DKESTREL_WARNINGS_AS_ERRORS=$WERROR >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
