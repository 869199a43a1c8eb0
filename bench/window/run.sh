#!/usr/bin/env bash
# The player's window under Xvfb: CPU of the whole process while a song plays with the level
# meter running, the same window stopped, and a bare Qt window that repaints two bars every
# 10 ms (median of 5 runs of 10 s each, run alternately); then the time from Play to the
# first audio block handed to the output (median of 21); then the time from starting the
# program to its window's first paint with the settings benchmark's saved list of 65,535
# files, in turns with a start without a settings file, a bare Qt window of the same size
# and that window with one line of text, each to its first paint event and to the end of
# that first frame (median of 11); then the peak resident size of the player holding that
# list against a bare Qt window with a drop-down list of the same 65,535 names, and of the
# player that then saves that list, as at the close and each advance (median of 5); then
# the time to the first paint again, as on a desktop with a session bus and a PulseAudio
# server that the player's output connects to (median of 21; where pulseaudio and
# dbus-run-session are installed).
# Usage: bench/window/run.sh [build-dir]   (default: build). Needs lame and xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
for tool in lame xvfb-run; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target bench_window zk_bench_engine bench_settings >/dev/null
INI=$PWD/bench/out/settings/ZKApps.ini
if [ ! -f "$INI" ]; then
  mkdir -p bench/out/settings
  "$BUILD/bench/settings/bench_settings" bench/out/settings 1 >/dev/null
fi
BIN="$BUILD/bench/window/bench_window"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/lib/Album"
"$BUILD/bench/engine/zk_bench_engine" tone 60 > "$tmp/song.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 --cbr "$tmp/song.raw" "$tmp/lib/Album/song.mp3" 2>/dev/null

export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" bash -s "$BIN" "$tmp/lib" "$INI" <<'INNER'
BIN=$1; LIB=$2; INI=$3
median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f %% (median of %d, %.2f to %.2f)", a[int((NR+1)/2)], NR, a[1], a[NR]}'; }
: > /tmp/zk_bench_playing; : > /tmp/zk_bench_stopped; : > /tmp/zk_bench_bare
for i in 1 2 3 4 5; do
  "$BIN" playing "$LIB" 10 2>/dev/null | awk '{print $2}' >> /tmp/zk_bench_playing
  "$BIN" stopped "$LIB" 10 2>/dev/null | awk '{print $2}' >> /tmp/zk_bench_stopped
  "$BIN" bare 10 2>/dev/null | awk "{print \$(NF-4)}" >> /tmp/zk_bench_bare
done
echo "playing, meter running: $(median < /tmp/zk_bench_playing) of a core"
echo "stopped: $(median < /tmp/zk_bench_stopped) of a core"
echo "bare Qt window, two bars every 10 ms: $(median < /tmp/zk_bench_bare) of a core"
"$BIN" latency "$LIB" 21 2>/dev/null
"$BIN" firstpaint "$INI" 11 2>/dev/null
"$BIN" memory "$INI" 5 2>/dev/null
rm -f /tmp/zk_bench_playing /tmp/zk_bench_stopped /tmp/zk_bench_bare
INNER

# The start once more as on a desktop whose sound goes through a PulseAudio server: a
# session bus (Qt's accessibility bridge connects to it at the first label's text) and a
# server of the benchmark's own, to which the engine's own output connects at the start
# (SDL_AUDIODRIVER unset). Needs pulseaudio and dbus-run-session; skipped without them.
if command -v pulseaudio >/dev/null && command -v dbus-run-session >/dev/null; then
  . bench/common/soundserver.sh
  server_pid=
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
  start_sound_server "$tmp/server"
  echo "on a desktop (a session bus, the player's output on a PulseAudio server of its own):"
  env -u SDL_AUDIODRIVER xvfb-run -a -s "-screen 0 1024x768x24" \
    dbus-run-session -- "$BIN" firstpaint "$INI" 21 2>/dev/null
fi
