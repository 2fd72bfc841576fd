#!/usr/bin/env bash
# Runs one fuzz target: fuzz/run.sh [-j N] [-o DIR] TARGET SECONDS
#   TARGET   program, lexer or preprocessor
#   -j N     N processes in libFuzzer's fork mode, which goes on after a
#            finding and keeps every one (default: one process that stops
#            at the first finding)
#   -o DIR   keep the work there: DIR/corpus (the seeds, the regression
#            inputs and whatever the run adds), DIR/findings, DIR/log
# Builds the fuzz preset first (clang). Exits non-zero after any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=0
out=""
while getopts "j:o:" option; do
  case $option in
    j) jobs=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
target="${1:?target: program, lexer or preprocessor}"
seconds="${2:-60}"
binary="$root/build/fuzz/bin/${target}_fuzzer"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${target}_fuzzer" >/dev/null

if [ -z "$out" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out/corpus" "$out/findings"
out=$(cd "$out" && pwd)
cp "$root/fuzz/corpus/$target"/* "$out/corpus/" 2>/dev/null || true
# An input named pending_std_* still fails inside the standard blocks under
# this build (see README.md): the unit tests replay it, the fuzzer leaves it
# out, since it would end the run at once.
find "$root/fuzz/regressions/$target" -type f ! -name 'pending_std_*' -exec cp {} "$out/corpus/" \; \
  2>/dev/null || true

# Allocations above max_allocation_size_mb fail (null, or std::bad_alloc)
# instead of ending the run, so the engine's out-of-memory reports are
# fuzzed too; libFuzzer's own malloc limit sits above that.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:max_allocation_size_mb=256"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
flags=(-max_total_time="$seconds" -max_len=65536 -len_control=20 -timeout=10 -malloc_limit_mb=512
       -rss_limit_mb=2560 -dict="$root/fuzz/$target.dict" -print_final_stats=1
       -artifact_prefix="$out/findings/")
if [ "$jobs" -gt 0 ]; then
  flags+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
"$binary" "${flags[@]}" "$out/corpus" >"$out/log" 2>&1 || true

grep -aE '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^INFO: fuzzed for' "$out/log" | tail -n 12 || true
findings=$(find "$out/findings" -type f | wc -l)
if [ "$findings" -gt 0 ] ||
   grep -qaE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|invariant broken' "$out/log"; then
  echo "fuzz $target: $findings finding(s) in $out/findings; end of the log:" >&2
  grep -aE 'ERROR:|runtime error:|invariant broken|SUMMARY:' "$out/log" | sort | uniq -c | head -n 20 >&2
  tail -n 40 "$out/log" >&2
  exit 1
fi
grep -qaE 'Done [0-9]+ runs|INFO: fuzzed for' "$out/log" ||
  { echo "fuzz $target: did not finish" >&2; tail -n 40 "$out/log" >&2; exit 1; }
echo "fuzz $target: no findings in ${seconds}s"
