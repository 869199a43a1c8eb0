#!/usr/bin/env bash
# The audio engine's benchmark. Usage: bench/engine/run.sh [build-dir] [RUNS]   (default: build, 5)
# Needs lame (to encode the test songs).
# Encodes a 5-minute song at 128 and 320 kbit/s, then measures:
#   - the time BASS_StreamCreateFile takes on the 5-minute files, and on one with a song of
#     another rate joined on
#   - real-time playback CPU of the whole process with a 10 ms level poll, in turns: the
#     engine, a bare libmpg123 + SDL2 loop with SDL's default buffer size, and the bare loop
#     with the engine's buffer size
#   - decoding CPU per minute of audio: the engine's decoder thread against a plain
#     libmpg123 decode loop in the same process, each thread's own CPU clock
#   - the song change without a gap (zk_bench_gapless): the silent sample frames at the seam
#     between two songs cut from one tone, on SDL's disk driver (target 0), and the wall and
#     CPU time of opening the next 5-minute song ahead and queueing it (target < 20 ms)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-5}
command -v lame >/dev/null || { echo "run.sh: lame is needed (apt-get install lame)" >&2; exit 1; }
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target zk_bench_engine zk_bench_gapless >/dev/null
BIN="$BUILD/bench/engine/zk_bench_engine"
GAPLESS="$BUILD/bench/engine/zk_bench_gapless"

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
echo "== real-time playback"
"$BIN" realtime "$tmp/song128.mp3" "$RUNS" 2>/dev/null
echo "== decoding CPU per minute of audio"
for kbps in 128 320; do "$BIN" decode "$tmp/song$kbps.mp3" "$RUNS" 2>/dev/null; done
echo "== song change without a gap"
# Two songs cut from one 20-second tone at sample frame 441,001 (not on a boundary of
# LAME's 1,152-sample frames), each encoded with its own info frame (delay and padding).
"$BIN" tone 20 > "$tmp/album.raw"
head -c $((441001 * 4)) "$tmp/album.raw" > "$tmp/part1.raw"
tail -c +$((441001 * 4 + 1)) "$tmp/album.raw" > "$tmp/part2.raw"
for part in 1 2; do
  lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 --cbr "$tmp/part$part.raw" "$tmp/part$part.mp3" 2>/dev/null
done
rm -f "$tmp/album.raw" "$tmp/part1.raw" "$tmp/part2.raw"
"$GAPLESS" gap "$tmp/part1.mp3" "$tmp/part2.mp3" 11 2>/dev/null
for kbps in 128 320; do "$GAPLESS" open "$tmp/song$kbps.mp3" 21 2>/dev/null; done
