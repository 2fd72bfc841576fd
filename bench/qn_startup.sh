#!/usr/bin/env bash
# Startup cost of the qn command, whole process: `qn run` of a program with
# an empty main against `lua5.4 -e ''`, interleaved, in one run. Prints the
# median, the 10th and 90th percentile of each and the ratio of the medians.
# Usage: bench/qn_startup.sh [QN_BINARY] [RUNS]   (default build/release/bin/qn, 300)
set -euo pipefail
cd "$(dirname "$0")/.."
qn=${1:-build/release/bin/qn}
runs=${2:-300}
lua=$(command -v lua5.4 || true)
[ -x "$qn" ] || { echo "no $qn: cmake --preset release && cmake --build --preset release --target qn" >&2; exit 1; }
[ -n "$lua" ] || { echo "lua5.4 is not installed (Debian: lua5.4)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'void main() {\n}\n' > "$work/empty.qn"
"$qn" run "$work/empty.qn"  # warm the page cache

: > "$work/qn.times"
: > "$work/lua.times"
for ((i = 0; i < runs; i++)); do
  t0=$EPOCHREALTIME; "$qn" run "$work/empty.qn"; t1=$EPOCHREALTIME
  "$lua" -e ''; t2=$EPOCHREALTIME
  echo "$t0 $t1" >> "$work/qn.times"
  echo "$t1 $t2" >> "$work/lua.times"
done

stats() {  # median p10 p90 in milliseconds
  awk '{ printf "%.3f\n", ($2 - $1) * 1000 }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int((NR + 1) / 2)], v[int(NR * 0.1) + 1], v[int(NR * 0.9)] }'
}
read -r qm q10 q90 < <(stats "$work/qn.times")
read -r lm l10 l90 < <(stats "$work/lua.times")
echo "runs: $runs"
echo "qn run empty.qn : median ${qm} ms (p10 ${q10}, p90 ${q90})"
echo "lua5.4 -e ''    : median ${lm} ms (p10 ${l10}, p90 ${l90})"
awk -v a="$qm" -v b="$lm" 'BEGIN { printf "ratio qn / lua  : %.2fx\n", a / b }'
