# Sourced by test.sh, screenshots.sh and the benchmarks in bench/: a private sound server with a
# null sink.

# A private sound server for the tests that play or record sound: its own runtime directory, one
# null sink "test" at 44.1 kHz and 100 % as the default sink, and nothing of the user's own
# setup. Tests find it through PULSE_SERVER. Tests that stop or freeze a server start one of
# their own.
#
# BRUMVALE_TEST_SERVER picks the server: "pulseaudio" (the default; -n skips the default script,
# HOME points its state and cookie into the directory) or "pipewire" (pipewire with its graph
# held at 44.1 kHz so that nothing is resampled, wireplumber and pipewire-pulse, on a D-Bus
# session bus of their own, with their settings and state in the directory too).
PULSE_DIR=
PULSE_PIDS=()
SERVER_CONFIG=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/server_config" && pwd)
BUS_PID=

# The server's own environment: its folders and its bus, and none of the user's. A command, not a
# function, so that a server started in the background is the process $! names.
server_env=()
set_server_env() {
  server_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR
    HOME="$PULSE_DIR" XDG_RUNTIME_DIR="$PULSE_DIR"
    XDG_CONFIG_HOME="$PULSE_DIR/config" XDG_STATE_HOME="$PULSE_DIR/state"
    XDG_DATA_HOME="$PULSE_DIR/data" DBUS_SESSION_BUS_ADDRESS="unix:path=$PULSE_DIR/bus")
}

# Waits until the socket $1 is there, at most five seconds, while the process $2 runs. The
# servers listen as soon as they have made it.
wait_for_socket() {
  local i
  for i in $(seq 500); do
    [ -S "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# Waits until the server answers pactl, at most five seconds, while the process $1 runs.
wait_for_pulse() {
  local i
  for i in $(seq 500); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# Starts the server's processes in $PULSE_DIR, with the null sink "test" as the default sink at
# 100 %. Also after start_pulse, to bring back a server that was killed.
start_server_processes() {
  local i
  PULSE_PIDS=()
  if [ "${BRUMVALE_TEST_SERVER:-pulseaudio}" = pipewire ]; then
    # Each start is a new server: wireplumber would otherwise restore the former one's choices.
    rm -rf "$PULSE_DIR/state"
    if [ -z "$BUS_PID" ]; then
      "${server_env[@]}" dbus-daemon --session --nofork --nosyslog \
        --address="unix:path=$PULSE_DIR/bus" 2>>"$PULSE_DIR/server.log" &
      BUS_PID=$!
      wait_for_socket "$PULSE_DIR/bus" "$BUS_PID" || return 1
    fi
    "${server_env[@]}" pipewire 2>>"$PULSE_DIR/server.log" &
    PULSE_PIDS+=($!)
    wait_for_socket "$PULSE_DIR/pipewire-0" "${PULSE_PIDS[0]}" || return 1
    "${server_env[@]}" wireplumber 2>>"$PULSE_DIR/server.log" &
    PULSE_PIDS+=($!)
    "${server_env[@]}" pipewire-pulse 2>>"$PULSE_DIR/server.log" &
    PULSE_PIDS+=($!)
    wait_for_pulse "${PULSE_PIDS[2]}" || return 1
    # pipewire-pulse makes a dummy sink whenever there is no other; the sink "test" is the only
    # one, also while the benchmarks take it away.
    pactl unload-module module-always-sink || return 1
    pactl load-module module-null-sink sink_name=test rate=44100 channels=2 format=s16le \
      >/dev/null || return 1
  else
    # As root the server warns that it is meant for the system mode, and runs all the same.
    "${server_env[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
      --log-target=stderr --log-level=error \
      --load="module-null-sink sink_name=test rate=44100 channels=2 format=s16le" \
      --load=module-native-protocol-unix \
      2>>"$PULSE_DIR/server.log" &
    PULSE_PIDS+=($!)
    wait_for_pulse "${PULSE_PIDS[0]}" || return 1
  fi
  # On PipeWire the default is wireplumber's to set, a moment after it is asked.
  for i in $(seq 500); do
    pactl set-default-sink test 2>/dev/null || true
    [ "$(pactl get-default-sink 2>/dev/null)" = test ] && break
    sleep 0.01
  done
  pactl set-sink-volume test 100% && [ "$(pactl get-default-sink)" = test ]
}

# Ends the server's processes at once, as a crash would, and waits for them; the bus stays.
kill_server_processes() {
  local pid
  for pid in "${PULSE_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${PULSE_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  PULSE_PIDS=()
  # What a crash leaves behind; the next start must wait for its own.
  rm -f "$PULSE_DIR/pipewire-0"
}

stop_pulse() {
  local pid
  for pid in "${PULSE_PIDS[@]}" $BUS_PID; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PULSE_PIDS[@]}" $BUS_PID; do wait "$pid" 2>/dev/null || true; done
  PULSE_PIDS=()
  BUS_PID=
  if [ -n "$PULSE_DIR" ]; then rm -rf "$PULSE_DIR"; fi
}

# For a run of the tests, each of which starts the servers it needs itself: a runtime directory
# of the run's own, and a sound-server address where nothing answers, so that a test or a program
# that names no server of its own fails rather than plays on the user's speakers; and a burn-in
# record of the run's own. end_test_run removes the directory.
TEST_RUN_DIR=
begin_test_run() {
  TEST_RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brumvale-tests.XXXXXX")
  export XDG_RUNTIME_DIR=$TEST_RUN_DIR
  export PULSE_SERVER=unix:$TEST_RUN_DIR/no-sound-server
  export XDG_STATE_HOME=$TEST_RUN_DIR/state
}
end_test_run() {
  if [ -n "$TEST_RUN_DIR" ]; then rm -rf "$TEST_RUN_DIR"; fi
  TEST_RUN_DIR=
}

start_pulse() {
  PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brumvale-pulse.XXXXXX")
  # The test kit's PipeWire settings (tests/server_config/README.md); PulseAudio reads none.
  mkdir -p "$PULSE_DIR/config"
  cp -r "$SERVER_CONFIG/." "$PULSE_DIR/config/"
  set_server_env
  export XDG_RUNTIME_DIR=$PULSE_DIR
  export PULSE_SERVER=unix:$PULSE_DIR/pulse/native
  # The burn-in record of what the program plays here is the session's, not the user's.
  export XDG_STATE_HOME=$PULSE_DIR/state
  if ! start_server_processes; then
    echo "The private ${BRUMVALE_TEST_SERVER:-pulseaudio} server did not start:" >&2
    cat "$PULSE_DIR/server.log" >&2
    return 1
  fi
}
