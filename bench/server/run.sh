#!/usr/bin/env bash
# Playback through a real sound server. Usage: bench/server/run.sh [build-dir] [ROUNDS] [SECONDS]
# (default: build, 5 rounds of 20 s). Needs lame, pulseaudio and pulseaudio-utils; cmus is
# measured too when it is installed.
# Starts a PulseAudio server of its own (a private runtime folder, a null sink as its only
# output, no other client) and ends it afterwards. Each round plays a 5-minute song, in turns:
#   - the engine through its own server output (what it plays through on such a desktop)
#   - the engine through SDL's PulseAudio driver with its block (1,024 frames at 44.1 kHz),
#     what it played through before
#   - the engine through SDL with 2,048 frames (what a pause would then let through: 93 ms)
#   - a plain libmpg123 + SDL2 loop at 2,048 frames (SDL's default at 44.1 kHz) and at 1,024
#   - cmus playing the same file through its own PulseAudio output
# and reports each one's CPU and the sound server's CPU for it (percent of one core), the
# wake-ups of the thread that feeds the server per second, and for the engine the time from
# play to the first sound heard and from a pause to the last sound heard, by its reckoning.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${2:-5}
SECONDS_EACH=${3:-20}
for tool in lame pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed (apt-get install lame pulseaudio pulseaudio-utils)" >&2; exit 1; }
done
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target zk_bench_server zk_bench_engine >/dev/null
BIN="$BUILD/bench/server/zk_bench_server"
. bench/common/soundserver.sh

tmp=$(mktemp -d)
server_pid=
cleanup() {
  stop_cmus
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$BUILD/bench/engine/zk_bench_engine" tone 300 > "$tmp/song.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 --cbr "$tmp/song.raw" "$tmp/song.mp3" 2>/dev/null
rm -f "$tmp/song.raw"

# The server, and a home of the bench's own for its clients (cmus keeps its settings there).
start_sound_server "$tmp/server"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/home/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export ZK_BENCH_SERVER_PID=$server_pid

# CPU and wake-ups of another program's process, and the server's, over SECONDS_EACH.
measure_process() { # pid -> "cpu=.. wakeups=.. server=.."
  local pid=$1 hz c0 s0 w0 c1 s1 w1
  hz=$(getconf CLK_TCK)
  sleep 1
  c0=$(cpu_of "$pid"); s0=$(cpu_of "$server_pid"); w0=$(switches_of "$pid")
  sleep "$SECONDS_EACH"
  c1=$(cpu_of "$pid"); s1=$(cpu_of "$server_pid"); w1=$(switches_of "$pid")
  awk -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v w="$((w1 - w0))" -v hz="$hz" -v t="$SECONDS_EACH" \
    'BEGIN { printf "cpu=%.3f wakeups=%.1f server=%.3f\n", 100 * c / hz / t, w / t, 100 * s / hz / t }'
}
run_cmus() {
  start_cmus "$tmp/song.mp3" $((SECONDS_EACH + 30)) || return 1
  measure_process "$cmus_pid"
  stop_cmus
}

contenders=("engine (own output)" "engine SDL 1024" "engine SDL 2048" "bare 2048" "bare 1024" "cmus")
declare -A out
for ((r = 0; r < ROUNDS; ++r)); do
  for ((k = 0; k < ${#contenders[@]}; ++k)); do
    c=${contenders[$(((r + k) % ${#contenders[@]}))]}
    case "$c" in
      "engine (own output)") line=$("$BIN" engine "$tmp/song.mp3" "$SECONDS_EACH") ;;
      "engine SDL 1024") line=$("$BIN" engine-sdl "$tmp/song.mp3" "$SECONDS_EACH") ;;
      "engine SDL 2048") line=$("$BIN" engine-sdl "$tmp/song.mp3" "$SECONDS_EACH" 2048) ;;
      "bare 2048") line=$("$BIN" bare "$tmp/song.mp3" "$SECONDS_EACH" 2048) ;;
      "bare 1024") line=$("$BIN" bare "$tmp/song.mp3" "$SECONDS_EACH" 1024) ;;
      cmus) line=$(run_cmus 2>/dev/null) || continue ;;
    esac
    out[$c]+="$line"$'\n'
  done
done

echo "PulseAudio null sink, a 5-minute 128 kbit/s song, $ROUNDS rounds of $SECONDS_EACH s; median (min-max)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %-24s %-24s %-24s %s\n' contender "CPU %" "server CPU %" "wake-ups/s" "pause heard ms"
for c in "${contenders[@]}"; do
  [ -n "${out[$c]:-}" ] || continue
  printf '%-22s %-24s %-24s %-24s %s\n' "$c" "$(summary "${out[$c]}" cpu)" "$(summary "${out[$c]}" server)" \
    "$(summary "${out[$c]}" wakeups)" "$(summary "${out[$c]}" pause)"
done
echo "(cmus: wake-ups of all its threads, CPU of its process)"

# Play to the first sound from a closed device. An idle null sink sleeps up to two seconds
# before it asks a new client for sound, which no real output does: another client plays
# silence meanwhile, so that the sink runs as an output in use does.
pacat --raw --latency-msec=20 /dev/zero &
filler=$!
sleep 1
echo
echo "play to the first sound, a closed device opened by the play (another client playing):"
printf '  %-14s %s\n' "own output:" "$("$BIN" first "$tmp/song.mp3" 15)"
for frames in 1024 2048; do
  printf '  %-14s %s\n' "SDL $frames:" "$("$BIN" first-sdl "$tmp/song.mp3" 15 "$frames")"
done
kill "$filler"; wait "$filler" 2>/dev/null || true
