#!/usr/bin/env bash
# Load benchmark: the player's folder search + album rebuild against a single-thread
# floor built in the same process (readdir + sort + group) and against `find | sort`,
# the reference a user would run, in turns, warm, warm with one core kept busy, and cold.
#   bench/load/run.sh [BUILD_DIR] [WARM_RUNS] [COLD_RUNS]
# Trees are made once under bench/out/. Cold rounds drop the page cache before each
# run and need root; where that is not allowed they are reported as skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
WARM=${2:-9}
COLD=${3:-5}
OUT=$PWD/bench/out
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
make_tree lib65k-all --files 65535 --folders 5000 --all-formats
TREES=("$OUT/lib65k" "$OUT/lib65k-flat" "$OUT/lib200k")

# The player and find must agree on the files.
for t in "${TREES[@]}"; do
  n_ours=$("$LOAD" "$t" | awk '{ print $1 }')
  n_ref=$(find "$t" -name '.*' -prune -o -type f \( -iname '*.mp1' -o -iname '*.mp2' -o -iname '*.mp3' \) -print | wc -l)
  [ "$n_ours" = "$n_ref" ] || { echo "$t: file counts differ: $n_ours vs $n_ref" >&2; exit 1; }
done

"$LOAD" compare "$WARM" "${TREES[@]}"
# Warm again with one core kept busy by a spinning process, as on a machine that works
# on something else: the floor and the player meet the same competition.
( while :; do :; done ) &
busy=$!
trap 'kill $busy 2>/dev/null' EXIT
echo "warm, one core kept busy (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
"$LOAD" compare "$WARM" "$OUT/lib65k"
kill $busy
trap - EXIT
if [ "$COLD" -gt 0 ]; then
  "$LOAD" compare "$COLD" --cold "${TREES[@]}" || true
fi
# The option "All Audio Formats": the same tree with songs of every format, against the
# MPEG-only load of the design.
"$LOAD" formats "$WARM" "$OUT/lib65k" "$OUT/lib65k-all" | sed 's/^/all formats: /'
SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen "$BUILD/bench/load/bench_window_load" "$OUT/lib65k" | sed 's/^/window load: /'
