#!/usr/bin/env bash
# Starts the real program under Xvfb in each language and saves a screenshot of its window,
# narrow, with the help panel opened on each of its three tabs (the text's beginning and its
# end), then with the burn-in timer armed for shutdown and a minute later with the shutdown
# countdown, to build/screenshots/. The countdown is never let run out, and a stand-in
# systemctl comes first on PATH all the same.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/pulse.sh"
source "$(dirname "$0")/lib/xvfb.sh"

install_missing "${BUILD_PACKAGES[@]}" pulseaudio pulseaudio-utils xvfb xauth xdotool imagemagick openbox x11-utils
build

OUT="$BUILD_DIR/screenshots"
mkdir -p "$OUT"

PROGRAM_PID=
cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null || true
  rm -rf "${FAKE_BIN:-}"
  stop_xvfb
  stop_pulse
}
trap cleanup EXIT
# Start-up sets the speaker volume: without a sound server it would stop at the mixer's message.
start_pulse
# A display of our own, with a window manager so that the shots show the title bar; openbox
# leaves out the maximize button there, which Brumvale's fixed-size window does not ask for (its
# Motif hints offer minimize and close only).
start_xvfb
start_openbox

# Command2, the help panel's toggle, in window pixels: its centre.
TOGGLE_X=400
TOGGLE_Y=176
# The help tabs Option5(0) to Option5(2), in window pixels: their centres.
TAB_X=(464 544 624)
TAB_Y=28
# A point inside Text1, the help text's box.
TEXT_X=540
TEXT_Y=200

shoot() {  # window id, file
  sleep 1
  import -window "$1" -frame "$2"
  echo "Saved $2"
}

for lang in en_US zh_CN zh_TW; do
  LANGUAGE=$lang LANG=$lang.UTF-8 QT_QPA_PLATFORM=xcb "$BUILD_DIR/brumvale" >/dev/null 2>&1 &
  PROGRAM_PID=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brumvale v' | head -n1)
  shoot "$wid" "$OUT/brumvale-$lang-narrow.png"
  xdotool mousemove --window "$wid" "$TOGGLE_X" "$TOGGLE_Y" click 1
  shoot "$wid" "$OUT/brumvale-$lang-wide.png"
  for tab in 0 1 2; do
    xdotool mousemove --window "$wid" "${TAB_X[$tab]}" "$TAB_Y" click 1
    shoot "$wid" "$OUT/brumvale-$lang-tab$tab.png"
    # And the end of the text, scrolled to.
    xdotool mousemove --window "$wid" "$TEXT_X" "$TEXT_Y" click 1 key ctrl+End
    shoot "$wid" "$OUT/brumvale-$lang-tab$tab-end.png"
  done
  kill "$PROGRAM_PID"
  wait "$PROGRAM_PID" 2>/dev/null || true
  PROGRAM_PID=
done

# The timer's Shutdown button, in window pixels: its centre.
SHUTDOWN_X=332
SHUTDOWN_Y=182
FAKE_BIN=$(mktemp -d)
printf '#!/bin/sh\nexit 0\n' >"$FAKE_BIN/systemctl"
chmod +x "$FAKE_BIN/systemctl"

for lang in en_US zh_CN zh_TW; do
  PATH="$FAKE_BIN:$PATH" LANGUAGE=$lang LANG=$lang.UTF-8 QT_QPA_PLATFORM=xcb "$BUILD_DIR/brumvale" >/dev/null 2>&1 &
  PROGRAM_PID=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brumvale v' | head -n1)
  sleep 1
  xdotool mousemove --window "$wid" "$SHUTDOWN_X" "$SHUTDOWN_Y" click 1
  # The input box takes the focus when it opens.
  for _ in $(seq 100); do [ "$(xdotool getactivewindow)" != "$wid" ] && break; sleep 0.1; done
  sleep 0.5
  xdotool type 1
  xdotool key Return
  shoot "$wid" "$OUT/brumvale-$lang-timer.png"
  # The minute runs out; the countdown's first seconds.
  sleep 62
  shoot "$wid" "$OUT/brumvale-$lang-countdown.png"
  kill "$PROGRAM_PID"
  wait "$PROGRAM_PID" 2>/dev/null || true
  PROGRAM_PID=
done
