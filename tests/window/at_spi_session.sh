#!/usr/bin/env bash
# Runs a command as a screen reader's user would run the window: on an X server of its own
# (Xvfb, Qt's xcb platform), with a private session bus, the AT-SPI bus that the session's
# launcher starts and the AT-SPI registry on it, and a private sound server (without one the
# real program stops at the mixer's message before its window is named). Qt's bridge to AT-SPI turns on at once
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON); without that bridge Qt sends no accessibility events at all.
# usage: at_spi_session.sh COMMAND [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/pulse.sh"

launcher=/usr/libexec/at-spi-bus-launcher
registry=/usr/libexec/at-spi2-registryd
for tool in Xvfb dbus-daemon dbus-send "$launcher" "$registry"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; ./test.sh installs it" >&2; exit 1; }
done

session=$(mktemp -d)
x_pid= bus_pid= launcher_pid= registry_pid= command_pid=
cleanup() {
  local pid
  for pid in "$command_pid" "$registry_pid" "$launcher_pid" "$bus_pid" "$x_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  stop_pulse
  rm -rf "$session"
}
trap cleanup EXIT
# Ended by a signal (a test's timeout), it still ends what it started.
trap 'exit 1' INT TERM HUP PIPE

# Waits, a tenth of a second at a time and at most ten seconds, until the command succeeds.
wait_for() {
  local i
  for i in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb on a free display and exports DISPLAY. A display whose lock file is not in this
# /tmp may still be taken: the X clients reach a server through its abstract socket first, and
# that namespace belongs to the network namespace, which other machines' containers may share.
# So the display is one whose abstract socket nobody answers on, and far above the usual ones.
start_x_server() {
  local n i
  for n in $(shuf -i 100-999 -n 20); do
    [ -e "/tmp/.X$n-lock" ] && continue
    python3 -c 'import socket, sys
socket.socket(socket.AF_UNIX).connect("\0/tmp/.X11-unix/X" + sys.argv[1])' "$n" 2>/dev/null &&
      continue
    Xvfb ":$n" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
      3>"$session/display" >"$session/x.log" 2>&1 &
    x_pid=$!
    for i in $(seq 100); do
      [ -s "$session/display" ] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$x_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$x_pid" 2>/dev/null || true
    wait "$x_pid" 2>/dev/null || true
    x_pid=
  done
  echo "Xvfb did not start:" >&2
  cat "$session/x.log" >&2
  return 1
}

start_pulse
start_x_server
dbus-daemon --session --nofork --address="unix:path=$session/bus" >"$session/bus.log" 2>&1 &
bus_pid=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session/bus"
wait_for dbus-send --session --dest=org.freedesktop.DBus --print-reply / \
  org.freedesktop.DBus.GetId || { echo "The session bus did not start:" >&2; cat "$session/bus.log" >&2; exit 1; }

"$launcher" --launch-immediately >"$session/launcher.log" 2>&1 &
launcher_pid=$!
wait_for dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
  org.a11y.Bus.GetAddress || { echo "The AT-SPI bus did not start:" >&2; cat "$session/launcher.log" >&2; exit 1; }
"$registry" >"$session/registry.log" 2>&1 &
registry_pid=$!

# In the background, so that a signal reaches the trap while the command runs.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
exit "$status"
