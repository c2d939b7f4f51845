# Sourced by soak.sh and faults.sh: the real program under Xvfb on a private sound server, its
# default signal started with a click, and two loop_watch processes checking the null sink's
# monitor against the image the program plays.
#
# Option of both scripts: --server pulseaudio|pipewire (default pulseaudio). The X server picks
# a free display itself.

LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$LIB_DIR/common.sh"
source "$LIB_DIR/pulse.sh"
source "$LIB_DIR/xvfb.sh"

SESSION_SERVER=pulseaudio
# The Start button, cmdRepStop(0), in window pixels: its centre.
START_X=264
START_Y=304

PROGRAM_PID=
WATCH_PID=
WATCH2_PID=
WORK=

# Takes --server off the arguments; the rest are left in REST.
parse_session_options() {
  REST=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --server) SESSION_SERVER=$2; shift 2 ;;
      *) REST+=("$1"); shift ;;
    esac
  done
  case "$SESSION_SERVER" in
    pulseaudio | pipewire) ;;
    *) echo "--server takes pulseaudio or pipewire" >&2; exit 2 ;;
  esac
}

end_session() {
  local pid
  for pid in $WATCH_PID $WATCH2_PID $PROGRAM_PID; do kill "$pid" 2>/dev/null || true; done
  for pid in $WATCH_PID $WATCH2_PID $PROGRAM_PID; do wait "$pid" 2>/dev/null || true; done
  stop_xvfb
  stop_pulse
  [ -n "$WORK" ] && rm -rf "$WORK"
}

now() { date +%s.%N; }

# Seconds from $1 to $2, to the millisecond.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# The process's resident memory in kB, and its user and system time in ms.
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
cpu_ms() {
  # Fields 14 and 15 of stat, counted after the command's closing parenthesis.
  sed 's/.*) //' "/proc/$1/stat" | awk -v hz="$(getconf CLK_TCK)" '{ print ($12 + $13) * 1000 / hz }'
}

# Stops both watchers, so that their totals are written.
stop_watchers() {
  kill "$WATCH_PID" "$WATCH2_PID"
  wait "$WATCH_PID" "$WATCH2_PID" || true
  WATCH_PID=
  WATCH2_PID=
}

# The departures of the first watcher's events $1 that the second's, $2, saw within 0.25 s: the
# sink's own. Prints the count of those in both, in the first only and in the second only.
departures_in_both() {
  awk '
    FNR == NR { if ($2 == "departed") other[++n] = $1; next }
    $2 == "departed" {
      mine++
      for (i = 1; i <= n; i++) if ($1 - other[i] < 0.25 && other[i] - $1 < 0.25) { both++; break }
    }
    END { printf "%d %d %d\n", both, mine - both, n - both }' "$2" "$1"
}

# Waits at most $2 seconds for an event line of the watcher matching the awk condition $1 (on
# fields $1 time, $2 kind, ...); prints the first such line.
wait_for_event() {
  local condition=$1 limit=$2 line i
  for i in $(seq $((limit * 10))); do
    line=$(awk "$condition { print; exit }" "$WORK/events")
    if [ -n "$line" ]; then echo "$line"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Builds, starts the server, Xvfb, the program and the watcher, clicks Start, sets the sink back
# to 100 % after the start-up volume (so that the monitor holds the image's own samples), and
# waits until the loop is heard exactly.
start_session() {
  install_missing "${BUILD_PACKAGES[@]}" pulseaudio pulseaudio-utils pipewire pipewire-pulse \
    wireplumber dbus-daemon xvfb xauth xdotool
  build >/dev/null
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/brumvale-bench.XXXXXX")
  trap end_session EXIT
  trap 'exit 1' INT TERM
  export BRUMVALE_TEST_SERVER=$SESSION_SERVER
  start_pulse

  "$BUILD_DIR/tools/brumvale-render" --kind 1 --frequency 1000 --out "$WORK/image.wav"

  start_xvfb

  LANGUAGE=en_US LANG=en_US.UTF-8 QT_QPA_PLATFORM=xcb "$BUILD_DIR/brumvale" >"$WORK/program.log" 2>&1 &
  PROGRAM_PID=$!
  local wid i
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brumvale v' | head -n1)

  # Two watchers, each recording on its own: a departure in what the sink played is in both
  # recordings at the same moment; one in a single recording is that recording's own loss.
  "$BUILD_DIR/bench/loop_watch" --image "$WORK/image.wav" >"$WORK/events" &
  WATCH_PID=$!
  "$BUILD_DIR/bench/loop_watch" --image "$WORK/image.wav" >"$WORK/events.2" &
  WATCH2_PID=$!
  wait_for_event '$2 == "recording"' 10 >/dev/null

  # Start sets the speaker volume to a quarter; once that has arrived, back to 100 %.
  xdotool mousemove --window "$wid" "$START_X" "$START_Y" click 1
  for i in $(seq 100); do
    pactl get-sink-volume test | grep -q ' 100% ' || break
    sleep 0.05
  done
  pactl set-sink-volume test 100%
  if ! wait_for_event '$2 == "exact"' 30 >/dev/null; then
    echo "The loop was never heard exactly; the watcher saw:" >&2
    cat "$WORK/events" >&2
    exit 1
  fi
}
