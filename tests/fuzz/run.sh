#!/usr/bin/env bash
# Builds the three reader fuzzers with clang (ASan + UBSan) and runs each for
# FUZZ_SECONDS seconds (default 60), seeded from the encoded test fixtures, the
# kept regression inputs and a set of crafted inputs.
#   tests/fuzz/run.sh [reader ...]     readers: id3v1 id3v2 mpegaudio (default: all)
# Inputs that crash are written to tests/data/tags/fuzz/, where the test
# FuzzRegression replays them; fix the reader and keep the input there.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
READERS=("$@")
[ ${#READERS[@]} -gt 0 ] || READERS=(id3v1 id3v2 mpegaudio)

# Setup installs what is missing (clang and its libFuzzer runtime among it) and
# configures the folder with clang.
CC=clang CXX=clang++ scripts/setup "$BUILD_DIR" -DZKAMP_FUZZ=ON -DZKAMP_TESTS=OFF -DZKAMP_BENCH=OFF
targets=(fuzz_make_seeds)
for r in "${READERS[@]}"; do targets+=("fuzz_$r"); done
cmake --build "$BUILD_DIR" --target "${targets[@]}"

KEEP=tests/data/tags/fuzz
mkdir -p "$KEEP"
SEEDS="$BUILD_DIR/fuzz-seeds"
rm -rf "$SEEDS" && mkdir -p "$SEEDS"
"$BUILD_DIR/tests/fuzz/fuzz_make_seeds" "$SEEDS"
cp tests/data/tags/*.mp3 "$SEEDS/"
cp "$KEEP"/* "$SEEDS/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for r in "${READERS[@]}"; do
  corpus="$BUILD_DIR/fuzz-corpus/$r"
  mkdir -p "$corpus"
  echo "fuzz_$r: ${SECONDS_EACH}s"
  "$BUILD_DIR/tests/fuzz/fuzz_$r" "$corpus" "$SEEDS" -max_total_time="$SECONDS_EACH" -max_len=16384 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$KEEP/$r-" \
    >"$BUILD_DIR/fuzz-$r.log" 2>&1 || status=1
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|ERROR|rule broken|runtime error" \
    "$BUILD_DIR/fuzz-$r.log" || true
done
exit $status
