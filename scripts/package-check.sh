#!/usr/bin/env bash
# Builds the Debian package, lets apt check that its dependencies resolve, then unpacks it into a
# staging folder and runs the unpacked programs: the command line on the emulated demo machine,
# with a working directory made by the unpacked kestrel-demo-images.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
WERROR=OFF
if [ "${KESTREL_WERROR:-0}" = 1 ]; then WERROR=ON; fi # compiler warnings are errors (CI)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DKESTREL_WARNINGS_AS_ERRORS=$WERROR >/dev/null
rm -f "$BUILD_DIR"/kestrel-isp_*.deb
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target package

debs=("$BUILD_DIR"/kestrel-isp_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package-check: expected one kestrel-isp_*.deb in $BUILD_DIR, found: ${debs[*]}" >&2
  exit 1
fi
deb=$(realpath "${debs[0]}")
echo "Package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

# apt wants a path with a slash to take a file for a package.
simulation=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1) || {
  echo "$simulation" >&2
  echo "package-check: apt cannot install the package" >&2
  exit 1
}
grep -E '^Inst kestrel-isp ' <<<"$simulation" || {
  echo "$simulation" >&2
  echo "package-check: apt's plan does not install kestrel-isp" >&2
  exit 1
}

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
dpkg-deb -x "$deb" "$staging/root"
bin="$staging/root/usr/bin"

# Each run's output is shown only when it goes wrong.
run() {
  local output
  output=$("$@" 2>&1) || { echo "$output" >&2; echo "package-check: failed: $*" >&2; exit 1; }
  printf '%s\n' "$output"
}
expect() { # expect TEXT OUTPUT
  [[ $2 == *"$1"* ]] || { echo "$2" >&2; echo "package-check: \"$1\" not in the output above" >&2; exit 1; }
}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
run "$bin/kestrel-demo-images" "$staging/work" >/dev/null
expect "deviceCount: 1" "$(run "$bin/kestrel-isp" --emulate demo --workdir "$staging/work" devices)"
expect "kestrel-isp" "$(run "$bin/kestrel-isp" --help)"
run "$bin/kestrel-isp" --version
expect "kestrel-isp-gui" "$(run "$bin/kestrel-isp-gui" --help)"
echo "package-check: $(basename "$deb") resolves, unpacks and runs"
