#!/usr/bin/env bash
# Load benchmark: the player's folder search + album rebuild against what a user
# would otherwise run to list the same library, `find | sort`, alternately and
# several times on the same warm tree.
#   bench/load/run.sh [BUILD_DIR] [RUNS]
# Trees are made once under bench/out/. The last line is the figure for the
# 65,535-file tree in 5,000 folders: "load/find ratio: R" (median of the paired ratios).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-9}
OUT=$PWD/bench/out
cmake --build "$BUILD" --target bench_gen_library bench_load bench_window_load >/dev/null
GEN=$BUILD/bench/load/bench_gen_library
LOAD=$BUILD/bench/load/bench_load

make_tree() { # name args...
  local name=$1; shift
  if [ ! -f "$OUT/$name.done" ]; then
    rm -rf "${OUT:?}/$name"; mkdir -p "$OUT/$name"
    "$GEN" "$OUT/$name" "$@" >/dev/null
    touch "$OUT/$name.done"
  fi
}
make_tree lib65k --files 65535 --folders 5000
make_tree lib65k-flat --files 65535 --one-per-folder
make_tree lib200k --files 200000 --folders 15000

reference() {
  find "$1" -name '.*' -prune -o -type f \( -iname '*.mp1' -o -iname '*.mp2' -o -iname '*.mp3' \) -print | LC_ALL=C sort -f >/dev/null
}
ours() { "$LOAD" "$1" >/dev/null; }

ms_of() { # command... -> milliseconds of wall time
  local s=$EPOCHREALTIME
  "$@"
  local e=$EPOCHREALTIME
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.2f", (e - s) * 1000 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_tree() { # name -> prints a line, sets RATIO
  local root=$OUT/$1 ours_ms=() ref_ms=() ratios=()
  # Both lists must agree on how many files there are.
  local n_ours n_ref
  n_ours=$("$LOAD" "$root" | awk '{ print $1 }')
  n_ref=$(find "$root" -name '.*' -prune -o -type f \( -iname '*.mp1' -o -iname '*.mp2' -o -iname '*.mp3' \) -print | wc -l)
  [ "$n_ours" = "$n_ref" ] || { echo "$1: file counts differ: $n_ours vs $n_ref" >&2; exit 1; }
  ours "$root"; reference "$root" # warm the cache
  for ((i = 0; i < RUNS; i++)); do
    local a b
    a=$(ms_of ours "$root"); b=$(ms_of reference "$root")
    ours_ms+=("$a"); ref_ms+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  done
  local mo mr
  mo=$(printf '%s\n' "${ours_ms[@]}" | median); mr=$(printf '%s\n' "${ref_ms[@]}" | median)
  RATIO=$(printf '%s\n' "${ratios[@]}" | median)
  printf '%-12s %6s files  player %8.1f ms  find|sort %8.1f ms  ratio %s\n' "$1" "$n_ours" "$mo" "$mr" "$RATIO"
}

bench_tree lib65k-flat
bench_tree lib200k
bench_tree lib65k
MAIN=$RATIO
QT_QPA_PLATFORM=offscreen "$BUILD/bench/load/bench_window_load" "$OUT/lib65k" | sed 's/^/window load: /'
echo "load/find ratio: $MAIN"
