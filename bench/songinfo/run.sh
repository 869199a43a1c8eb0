#!/usr/bin/env bash
# Times LoadSongInfo over a folder of a few hundred varied files and, in turns in the
# same process, a floor that opens each file, reads the same blocks at the same
# offsets (as LoadSongInfo read them) and closes it. Warm cache.
#   bench/songinfo/run.sh [build-dir] [ROUNDS]     (default: build, 21)
# Last line: songinfo/floor ratio: R (min-max)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
ROUNDS=${2:-21}
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target bench_songinfo >/dev/null
BENCH="$BUILD_DIR/bench/songinfo/bench_songinfo"
DIR=bench/out/songinfo
rm -rf "$DIR"
"$BENCH" make "$DIR" >/dev/null
"$BENCH" time "$DIR" "$ROUNDS"
