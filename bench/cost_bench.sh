#!/usr/bin/env bash
# What a burn-in costs, next to a minimal libpulse client and a Qt hello-world, on a private
# sound server and an X server of its own: see bench/cost_bench.py. Build first (./run.sh or
# ./test.sh build into build/).
#   bench/cost_bench.sh [--seconds 30] [--tries 3]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/common.sh"
source "$ROOT/scripts/pulse.sh"
install_missing pulseaudio pulseaudio-utils xvfb xauth xdotool x11-utils python3-xlib

DISPLAY_NUMBER=${BENCH_DISPLAY:-95}
export DISPLAY=":$DISPLAY_NUMBER"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
cleanup() {
  kill "$XVFB_PID" 2>/dev/null || true
  stop_pulse
}
trap cleanup EXIT
start_pulse
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if ! kill -0 "$XVFB_PID" 2>/dev/null; then
  echo "Display $DISPLAY is taken: set BENCH_DISPLAY to a free display number." >&2
  exit 1
fi
# Debian's own Python, which has python3-xlib.
SERVER_PIDS="${PULSE_PIDS[*]}" /usr/bin/python3 "$ROOT/bench/cost_bench.py" --build "${BUILD_DIR:-$ROOT/build}" "$@"
