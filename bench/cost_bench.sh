#!/usr/bin/env bash
# What a burn-in costs, next to a minimal libpulse client and a Qt hello-world, on a private
# sound server and an X server of its own: see bench/cost_bench.py. Build first (./run.sh or
# ./test.sh build into build/).
#   bench/cost_bench.sh [--seconds 30] [--tries 3]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/lib/common.sh"
source "$ROOT/scripts/lib/pulse.sh"
source "$ROOT/scripts/lib/xvfb.sh"
install_missing pulseaudio pulseaudio-utils xvfb xauth xdotool x11-utils python3-xlib

cleanup() {
  stop_xvfb
  stop_pulse
}
trap cleanup EXIT
start_pulse
start_xvfb
# Debian's own Python, which has python3-xlib.
SERVER_PIDS="${PULSE_PIDS[*]}" /usr/bin/python3 "$ROOT/bench/cost_bench.py" --build "${BUILD_DIR:-$ROOT/build}" "$@"
