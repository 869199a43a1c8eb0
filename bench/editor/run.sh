#!/usr/bin/env bash
# The play list editor with 65,535 entries: open, select and remove a block of 10,000,
# close with OK; against a plain QListWidget dialog doing the same job (items added one
# by one, the selected ones deleted one at a time). Median of RUNS runs each, run
# alternately in one process.
# Usage: bench/editor/run.sh [build-dir] [runs] [xcb|offscreen]
#   (defaults: build, 5, xcb under xvfb-run when it is there, else offscreen)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-5}
PLATFORM=${3:-}
if [ -z "$PLATFORM" ]; then
  if command -v xvfb-run >/dev/null; then PLATFORM=xcb; else PLATFORM=offscreen; fi
fi
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target bench_editor >/dev/null
BIN="$BUILD/bench/editor/bench_editor"
if [ "$PLATFORM" = xcb ]; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$BIN" "$RUNS"
else
  QT_QPA_PLATFORM=offscreen "$BIN" "$RUNS"
fi
