#!/usr/bin/env bash
# The engine on the formats libsndfile reads. Usage: bench/formats/run.sh [build-dir] [RUNS]
# (default: build, 5). Needs sox, flac, vorbis-tools and opus-tools (scripts/setup installs
# them).
# Makes a 5-minute stereo song at 44.1 kHz (the engine benchmark's chord), encodes it as
# FLAC, Ogg Vorbis, Ogg Opus, WAV and AIFF, and measures for each, in turns with the format's
# reference decoder decoding the same file to /dev/null (flac -d, oggdec, opusdec, sox):
#   - the time BASS_StreamCreateFile takes (its length found), against the reference's
#     decode of the whole file (target: under 1.2 times that)
#   - the CPU of real-time playback with the level polled every 10 ms, and of the engine's
#     decoder thread alone, against the reference's CPU per second of audio (target: within
#     1.2 times that floor)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-5}
for tool in sox flac oggenc opusenc; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed (scripts/setup installs it)" >&2; exit 1; }
done
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target zk_bench_formats zk_bench_engine >/dev/null
BIN="$BUILD/bench/formats/zk_bench_formats"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/engine/zk_bench_engine" tone 300 > "$tmp/song.raw"
sox -t raw -r 44100 -e signed -b 16 -c 2 "$tmp/song.raw" "$tmp/song.wav"
rm -f "$tmp/song.raw"
flac --silent -o "$tmp/song.flac" "$tmp/song.wav"
oggenc --quiet -o "$tmp/song.ogg" "$tmp/song.wav"
opusenc --quiet "$tmp/song.wav" "$tmp/song.opus"
sox "$tmp/song.wav" "$tmp/song.aiff"

reference() {
  case "$1" in
    *.flac) echo flac --silent --decode --stdout --force-raw-format --endian=little --sign=signed "$1" ;;
    *.ogg) echo oggdec --quiet --raw -o - "$1" ;;
    *.opus) echo opusdec --quiet --rate 48000 --no-dither "$1" - ;;
    *) echo sox "$1" -t raw -e signed -b 16 - ;;
  esac
}

for f in flac ogg opus wav aiff; do
  file="$tmp/song.$f"
  # shellcheck disable=SC2046
  "$BIN" open "$file" 21 -- $(reference "$file") 2>/dev/null
  # shellcheck disable=SC2046
  "$BIN" play "$file" "$RUNS" -- $(reference "$file") 2>/dev/null
done
