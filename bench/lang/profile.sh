#!/bin/sh
# Instructions per loop iteration of one workload under callgrind, for qn and
# lua5.4. Each is run at two sizes (given on standard input, as run.py
# does); the difference of the two totals divided by the difference of the
# iterations is the cost of one iteration, without start-up and loading.
#
# Usage: bench/lang/profile.sh [WORKLOAD [N1 N2]]     (default: loop)
#   WORKLOAD  fib, loop, list, calls or appends; for fib N1 and N2 are the
#             arguments and an iteration is one call of fib.
#   QN_CMD    qn command line, the program appended (default: build/release/bin/qn
#             run, else build/release/bin/qn_example)
#   LUA_CMD   default: lua5.4
#   KEEP=DIR  keep the callgrind.out files in DIR (for callgrind_annotate)
# Where an engine does quadratic work (a copy per element or per append) the
# cost of one iteration grows with the sizes; compare figures of equal sizes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

workload=${1:-loop}
case $workload in
  fib) n1=${2:-15}; n2=${3:-20} ;;
  loop|calls) n1=${2:-20000}; n2=${3:-60000} ;;
  appends) n1=${2:-5000}; n2=${3:-15000} ;;
  list) n1=${2:-2000}; n2=${3:-6000} ;;
  *) echo "unknown workload '$workload' (fib, loop, list, calls, appends)" >&2; exit 2 ;;
esac

if [ -z "${QN_CMD:-}" ]; then
  if [ -x build/release/bin/qn ]; then QN_CMD="build/release/bin/qn run"
  else QN_CMD="build/release/bin/qn_example"; fi
fi
LUA_CMD=${LUA_CMD:-lua5.4}
command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 2; }
command -v "${LUA_CMD%% *}" >/dev/null ||
  { echo "needs ${LUA_CMD%% *} (apt-get install lua5.4, or run bench/lang/run.py once as root)" >&2; exit 2; }

out=${KEEP:-$(mktemp -d)}
mkdir -p "$out"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$out"' EXIT

# Iterations a size stands for: calls of fib(n) for fib, else n itself.
iterations() {
  if [ "$workload" = fib ]; then
    awk -v n="$1" 'BEGIN { a = 0; b = 1; for (i = 0; i < n + 1; i++) { t = a + b; a = b; b = t }
                           printf "%d", 2 * a - 1 }'
  else
    echo "$1"
  fi
}

# Total instructions of one run: callgrind's summary line.
instructions() {  # name command-line size
  file="$out/callgrind.out.$1.$workload.$3"
  # shellcheck disable=SC2086
  echo "$3" | valgrind --tool=callgrind --callgrind-out-file="$file" $2 >"$out/$1.$3.stdout" 2>"$out/$1.$3.log" ||
    { echo "$1 failed under callgrind, see:" >&2; tail -5 "$out/$1.$3.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$file"
}

i1=$(iterations "$n1")
i2=$(iterations "$n2")
echo "workload $workload, sizes $n1 and $n2 ($i1 and $i2 iterations), callgrind instructions:"
per_qn=
for lang in qn lua5.4; do
  if [ "$lang" = qn ]; then cmd="$QN_CMD $here/$workload.qn"; else cmd="$LUA_CMD $here/$workload.lua"; fi
  a=$(instructions "$lang" "$cmd" "$n1")
  b=$(instructions "$lang" "$cmd" "$n2")
  per=$(awk -v a="$a" -v b="$b" -v i="$i1" -v j="$i2" 'BEGIN { printf "%.1f", (b - a) / (j - i) }')
  printf '%-7s %14s at %s, %14s at %s: %s per iteration\n' "$lang" "$a" "$n1" "$b" "$n2" "$per"
  if [ "$lang" = qn ]; then per_qn=$per; else
    awk -v q="$per_qn" -v l="$per" 'BEGIN { printf "qn/lua5.4: %.2fx\n", q / l }'
  fi
done
[ -z "${KEEP:-}" ] || echo "callgrind files in $out (callgrind_annotate FILE)"
