#!/usr/bin/env bash
# Find on the 65,535-song library: the time from a keystroke in the Find box to its
# matches shown (one, two and three letters, and a word that matches nothing),
# paired with one memmem pass over the folded names; and the build of the folded
# names, paired with the load of the same tree.
#   bench/find/run.sh [BUILD_DIR] [ROUNDS] [xcb|offscreen]
#   (defaults: build, 21, xcb under xvfb-run when it is there, else offscreen)
# The library is made once under bench/out/lib65k, as the load benchmark makes it.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${2:-21}
PLATFORM=${3:-}
if [ -z "$PLATFORM" ]; then
  if command -v xvfb-run >/dev/null; then PLATFORM=xcb; else PLATFORM=offscreen; fi
fi
OUT=$PWD/bench/out
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target bench_gen_library bench_find >/dev/null
if [ ! -f "$OUT/lib65k.done" ]; then
  rm -rf "${OUT:?}/lib65k"; mkdir -p "$OUT/lib65k"
  "$BUILD/bench/load/bench_gen_library" "$OUT/lib65k" --files 65535 --folders 5000 >/dev/null
  touch "$OUT/lib65k.done"
fi
BIN="$BUILD/bench/find/bench_find"
if [ "$PLATFORM" = xcb ]; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$BIN" "$OUT/lib65k" "$ROUNDS"
else
  QT_QPA_PLATFORM=offscreen "$BIN" "$OUT/lib65k" "$ROUNDS"
fi
