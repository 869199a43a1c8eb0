#!/usr/bin/env bash
# The UI thread's longest busy stretch while an album of five songs (6 s each, 128 kbit/s)
# plays through with Gapless on, in the real window (offscreen, SDL's dummy driver), with
# the album on a slow disk: a FUSE mirror (bench_slowfs) that answers every read 200 ms
# late. Then the same album from the ordinary disk, for comparison.
# Usage: bench/uithread/run.sh [build-dir] [RUNS]   (default: build, 3 runs each)
# Needs lame, fuse3 (fusermount3) and libfuse3-dev, and a machine that lets FUSE mount
# (/dev/fuse; root or a user allowed to mount).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
RUNS=${2:-3}
DELAY_MS=200
for tool in lame fusermount3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target bench_uithread zk_bench_engine >/dev/null
cmake --build "$BUILD" --target bench_slowfs >/dev/null 2>&1 || {
  echo "run.sh: bench_slowfs was not built: install libfuse3-dev and fuse3, then configure $BUILD again" >&2
  exit 1
}
BIN="$BUILD/bench/uithread/bench_uithread"
SLOWFS="$BUILD/bench/uithread/bench_slowfs"

tmp=$(mktemp -d)
fs_pid=
cleanup() {
  if mountpoint -q "$tmp/slow" 2>/dev/null; then fusermount3 -u "$tmp/slow" || true; fi
  [ -n "$fs_pid" ] && wait "$fs_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/disk/Album" "$tmp/slow"
"$BUILD/bench/engine/zk_bench_engine" tone 6 > "$tmp/song.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 --cbr "$tmp/song.raw" "$tmp/song.mp3" 2>/dev/null
for n in 1 2 3 4 5; do cp "$tmp/song.mp3" "$tmp/disk/Album/0$n.mp3"; done

"$SLOWFS" "$tmp/disk" "$tmp/slow" "$DELAY_MS" 2>"$tmp/slowfs.err" &
fs_pid=$!
for _ in $(seq 100); do
  mountpoint -q "$tmp/slow" && break
  sleep 0.05
done
mountpoint -q "$tmp/slow" || { echo "run.sh: the slow disk did not mount:" >&2; cat "$tmp/slowfs.err" >&2; exit 1; }

export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
echo "== album on the slow disk ($DELAY_MS ms a read), $RUNS runs"
"$BIN" "$tmp/slow/Album" 5 "$RUNS"
echo "== the same album on the ordinary disk, $RUNS runs"
"$BIN" "$tmp/disk/Album" 5 "$RUNS"
