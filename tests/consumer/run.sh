#!/usr/bin/env bash
# Installs a configured QN Script build into a fresh prefix, then builds the
# consumer host against that prefix twice, with find_package and with
# pkg-config, and runs both. Usage: tests/consumer/run.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
expected="sqrt 4 scale 10
area 125
bad.qn 2 Undefined variable"

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
got="$("$work/cmake/consumer" "$here/consumer.qn")"
[ "$got" = "$expected" ] || { echo "consumer (find_package): got '$got'"; exit 1; }

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig:$work/prefix/lib/$(gcc -print-multiarch 2>/dev/null)/pkgconfig"
libdir="$(pkg-config --variable=libdir qnscript)"
# shellcheck disable=SC2046
g++ -std=c++17 "$here/consumer.cpp" -o "$work/consumer-pc" $(pkg-config --cflags --libs qnscript) \
  -Wl,-rpath,"$libdir"
got="$("$work/consumer-pc" "$here/consumer.qn")"
[ "$got" = "$expected" ] || { echo "consumer (pkg-config): got '$got'"; exit 1; }
echo "consumer: find_package and pkg-config builds run"
