#!/usr/bin/env bash
# Runs a command as a screen reader's user would run the window: on an X server of its own
# (Xvfb, Qt's xcb platform), with a private session bus, the AT-SPI bus that the session's
# launcher starts and the AT-SPI registry on it, and a private sound server (without one the
# real program stops at the mixer's message before its window is named). Qt's bridge to AT-SPI turns on at once
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON); without that bridge Qt sends no accessibility events at all.
# usage: at_spi_session.sh COMMAND [ARGUMENT...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/xvfb.sh"
source "$here/../../scripts/lib/pulse.sh"

launcher=/usr/libexec/at-spi-bus-launcher
registry=/usr/libexec/at-spi2-registryd
for tool in Xvfb dbus-daemon dbus-send "$launcher" "$registry"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; ./test.sh installs it" >&2; exit 1; }
done

session=$(mktemp -d)
bus_pid= launcher_pid= registry_pid=
cleanup() {
  local pid
  for pid in "$registry_pid" "$launcher_pid" "$bus_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  stop_xvfb
  stop_pulse
  rm -rf "$session"
}
trap cleanup EXIT

# Waits, a tenth of a second at a time and at most ten seconds, until the command succeeds.
wait_for() {
  local i
  for i in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

start_pulse
start_xvfb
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

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
