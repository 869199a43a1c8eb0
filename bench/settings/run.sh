#!/usr/bin/env bash
# Settings benchmark: a saved play list of 65,535 entries of about 80 bytes, all of
# them existing files of a generated tree. Measures, in turns, the start-up read (load
# and parse, the File keys in turn, DropMissingFiles, the option keys,
# RestoreSelection) against a one-thread floor that reads the file once and stats
# every entry, and one full save (the window's section writes, then Save) against one
# write call with its fsync; then the start-up read and its floor again with the page
# cache dropped before each run (root only; skipped where it is not allowed).
#   bench/settings/run.sh [BUILD_DIR] [WARM_RUNS] [COLD_RUNS]
# The tree is made once under bench/out/settings.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-15}
COLD=${3:-7}
OUT=$PWD/bench/out/settings
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target bench_settings >/dev/null
mkdir -p "$OUT"
"$BUILD/bench/settings/bench_settings" "$OUT" "$RUNS"
if [ "$COLD" -gt 0 ]; then
  "$BUILD/bench/settings/bench_settings" "$OUT" "$COLD" --cold || true
fi
