# Sourced by test.sh and screenshots.sh: a private PulseAudio server with a null sink.

# A private PulseAudio server for the tests that play or record sound: its own runtime directory,
# one null sink "test" at 100 % as the default sink, and nothing of the user's own setup (-n
# skips the default script; HOME points the server's state and cookie into the directory).
# Tests find it through PULSE_SERVER. Tests that stop or freeze a server start one of their own.
PULSE_DIR=
PULSE_PID=
stop_pulse() {
  if [ -n "$PULSE_PID" ]; then
    kill "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
  fi
  if [ -n "$PULSE_DIR" ]; then rm -rf "$PULSE_DIR"; fi
}
start_pulse() {
  PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brumvale-pulse.XXXXXX")
  export XDG_RUNTIME_DIR=$PULSE_DIR
  export PULSE_SERVER=unix:$PULSE_DIR/pulse/native
  # As root the server warns that it is meant for the system mode, and runs all the same.
  HOME=$PULSE_DIR pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --log-target=stderr --log-level=error \
    --load="module-null-sink sink_name=test rate=44100 channels=2 format=s16le" \
    --load=module-native-protocol-unix \
    2>"$PULSE_DIR/server.log" &
  PULSE_PID=$!
  local i
  for i in $(seq 100); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink test
      pactl set-sink-volume test 100%
      return 0
    fi
    kill -0 "$PULSE_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "The private PulseAudio server did not start:" >&2
  cat "$PULSE_DIR/server.log" >&2
  return 1
}

