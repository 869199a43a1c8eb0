# Sourced by the benchmarks that play through a real sound server (bench/server,
# bench/desktop): a PulseAudio server of their own and the counters read from /proc.

# Starts a PulseAudio server with a private runtime folder, home and socket under DIR, no
# desktop to announce itself on, its native protocol on that socket and one null sink
# (16-bit stereo at 44.1 kHz) as its only output, and waits until it takes clients.
# Sets server_pid and exports PULSE_SERVER, which every client started afterwards follows
# (libpulse then starts no server of its own).
start_sound_server() { # DIR
  local dir=$1
  mkdir -p "$dir/run" "$dir/home"
  chmod 700 "$dir/run"
  env -u DISPLAY -u PULSE_SERVER XDG_RUNTIME_DIR="$dir/run" PULSE_RUNTIME_PATH="$dir/run/pulse" HOME="$dir/home" \
    DBUS_SESSION_BUS_ADDRESS=disabled: pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
    --load="module-null-sink sink_name=bench format=s16le rate=44100 channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native" \
    --log-target=stderr --log-level=error 2>"$dir/server.log" &
  server_pid=$!
  export PULSE_SERVER="unix:$dir/run/native"
  for _ in $(seq 600); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the sound server did not start:" >&2
  cat "$dir/server.log" >&2
  return 1
}

# User and system time of a process (all its threads), in clock ticks.
cpu_of() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# Context switches of every thread of a process, voluntary and not.
switches_of() { cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
# Wake-ups: the voluntary context switches (a thread that waited and was woken) of every
# thread of a process (wakeups_of PID) or of one (wakeups_of PID TID; the process's own id
# is its main thread). Being preempted by other processes' work is not counted: on a busy
# machine that comes on top, more the busier it is.
wakeups_of() { # pid [tid]
  local files=(/proc/"$1"/task/*/status)
  [ -n "${2:-}" ] && files=("/proc/$1/task/$2/status")
  cat "${files[@]}" | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'
}

# Median (min-max) of the values NAME=... in the lines given.
summary() { # lines name
  printf '%s' "$1" | grep -o "\b$2=[0-9.]*" | cut -d= -f2 | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.2f (%.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR]; else printf "-" }'
}

# Starts cmus (when installed) playing SONG through the server, its settings under $HOME and
# its socket in $XDG_RUNTIME_DIR. cmus wants a terminal (script gives it one), a session bus
# for its MPRIS part (one of its own) and an input that stays open while it is measured;
# everything ends with it, or by itself after LIFETIME seconds. Sets cmus_pid (cmus itself);
# false when it could not be started.
start_cmus() { # SONG LIFETIME
  command -v cmus >/dev/null || return 1
  mkdir -p "$HOME/.config/cmus"
  echo "set output_plugin=pulse" > "$HOME/.config/cmus/rc"
  sh -c "sleep $2 | TERM=xterm dbus-run-session -- script -qfc cmus /dev/null" >/dev/null 2>&1 &
  cmus_wrapper=$!
  cmus_pid=
  local session= term=
  for _ in $(seq 100); do cmus-remote -Q >/dev/null 2>&1 && break; sleep 0.1; done
  session=$(pgrep -x dbus-run-sessio -P "$cmus_wrapper" || true)
  [ -n "$session" ] && term=$(pgrep -x script -P "$session" || true)
  [ -n "$term" ] && cmus_pid=$(pgrep -x cmus -P "$term" || true)
  if [ -z "$cmus_pid" ]; then
    stop_cmus
    return 1
  fi
  cmus-remote -f "$1"
}
stop_cmus() {
  [ -n "${cmus_wrapper:-}" ] && cmus-remote -C quit >/dev/null 2>&1 || true
  cmus_wrapper=
}
