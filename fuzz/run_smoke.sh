#!/usr/bin/env bash
# CI's short fuzz run: every target for N seconds (default 60) from its
# corpus and regression inputs. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
for target in program lexer preprocessor; do
  fuzz/run.sh "$target" "$seconds"
done
