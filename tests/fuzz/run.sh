#!/usr/bin/env bash
# Builds the fuzzers with clang (ASan + UBSan) and runs each for FUZZ_SECONDS seconds
# (default 60): the three tag and frame readers, seeded from the encoded test fixtures, the
# kept regression inputs and a set of crafted inputs; and the engine's decoders of the formats
# libsndfile reads (formats), seeded with short songs the reference encoders make here (FLAC,
# Ogg Vorbis, Ogg Opus, WAV and AIFF, 8 to 24 bits and floats, mono to 5.1) and the damaged
# songs kept in tests/data/audio/damaged.
#   tests/fuzz/run.sh [fuzzer ...]     fuzzers: id3v1 id3v2 mpegaudio formats (default: all)
# Inputs that crash are written to tests/data/tags/fuzz/ (the readers; the test
# FuzzRegression replays them) and tests/data/audio/fuzz/ (formats; the engine's test
# FormatsFuzzRegression replays them); fix the code and keep the input there.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
READERS=("$@")
[ ${#READERS[@]} -gt 0 ] || READERS=(id3v1 id3v2 mpegaudio formats)

# Setup installs what is missing (clang and its libFuzzer runtime, the encoders among it) and
# configures the folder with clang.
CC=clang CXX=clang++ scripts/setup "$BUILD_DIR" -DZKAMP_FUZZ=ON -DZKAMP_TESTS=OFF -DZKAMP_BENCH=OFF
targets=(fuzz_make_seeds)
for r in "${READERS[@]}"; do targets+=("fuzz_$r"); done
cmake --build "$BUILD_DIR" --target "${targets[@]}"

TAG_KEEP=tests/data/tags/fuzz
AUDIO_KEEP=tests/data/audio/fuzz
mkdir -p "$TAG_KEEP" "$AUDIO_KEEP"
SEEDS="$BUILD_DIR/fuzz-seeds"
rm -rf "$SEEDS" && mkdir -p "$SEEDS/tags" "$SEEDS/formats"
"$BUILD_DIR/tests/fuzz/fuzz_make_seeds" "$SEEDS/tags"
cp tests/data/tags/*.mp3 "$SEEDS/tags/"
cp "$TAG_KEEP"/* "$SEEDS/tags/" 2>/dev/null || true

# Short songs of every kind, small enough for the input size limit below.
f="$SEEDS/formats"
sox -n -r 22050 -c 2 -b 16 "$f/tone.wav" synth 0.15 sine 440 sine 660 gain -6
sox -n -r 8000 -c 1 -b 8 "$f/tone8.wav" synth 0.3 sine 1000
sox -n -r 48000 -c 2 -e floating-point -b 32 "$f/float.wav" synth 0.04 sine 440 sine 661
sox -n -r 44100 -c 1 -e u-law "$f/ulaw.wav" synth 0.2 sine 500
sox -n -r 22050 -c 6 -b 16 "$f/six.wav" synth 0.05 sine 200 sine 300 sine 400 sine 50 sine 600 sine 700
sox "$f/tone.wav" "$f/tone.aiff"
sox -n -r 48000 -c 2 -b 24 "$f/tone24.aiff" synth 0.05 sine 440 sine 660
flac --silent -f -o "$f/tone.flac" "$f/tone.wav"
flac --silent -f --seekpoint=4x -o "$f/seek.flac" "$f/tone.wav"
flac --silent -f -o "$f/six.flac" "$f/six.wav"
sox -n -r 48000 -c 2 -b 24 "$f/tone24.flac" synth 0.1 sine 440 sine 660
oggenc --quiet -q -1 -o "$f/tone.ogg" "$f/tone.wav"
oggenc --quiet -q -1 -o "$f/six.ogg" "$f/six.wav"
opusenc --quiet --bitrate 12 "$f/tone.wav" "$f/tone.opus"
opusenc --quiet --bitrate 24 "$f/six.wav" "$f/six.opus"
cp "$AUDIO_KEEP"/* "$f/" 2>/dev/null || true
# Damaged songs kept as found (short songs, mutated; the fuzzer takes their first 32 KiB).
cp tests/data/audio/damaged/* "$f/"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for r in "${READERS[@]}"; do
  corpus="$BUILD_DIR/fuzz-corpus/$r"
  mkdir -p "$corpus"
  if [ "$r" = formats ]; then
    seeds="$SEEDS/formats" keep="$AUDIO_KEEP" maxlen=32768
  else
    seeds="$SEEDS/tags" keep="$TAG_KEEP" maxlen=16384
  fi
  echo "fuzz_$r: ${SECONDS_EACH}s"
  "$BUILD_DIR/tests/fuzz/fuzz_$r" "$corpus" "$seeds" -max_total_time="$SECONDS_EACH" -max_len="$maxlen" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$keep/$r-" \
    >"$BUILD_DIR/fuzz-$r.log" 2>&1 || status=1
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|ERROR|rule broken|runtime error" \
    "$BUILD_DIR/fuzz-$r.log" || true
done
exit $status
