#!/usr/bin/env bash
# The audio engine's benchmark. Usage: bench/engine/run.sh [build-dir]   (default: build)
# Needs lame (to encode the test songs) and mpg123 (the reference decoder).
# Encodes a 5-minute song at 128 and 320 kbit/s, then measures:
#   - CPU per minute of audio: the engine playing as fast as SDL's disk driver lets it,
#     against `mpg123 -q -t` on the same files; the last line is their ratio
#   - CPU over 10 s of real-time playback with a 10 ms level poll (and a bare libmpg123 +
#     SDL2 loop doing the same, for scale)
#   - the time BASS_StreamCreateFile takes on the 5-minute files, and on one with a song of
#     another rate joined on
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
for tool in lame mpg123; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed (apt-get install $tool)" >&2; exit 1; }
done
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target zk_bench_engine >/dev/null
BIN="$BUILD/bench/engine/zk_bench_engine"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$BIN" tone 300 > "$tmp/song.raw"
for kbps in 128 320; do
  lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b "$kbps" --cbr "$tmp/song.raw" "$tmp/song$kbps.mp3" 2>/dev/null
done
rm -f "$tmp/song.raw"

# A rare kind: the 128 kbit/s song with a 30-second song at 22.05 kHz mono joined on, a
# file whose format changes inside, which the engine decodes once to measure.
"$BIN" tone 30 > "$tmp/short.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian --resample 22.05 -m m -b 64 "$tmp/short.raw" "$tmp/short22.mp3" 2>/dev/null
cat "$tmp/song128.mp3" "$tmp/short22.mp3" > "$tmp/joined.mp3"
rm -f "$tmp/short.raw"

echo "== stream open (5-minute song, the exact length measured)"
for kbps in 128 320; do "$BIN" open "$tmp/song$kbps.mp3" 21 2>/dev/null; done
echo "== stream open (the same song with a song of another rate joined on)"
"$BIN" open "$tmp/joined.mp3" 5 2>/dev/null
echo "== real-time playback, dummy driver, 10 s, median of 5"
"$BIN" realtime "$tmp/song128.mp3" 5 2>/dev/null
"$BIN" bare "$tmp/song128.mp3" 5 2>/dev/null
echo "== decoding CPU, median of 5"
# SDL's disk driver with no delay calls the output callback in a tight loop, so its thread
# burns a core for as long as the decoder thread works: the whole-process figure counts
# that loop. The decoder thread's own share is printed as well.
engine=0; decoder=0; ref=0
sum() { awk -v a="$1" -v b="$2" 'BEGIN {print a + b}'; }
for kbps in 128 320; do
  out=$("$BIN" decode "$tmp/song$kbps.mp3" 5 2>/dev/null)
  echo "$out"
  engine=$(sum "$engine" "$(echo "$out" | awk '/engine cpu/ {print $(NF-1)}')")
  decoder=$(sum "$decoder" "$(echo "$out" | awk '/decoder thread/ {print $(NF-1)}')")
  ref=$(sum "$ref" "$(echo "$out" | awk '/mpg123 -t cpu/ {print $(NF-1)}')")
done
awk -v d="$decoder" -v r="$ref" 'BEGIN {printf "decoder thread/mpg123 cpu ratio: %.3f\n", d / r}'
awk -v e="$engine" -v r="$ref" 'BEGIN {printf "engine/mpg123 cpu ratio: %.3f\n", e / r}'
