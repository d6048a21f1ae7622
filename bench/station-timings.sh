#!/usr/bin/env bash
# The production bench's wall time and memory with the system's waits real: one reader alone, then
# eight at once (station --until-idle), each a fresh working directory. Prints the ratio of the
# wall times and the memory each extra reader costs.
#   BUILD_DIR   the build to time (default: build)
#   RUNS        runs of each, the fastest counted (default: 5)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scenario() { # readers -> file
    local n=$1 file="$work/bench-$1.json" readers=""
    for i in $(seq 0 $((n - 1))); do
        readers+="${readers:+,}{\"serial\":\"TIME$(printf %08d "$i")\",\"slots\":[\"$(printf "\\x$(printf %x $((69 + i)))")\"]}"
    done
    echo "{\"os\":\"winxp\",\"realTime\":true,\"readers\":[$readers]}" > "$file"
    echo "$file"
}

measure() { # readers -> "seconds kilobytes" of the fastest run
    local file best=""
    file=$(scenario "$1")
    for _ in $(seq "$RUNS"); do
        local dir="$work/w-$1-$RANDOM"
        mkdir -p "$dir"
        "$BUILD_DIR/bin/kestrel-demo-images" "$dir" >/dev/null
        local line
        line=$( { /usr/bin/time -f "%e %M" "$BUILD_DIR/bin/kestrel-isp" --emulate "$file" --workdir "$dir" \
                  station --until-idle >/dev/null; } 2>&1 | tail -1)
        if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
            best=$line
        fi
    done
    echo "$best"
}

one=$(measure 1)
eight=$(measure 8)
read -r t1 m1 <<<"$one"
read -r t8 m8 <<<"$eight"
echo "one reader:    ${t1} s, ${m1} KB"
echo "eight readers: ${t8} s, ${m8} KB"
awk -v t1="$t1" -v t8="$t8" -v m1="$m1" -v m8="$m8" \
    'BEGIN { printf "wall-time ratio: %.2f; memory per extra reader: %.0f KB\n", t8 / t1, (m8 - m1) / 7 }'
