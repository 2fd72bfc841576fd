#!/usr/bin/env bash
# Builds the fuzz preset and runs the program fuzzer for N seconds (default
# 60) from the seed corpus. Fails on any finding; prints the final stats.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds="${1:-60}"
cmake --preset fuzz
cmake --build --preset fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp fuzz/corpus/* "$work/corpus/" 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$root/build/fuzz/bin/program_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/qn.dict" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" 2>&1 |
  tee "$work/log" | grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE|pulse)|stat::|SUMMARY|ERROR|==)' || true
if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$work/log"; then
  echo "fuzz: finding; log follows" >&2
  tail -n 80 "$work/log" >&2
  exit 1
fi
grep -q 'Done [0-9]* runs' "$work/log" || { echo "fuzz: did not finish" >&2; tail -n 40 "$work/log" >&2; exit 1; }
echo "fuzz: no findings in ${seconds}s"
