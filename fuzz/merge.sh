#!/usr/bin/env bash
# Minimises a target's corpus: fuzz/merge.sh TARGET [MORE_CORPUS_DIR...]
# merges fuzz/corpus/TARGET and the given folders into one set of inputs
# that keeps their coverage, and makes that the new fuzz/corpus/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target="${1:?target: program, lexer or preprocessor}"
shift
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${target}_fuzzer" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/merged"
sources=("$root/fuzz/corpus/$target")
for dir in "$@"; do sources+=("$(cd "$dir" && pwd)"); done
ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=256" \
  "$root/build/fuzz/bin/${target}_fuzzer" -merge=1 -max_len=65536 -timeout=10 \
  -rss_limit_mb=2560 "$work/merged" "${sources[@]}" >"$work/log" 2>&1 ||
  { tail -n 30 "$work/log" >&2; exit 1; }
grep -a "MERGE-OUTER" "$work/log" | tail -n 2
rm -f "$root/fuzz/corpus/$target"/*
cp "$work/merged"/* "$root/fuzz/corpus/$target/"
echo "fuzz/corpus/$target: $(ls "$root/fuzz/corpus/$target" | wc -l) inputs"
