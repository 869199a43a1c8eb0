#!/usr/bin/env bash
# Playback through a real sound server. Usage: bench/server/run.sh [build-dir] [ROUNDS] [SECONDS]
# (default: build, 5 rounds of 20 s). Needs lame, pulseaudio and pulseaudio-utils; cmus is
# measured too when it is installed.
# Starts a PulseAudio server of its own (a private runtime folder, a null sink as its only
# output, no other client) and ends it afterwards. Each round plays a 5-minute song, in turns:
#   - the engine with its own block (1,024 frames at 44.1 kHz)
#   - the engine with the block it used before (512 frames)
#   - the engine with 2,048 frames (what a pause would then let through: up to 93 ms)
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

tmp=$(mktemp -d)
server_pid=
cmus_pid=
cleanup() {
  [ -n "$cmus_pid" ] && cmus-remote -C quit >/dev/null 2>&1 || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$BUILD/bench/engine/zk_bench_engine" tone 300 > "$tmp/song.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 --cbr "$tmp/song.raw" "$tmp/song.mp3" 2>/dev/null
rm -f "$tmp/song.raw"

# The server: nothing of the user's (its own runtime folder, home and cookie), one null sink.
export XDG_RUNTIME_DIR="$tmp/run" PULSE_RUNTIME_PATH="$tmp/run/pulse" HOME="$tmp/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=bench" \
  --log-target=stderr --log-level=error 2>"$tmp/server.log" &
server_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "run.sh: the sound server did not start" >&2; cat "$tmp/server.log" >&2; exit 1; }
export ZK_BENCH_SERVER_PID=$server_pid

# CPU and wake-ups of another program's process, and the server's, over SECONDS_EACH.
cpu_of() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
switches_of() { # all threads of a process
  cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }'
}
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
  command -v cmus >/dev/null || return 1
  mkdir -p "$HOME/.config/cmus"
  echo "set output_plugin=pulse" > "$HOME/.config/cmus/rc"
  # cmus wants a terminal (script gives it one), a session bus for its MPRIS part, and an
  # input that stays open while it is measured; everything ends with it or by itself.
  sh -c "sleep $((SECONDS_EACH + 30)) | TERM=xterm dbus-run-session -- script -qfc cmus /dev/null" >/dev/null 2>&1 &
  cmus_pid=$!
  local pid= session= term=
  for _ in $(seq 100); do cmus-remote -Q >/dev/null 2>&1 && break; sleep 0.1; done
  session=$(pgrep -x dbus-run-sessio -P "$cmus_pid" || true)
  [ -n "$session" ] && term=$(pgrep -x script -P "$session" || true)
  [ -n "$term" ] && pid=$(pgrep -x cmus -P "$term" || true)
  if [ -n "$pid" ]; then
    cmus-remote -f "$tmp/song.mp3"
    measure_process "$pid"
  fi
  cmus-remote -C quit >/dev/null 2>&1 || true
  cmus_pid=
  [ -n "$pid" ]
}

contenders=("engine 1024 (own)" "engine 512 (before)" "engine 2048" "bare 2048" "bare 1024" "cmus")
declare -A out
for ((r = 0; r < ROUNDS; ++r)); do
  for ((k = 0; k < ${#contenders[@]}; ++k)); do
    c=${contenders[$(((r + k) % ${#contenders[@]}))]}
    case "$c" in
      "engine 1024 (own)") line=$("$BIN" engine "$tmp/song.mp3" "$SECONDS_EACH") ;;
      "engine 512 (before)") line=$("$BIN" engine "$tmp/song.mp3" "$SECONDS_EACH" 512) ;;
      "engine 2048") line=$("$BIN" engine "$tmp/song.mp3" "$SECONDS_EACH" 2048) ;;
      "bare 2048") line=$("$BIN" bare "$tmp/song.mp3" "$SECONDS_EACH" 2048) ;;
      "bare 1024") line=$("$BIN" bare "$tmp/song.mp3" "$SECONDS_EACH" 1024) ;;
      cmus) line=$(run_cmus 2>/dev/null) || continue ;;
    esac
    out[$c]+="$line"$'\n'
  done
done

# Median (min-max) of each field over the rounds.
summary() { # lines field
  printf '%s' "$1" | grep -o "$2=[0-9.]*" | cut -d= -f2 | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.2f (%.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR]; else printf "-" }'
}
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
for frames in 1024 512 2048; do
  printf '  %4d frames: %s\n' "$frames" "$("$BIN" first "$tmp/song.mp3" 15 "$frames")"
done
kill "$filler"; wait "$filler" 2>/dev/null || true
