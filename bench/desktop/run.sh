#!/usr/bin/env bash
# The whole program on a desktop, against the players a user would run instead.
# Usage: bench/desktop/run.sh [build-dir] [ROUNDS] [SECONDS]   (default: build, 5 rounds of 20 s)
# Needs lame, pulseaudio, pulseaudio-utils, Xvfb, openbox, trayer, dbus-daemon, xdotool and
# playerctl (scripts/setup installs them); Audacious and cmus are measured when installed
# (apt-get install audacious cmus; neither is part of scripts/setup).
#
# Starts a desktop of its own (Xvfb with openbox, the trayer notification area and a session
# bus) and a PulseAudio server of its own (a null sink as its only output), encodes a
# 5-minute song with lame, and in each round, in turns:
#   - runs the real zkamp window on the song (given on the command line, so it plays) and
#     measures it shown and playing, shown and stopped (once its output device has closed),
#     and playing while hidden in the notification area (minimised with Minimize to Tray on,
#     as the title bar's button does);
#   - runs Audacious with its Qt interface on the same song, on the same desktop and server;
#   - runs cmus (in a terminal, no window) on the same song through the same server;
#   - runs the plain libmpg123 + SDL2 loop of bench/server at the engine's block (1,024
#     frames), for the sound server's share.
# For each it reports, over SECONDS after two seconds of settling: the CPU of the player, of
# the X server and of the sound server (percent of one core, from /proc/<pid>/stat) and
# their sum; the wake-ups per second of the player's main thread, of all its threads and of
# all the sound server's threads (voluntary context switches, from
# /proc/<pid>/task/<tid>/status: a thread that waits and is woken; preemption by other
# processes' work is left out, as it grows with the machine's load);
# and, paired round by round, the player's sum against Audacious's and the sound server's
# CPU against the plain loop's.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
ROUNDS=${2:-5}
SECONDS_EACH=${3:-20}
for tool in lame pulseaudio pactl Xvfb openbox trayer dbus-daemon xdotool xprop playerctl; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed (scripts/setup installs it)" >&2; exit 1; }
done
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target zkamp zk_bench_server zk_bench_engine >/dev/null
ZKAMP="$BUILD/src/main/zkamp"
BARE="$BUILD/bench/server/zk_bench_server"
. bench/common/soundserver.sh

tmp=$(mktemp -d)
server_pid=
parts=() # the desktop's processes
player=
cleanup() {
  stop_cmus
  [ -n "$player" ] && kill "$player" 2>/dev/null && wait "$player" 2>/dev/null || true
  for p in "${parts[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Waits up to a minute for a command to succeed.
await() {
  for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "run.sh: gave up waiting for: $*" >&2
  return 1
}

song="$tmp/music/Album/01 Tone.mp3"
mkdir -p "$(dirname "$song")"
"$BUILD/bench/engine/zk_bench_engine" tone 300 > "$tmp/song.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 --cbr "$tmp/song.raw" "$song" 2>/dev/null
rm -f "$tmp/song.raw"

start_sound_server "$tmp/server"
export ZK_BENCH_SERVER_PID=$server_pid

# The desktop: the X server picks a free display and tells it once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
parts+=("$xvfb_pid")
await grep -q . "$tmp/display"
export DISPLAY=":$(head -n1 "$tmp/display")"
openbox >/dev/null 2>&1 &
parts+=($!)
await sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
  --SetDockType false --SetPartialStrut false >/dev/null 2>&1 &
parts+=($!)
await xdotool search --class trayer
dbus-daemon --session --print-address=1 --nofork >"$tmp/bus" 2>/dev/null &
parts+=($!)
await grep -q . "$tmp/bus"
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$tmp/bus")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# A home of its own for each start of a player: nothing of the user's is read or written.
new_home() { # name
  local h="$tmp/homes/$1"
  mkdir -p "$h/.config" "$h/.cache" "$h/run"
  chmod 700 "$h/run"
  echo "$h"
}
# Runs the command in that home, in place of the (background) shell that calls it, so that
# $! is the command's own process.
exec_in_home() { # home command...
  local h=$1
  shift
  HOME="$h" XDG_CONFIG_HOME="$h/.config" XDG_CACHE_HOME="$h/.cache" XDG_RUNTIME_DIR="$h/run" windir="$h/.config" exec "$@"
}

hz=$(getconf CLK_TCK)
now() { date +%s.%N; }
# The player's, the X server's and the sound server's CPU over SECONDS_EACH, and the
# wake-ups of the player's main thread, of all its threads and of all the sound server's.
measure() { # pid -> "player=.. x=.. server=.. total=.. main=.. threads=.. serverwake=.."
  local pid=$1 t0 p0 x0 s0 m0 w0 v0 t1 p1 x1 s1 m1 w1 v1
  t0=$(now); p0=$(cpu_of "$pid"); x0=$(cpu_of "$xvfb_pid"); s0=$(cpu_of "$server_pid")
  m0=$(wakeups_of "$pid" "$pid"); w0=$(wakeups_of "$pid"); v0=$(wakeups_of "$server_pid")
  sleep "$SECONDS_EACH"
  t1=$(now); p1=$(cpu_of "$pid"); x1=$(cpu_of "$xvfb_pid"); s1=$(cpu_of "$server_pid")
  m1=$(wakeups_of "$pid" "$pid"); w1=$(wakeups_of "$pid"); v1=$(wakeups_of "$server_pid")
  awk -v t="$t0" -v u="$t1" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v s="$((s1 - s0))" -v m="$((m1 - m0))" \
    -v w="$((w1 - w0))" -v v="$((v1 - v0))" -v hz="$hz" 'BEGIN {
      d = u - t; f = 100 / hz / d
      printf "player=%.3f x=%.3f server=%.3f total=%.3f main=%.1f threads=%.1f serverwake=%.1f\n", p * f, x * f, s * f,
        (p + x + s) * f, m / d, w / d, v / d
    }'
}

# A sink input of the process's own plays on the server.
plays_on_server() { pactl list sink-inputs | grep -q "application.process.id = \"$1\""; }
# The player's main window while it is shown, and whether it is.
shown_window() { xdotool search --all --onlyvisible --pid "$1" --name '^ZK AMP' 2>/dev/null | head -n1; }
is_shown() { [ -n "$(shown_window "$1")" ]; }
is_hidden() { [ -z "$(shown_window "$1")" ]; }
status_is() { [ "$(playerctl -p zkamp status 2>/dev/null)" = "$1" ]; }

# Waits until the process plays on the server, lets it settle and measures it as NAME.
measure_playing() { # name pid
  await plays_on_server "$2"
  sleep 2
  echo "$1 $(measure "$2")"
}
end_player() {
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  player=
}

run_zkamp() { # round -> the lines shown, stopped and hidden
  local home win
  home=$(new_home "zkamp$1")
  SDL_AUDIODRIVER=pulseaudio exec_in_home "$home" "$ZKAMP" "$song" >/dev/null 2>&1 &
  player=$!
  await status_is Playing
  await is_shown "$player"
  win=$(shown_window "$player")
  measure_playing shown "$player"
  playerctl -p zkamp stop
  await status_is Stopped
  # The engine closes its output (the server output's stream) after 5 s of quiet.
  sleep 7
  echo "stopped $(measure "$player")"
  playerctl -p zkamp play
  xdotool windowminimize "$win"
  await is_hidden "$player"
  measure_playing hidden "$player"
  end_player
}

run_audacious() { # round
  command -v audacious >/dev/null || return 1
  exec_in_home "$(new_home "audacious$1")" audacious --qt "$song" >/dev/null 2>&1 &
  player=$!
  measure_playing audacious "$player"
  end_player
}

run_cmus() { # round
  local home
  home=$(new_home "cmus$1")
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" start_cmus "$song" $((SECONDS_EACH + 40)) || return 1
  measure_playing cmus "$cmus_pid"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" stop_cmus
}

run_bare() { # round
  local line
  line=$("$BARE" bare "$song" "$SECONDS_EACH" 1024)
  # Its own process's CPU is its "cpu"; the server's the same as for the others.
  echo "bare player=$(echo "$line" | grep -o 'cpu=[0-9.]*' | cut -d= -f2) $(echo "$line" | grep -o 'server=[0-9.]*')"
}

contenders=(zkamp audacious cmus bare)
out="$tmp/lines"
: >"$out"
for ((r = 0; r < ROUNDS; ++r)); do
  for ((k = 0; k < ${#contenders[@]}; ++k)); do
    c=${contenders[$(((r + k) % ${#contenders[@]}))]}
    "run_$c" "$r" | sed "s/^/round=$r /" >>"$out" || true
  done
done

rows() { grep " $1 " "$out" || true; }
echo "Desktop and PulseAudio null sink, a 5-minute 128 kbit/s song, $ROUNDS rounds of $SECONDS_EACH s; median (min-max)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %-20s %-20s %-20s %-20s %-24s %-24s %s\n' contender "player CPU %" "X server CPU %" \
  "sound server CPU %" "sum CPU %" "main thread wake-ups/s" "all threads' wake-ups/s" "sound server wake-ups/s"
for row in "shown:ZK AMP, shown, playing" "hidden:ZK AMP, hidden in the tray, playing" \
  "stopped:ZK AMP, shown, stopped" "audacious:Audacious (Qt), playing" "cmus:cmus, playing" \
  "bare:plain libmpg123 + SDL2 loop, 1,024 frames"; do
  lines=$(rows "${row%%:*}")
  [ -n "$lines" ] || continue
  printf '%-44s %-20s %-20s %-20s %-20s %-24s %-24s %s\n' "${row#*:}" "$(summary "$lines" player)" \
    "$(summary "$lines" x)" "$(summary "$lines" server)" "$(summary "$lines" total)" "$(summary "$lines" main)" \
    "$(summary "$lines" threads)" "$(summary "$lines" serverwake)"
done

# Paired round by round: a ratio of the same round's two lines.
paired() { # row-a field-a row-b field-b
  local a b r ratios=
  for ((r = 0; r < ROUNDS; ++r)); do
    a=$(grep "^round=$r $1 " "$out" | grep -o "\b$2=[0-9.]*" | cut -d= -f2 || true)
    b=$(grep "^round=$r $3 " "$out" | grep -o "\b$4=[0-9.]*" | cut -d= -f2 || true)
    [ -n "$a" ] && [ -n "$b" ] && ratios+="ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }') "
  done
  summary "$ratios" ratio
}
echo
echo "paired ratios, median (min-max):"
echo "  ZK AMP shown + X + server against Audacious + X + server:  $(paired shown total audacious total)   (target <= 1.0)"
echo "  ZK AMP hidden + X + server against Audacious + X + server: $(paired hidden total audacious total)"
echo "  the server's CPU for ZK AMP against the plain loop's:      $(paired shown server bare server)   (target <= 1.2)"
echo "targets: hidden, main thread <= 25 wake-ups/s; stopped, player < 0.1 % of a core"
echo
echo "versions: pulseaudio $(pulseaudio --version | awk '{ print $2 }'), Xvfb $(dpkg-query -W -f='${Version}' xvfb 2>/dev/null || echo '?')," \
  "audacious $(audacious --version 2>/dev/null | awk '{ print $2 }' || echo -), $(cmus --version 2>/dev/null | head -n1 || echo 'cmus -')"
