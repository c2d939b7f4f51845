#!/usr/bin/env bash
# Runs window tests on a real Wayland compositor: weston on its headless backend, on a socket
# of its own, with Qt's Wayland platform and the title bar Qt draws there.
# usage: wayland_window_test.sh TEST_PROGRAM GTEST_FILTER
set -euo pipefail
program=$1 filter=$2
for tool in weston; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; ./test.sh installs it" >&2; exit 1; }
done

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
cleanup() {
  if [ -n "$weston_pid" ]; then
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=wayland-test \
  --idle-time=0 --log="$runtime/weston.log" >/dev/null 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/wayland-test" ] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$runtime/wayland-test" ]; then
  echo "weston did not start:" >&2
  cat "$runtime/weston.log" >&2
  exit 1
fi

# The test's own sound servers keep XDG_RUNTIME_DIR; the compositor is named by its full path.
# Qt takes a window for hidden when the compositor's frame callback is 100 ms late, as it is on
# a busy machine, and then holds back its answers to the compositor; without that timeout the
# test waits for the compositor however busy the machine is, as Qt's own Wayland tests do.
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$runtime/wayland-test QT_WAYLAND_FRAME_CALLBACK_TIMEOUT=0 \
  "$program" --gtest_filter="$filter"
