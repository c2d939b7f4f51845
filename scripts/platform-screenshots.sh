#!/usr/bin/env bash
# Shows the real window on X11 (Xvfb with a window manager) and on Wayland (weston, nested in
# Xvfb so that it has a pointer), each at scale 1 and 2, and saves to build/screenshots/platforms/:
# the window narrow and with the help panel open, on Wayland also after a click on the maximize
# button of the title bar Qt draws there, and at scale 2 the clock and a corner of the preview
# enlarged four times, pixel for pixel, to judge their sharpness.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/pulse.sh"
source "$(dirname "$0")/lib/xvfb.sh"

install_missing "${BUILD_PACKAGES[@]}" pulseaudio pulseaudio-utils xvfb xauth xdotool imagemagick \
  openbox x11-utils weston qt6-wayland
build

OUT="$BUILD_DIR/screenshots/platforms"
mkdir -p "$OUT"
WORK=$(mktemp -d)
chmod 700 "$WORK"

PROGRAM_PID=
HELPER_PID=
stop_helper() {
  if [ -n "$HELPER_PID" ]; then
    kill "$HELPER_PID" 2>/dev/null || true
    wait "$HELPER_PID" 2>/dev/null || true
  fi
  HELPER_PID=
}
stop_program() {
  if [ -n "$PROGRAM_PID" ]; then
    kill "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || true
  fi
  PROGRAM_PID=
}
cleanup() {
  stop_program
  stop_helper
  stop_xvfb
  rm -rf "$WORK"
  stop_pulse
}
trap cleanup EXIT
start_pulse
start_xvfb 2560x1600

# Places in the window, in logical pixels (twips / 15): the help panel's toggle Command2, the
# clock Picture1 and the preview PIC's top-left corner.
TOGGLE=(400 176)
CLOCK=(232 140 145 27)
CORNER=(16 8 24 24)
# The window's own background, which fills its edges in every state.
BACKGROUND="rgb(223,238,255)"

saved() { echo "Saved $1"; }

# Four times larger, each pixel a 4 x 4 block: file, x, y, width, height (device pixels).
enlarge() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -sample 400% "$6"
  saved "$6"
}

# The client area of the window in a picture of the screen: "width height x y".
client_area() {
  convert "$1" -fill black +opaque "$BACKGROUND" -trim info: |
    awk '{ split($3, size, "x"); split($4, place, "+"); print size[1], size[2], place[2], place[3] }'
}

x11_session() {  # scale
  local scale=$1 lang wid
  start_openbox
  for lang in en_US zh_CN; do
    [ "$lang" = zh_CN ] && [ "$scale" = 1 ] && continue
    QT_SCALE_FACTOR=$scale LANGUAGE=$lang LANG=$lang.UTF-8 QT_QPA_PLATFORM=xcb \
      "$BUILD_DIR/brumvale" >/dev/null 2>&1 &
    PROGRAM_PID=$!
    wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brumvale v' | head -n1)
    sleep 1.5
    local name="$OUT/x11-${scale}x-$lang"
    import -window "$wid" -frame "$name-narrow.png" && saved "$name-narrow.png"
    if [ "$lang" = en_US ]; then
      if [ "$scale" = 2 ]; then
        import -window "$wid" "$WORK/client.png"
        enlarge "$WORK/client.png" $((CLOCK[0] * 2)) $((CLOCK[1] * 2)) $((CLOCK[2] * 2)) \
          $((CLOCK[3] * 2)) "$name-clock-enlarged.png"
        enlarge "$WORK/client.png" $((CORNER[0] * 2)) $((CORNER[1] * 2)) $((CORNER[2] * 2)) \
          $((CORNER[3] * 2)) "$name-corner-enlarged.png"
      fi
      xdotool mousemove --window "$wid" $((TOGGLE[0] * scale)) $((TOGGLE[1] * scale)) click 1
      sleep 1
      import -window "$wid" -frame "$name-wide.png" && saved "$name-wide.png"
    fi
    stop_program
  done
  stop_openbox
}

# weston's screenshooter saves the whole output into the current folder.
wayland_shot() {  # file
  rm -f "$WORK"/wayland-screenshot-*.png
  (cd "$WORK" && XDG_RUNTIME_DIR=$WORK WAYLAND_DISPLAY=wayland-shots weston-screenshooter)
  mv "$WORK"/wayland-screenshot-*.png "$1"
}

wayland_session() {  # scale
  local scale=$1 w h x y
  # Nested in Xvfb, weston takes the pointer from X, so that xdotool can click in it; --debug
  # lets its screenshooter in.
  XDG_RUNTIME_DIR=$WORK weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
    --scale="$scale" --socket=wayland-shots --debug --idle-time=0 --log="$WORK/weston.log" \
    >/dev/null 2>&1 &
  HELPER_PID=$!
  for _ in $(seq 100); do [ -S "$WORK/wayland-shots" ] && break; sleep 0.1; done
  sleep 1
  # The sound server keeps its XDG_RUNTIME_DIR; the compositor is named by its full path.
  WAYLAND_DISPLAY="$WORK/wayland-shots" QT_QPA_PLATFORM=wayland LANGUAGE=en_US \
    LANG=en_US.UTF-8 "$BUILD_DIR/brumvale" >"$WORK/program.log" 2>&1 &
  PROGRAM_PID=$!
  sleep 3
  local name="$OUT/wayland-${scale}x"
  wayland_shot "$WORK/screen.png"
  read -r w h x y < <(client_area "$WORK/screen.png")
  echo "Wayland at scale $scale: the window's client area is ${w}x$h at $x,$y"
  # With the title bar (30 logical pixels) and the 3-pixel border Qt draws.
  local s=$scale
  crop() { convert "$1" -crop "$((w + 6 * s))x$((h + 33 * s))+$((x - 3 * s))+$((y - 30 * s))" +repage "$2"; saved "$2"; }
  crop "$WORK/screen.png" "$name-narrow.png"
  if [ "$scale" = 2 ]; then
    enlarge "$WORK/screen.png" $((x + CLOCK[0] * 2)) $((y + CLOCK[1] * 2)) $((CLOCK[2] * 2)) \
      $((CLOCK[3] * 2)) "$name-clock-enlarged.png"
    enlarge "$WORK/screen.png" $((x + CORNER[0] * 2)) $((y + CORNER[1] * 2)) $((CORNER[2] * 2)) \
      $((CORNER[3] * 2)) "$name-corner-enlarged.png"
  fi

  xdotool mousemove $((x + TOGGLE[0] * s)) $((y + TOGGLE[1] * s)) click 1
  sleep 1
  wayland_shot "$WORK/screen.png"
  read -r w h x y < <(client_area "$WORK/screen.png")
  crop "$WORK/screen.png" "$name-wide.png"

  # The maximize button, 40 logical pixels left of the border's outer edge, mid title bar.
  xdotool mousemove $((x + w + 3 * s - 40 * s)) $((y - 15 * s)) click 1
  sleep 2
  wayland_shot "$WORK/screen.png"
  read -r w h x y < <(client_area "$WORK/screen.png")
  if kill -0 "$PROGRAM_PID" 2>/dev/null; then
    echo "After the maximize button: still running, client area ${w}x$h"
    crop "$WORK/screen.png" "$name-after-maximize.png"
  else
    echo "After the maximize button the program had ended:" >&2
    cat "$WORK/program.log" >&2
    cp "$WORK/screen.png" "$name-after-maximize.png"
  fi
  stop_program
  stop_helper
}

x11_session 1
x11_session 2
wayland_session 1
wayland_session 2
