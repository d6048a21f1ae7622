#!/usr/bin/env bash
# What kestrel-isp costs on a real kernel: boots the QEMU guest of the kernel tests with the emulated
# reader on its USB controller and times, on the guest's clock, the program's start-up, a long run
# of GetInfo clicks (to get the time of one pass-through request through usb-storage and sg), and a
# verify plus a programming run; with strace on the host, also the SG_IO calls alone. Run after
# ./test.sh (it uses build/bin and build/kernel-guest).
#
#   bench/kernel-timings.sh [CLICKS]     CLICKS GetInfo clicks in one run (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
cache=${BUILD_DIR:-build}/kernel-guest
clicks=${1:-200}

scripts/kernel-guest.sh prepare "$cache"
tmp=$(mktemp -d)
trap 'kill "$reader" 2>/dev/null || true; rm -rf "$tmp"' EXIT

"$bin/kestrel-demo-images" "$tmp/work" >/dev/null
cp "$tmp/work/DEMO.BIN" "$tmp/flash.bin"
cat >"$tmp/reader.json" <<EOF
{"os": "linux", "date": "2026-03-16", "disks": [],
 "readers": [{"slots": ["C"], "serial": "000000000001", "flash": "$tmp/flash.bin"}]}
EOF
getinfos=$(printf ' getinfo%.0s' $(seq "$clicks"))
# With strace on the host, the guest also times the SG_IO calls alone (their time in the kernel).
programs=(--program "$bin/kestrel-isp")
sgio=''
if command -v strace >/dev/null; then
    programs+=(--program "$(command -v strace)")
    sgio=$(cat <<'EOF'
strace -T -e trace=ioctl -o /tmp/calls kestrel-isp CLICKS >/dev/null 2>&1
sed -n 's/.*SG_IO.*<\([0-9.]*\)>$/\1/p' /tmp/calls |
    awk '{ s += $1; n++ } END { if (n) printf "sgio %d %.2f\n", n, s * 1000 / n }'
EOF
)
    sgio=${sgio/CLICKS/$getinfos}
fi
cat >"$tmp/commands.sh" <<EOF
# Seconds on the guest's clock around one command.
t() { read a _ </proc/uptime; "\$@" >/dev/null 2>&1; rc=\$?; read b _ </proc/uptime; echo "timing \$1 \$2 \$a \$b rc=\$rc"; }
t kestrel-isp --version
t kestrel-isp devices
t kestrel-isp getinfo
t kestrel-isp $getinfos
$sgio
t kestrel-isp verify program
EOF

# The requests the program itself sends for one and for CLICKS clicks, counted on the emulated PC.
requests() {
    "$bin/kestrel-isp" --emulate "$tmp/reader.json" --workdir "$tmp/work" --trace "$tmp/count.trace" "$@" \
        >/dev/null 2>&1 || true
    grep -c '"via":"passthrough"' "$tmp/count.trace"
}
one=$(requests getinfo)
# shellcheck disable=SC2086  # one word per click
many=$(requests $getinfos)

"$bin/kestrel-usb-reader" "$tmp/reader.json" --socket "$tmp/reader.sock" &
reader=$!
for _ in $(seq 100); do [[ -S $tmp/reader.sock ]] && break; sleep 0.05; done
scripts/kernel-guest.sh boot "$cache" "${programs[@]}" --files "$tmp/work" \
    --usb-redir "$tmp/reader.sock" --disks 1 --rtc 2026-03-16T12:00:00 -- "$tmp/commands.sh" \
    >"$tmp/console" 2>"$tmp/boot"
wait "$reader" || true

# The Kth timing line's seconds, in the order of the commands above.
took() { awk -v k="$1" '$1 == "timing" && ++n == k { printf "%.2f", $5 - $4 }' "$tmp/console"; }
version=$(took 1)
devices=$(took 2)
single=$(took 3)
repeated=$(took 4)
job=$(took 5)
per_request=$(awk -v a="$single" -v b="$repeated" -v n="$one" -v m="$many" \
    'BEGIN { printf "%.2f", (b - a) * 1000 / (m - n) }')

echo "guest boot (QEMU start to the commands): $(sed -n 's/.*begin after \([0-9.]*\) s.*/\1/p' "$tmp/boot") s"
echo "kestrel-isp --version (process start):   $version s"
echo "kestrel-isp devices:                     $devices s"
echo "kestrel-isp getinfo ($one requests):      $single s"
echo "kestrel-isp with $clicks getinfo ($many requests): $repeated s"
echo "one pass-through request, program work included: $per_request ms"
echo "kestrel-isp verify program (200 ms of prescribed waits included): $job s"
awk '$1 == "sgio" { printf "one SG_IO call alone (mean of %d, time in the kernel, strace -T): %s ms\n", $2, $3 }' "$tmp/console"
