#!/usr/bin/env bash
# Runs a window test program on a real X server: Xvfb on a display of its own, with Qt's xcb
# platform.
# usage: x11_window_test.sh TEST_PROGRAM [GTEST_ARGUMENTS...]
set -euo pipefail
program=$1
shift
command -v Xvfb >/dev/null || { echo "Xvfb is missing; ./test.sh installs it" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number when it is ready for clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

# Qt's xcb platform reads the keyboard map through libxkbcommon-x11, which copies names out of
# the server's reply with strndup, up to their length and without a terminating NUL: correct,
# but AddressSanitizer's strict string checks read on to a NUL and report an overflow.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb "$program" "$@"
