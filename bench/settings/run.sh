#!/usr/bin/env bash
# Settings benchmark: a saved play list of 65,535 entries of about 80 bytes, all of
# them existing files of a generated tree. Measures, alternately and several times,
# the start-up read (load and parse, the File keys in turn, DropMissingFiles, the
# option keys, RestoreSelection) and one full save (the window's section writes, then
# Save), through the same calls the window makes, against one write call (with its
# fsync) and one read call of the same number of bytes.
#   bench/settings/run.sh [BUILD_DIR] [RUNS]
# The tree is made once under bench/out/settings. The last two lines are
# "save/floor ratio: R" (median of the paired ratios) and "startup ms: N" (median).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-15}
OUT=$PWD/bench/out/settings
cmake --build "$BUILD" --target bench_settings >/dev/null
mkdir -p "$OUT"
"$BUILD/bench/settings/bench_settings" "$OUT" "$RUNS"
