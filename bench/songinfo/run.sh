#!/usr/bin/env bash
# Times LoadSongInfo over a folder of a few hundred varied files and, in the
# same run, the reference a user would otherwise run on the same files:
# mpg123 probing each file (decoding one frame of it, no output).
#   bench/songinfo/run.sh [build-dir]      (default: build)
# Last line: songinfo us/file: N (ref: M)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
ROUNDS=${SONGINFO_ROUNDS:-20}

cmake --build "$BUILD_DIR" --target bench_songinfo >/dev/null
BENCH="$BUILD_DIR/bench/songinfo/bench_songinfo"
DIR=bench/out/songinfo
rm -rf "$DIR"
"$BENCH" make "$DIR"

out=$("$BENCH" time "$DIR" "$ROUNDS")
echo "$out" | head -n -1
ours=$(echo "$out" | tail -1 | awk '{print $3}')

if ! command -v mpg123 >/dev/null; then
  echo "mpg123 not found: install the Debian package mpg123 for the reference" >&2
  echo "songinfo us/file: $ours (ref: n/a)"
  exit 0
fi
files=("$DIR"/*.mp3)
n=${#files[@]}
mpg123 -t -n 1 -q "${files[@]}" >/dev/null 2>&1 || true # warm-up
best=
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  mpg123 -t -n 1 -q "${files[@]}" >/dev/null 2>&1 || true
  stop=$(date +%s%N)
  t=$(( (stop - start) / 1000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
ref=$(awk -v t="$best" -v n="$n" 'BEGIN { printf "%.1f", t / n }')
echo "reference: mpg123 -t -n 1 -q over the $n files, best of 5 runs"
echo "songinfo us/file: $ours (ref: $ref)"
