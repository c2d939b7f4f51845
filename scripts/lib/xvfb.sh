# Sourced by the scripts that show the real window: an X server of their own, and a window
# manager on it where the title bar should show.

XVFB_PID=
XVFB_DIR=
WM_PID=

# Starts Xvfb with a screen of $1 (WIDTHxHEIGHT, 1024x768 unless given) on a display it picks
# itself among the free ones, and exports DISPLAY once the server accepts clients; returns 1, with
# the server's log, when it did not get that far within ten seconds.
start_xvfb() {
  local size=${1:-1024x768} i display=
  XVFB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/brumvale-xvfb.XXXXXX")
  # -displayfd: the server writes its display's number there once it is ready for clients.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp \
    3>"$XVFB_DIR/display" >"$XVFB_DIR/server.log" 2>&1 &
  XVFB_PID=$!
  for i in $(seq 1000); do
    display=$(cat "$XVFB_DIR/display")
    [[ $display =~ ^[0-9]+$ ]] && break
    display=
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.01
  done
  if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$XVFB_DIR/server.log" >&2
    return 1
  fi
  export DISPLAY=":$display"
}

# Starts openbox on the display and waits until it manages windows. Its title bar shows the
# window's icon, its title, minimize and close, and no maximize button, as a desktop that honours
# the fixed-size window's hints does (openbox draws every button otherwise).
start_openbox() {
  local i
  cat >"$XVFB_DIR/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><titleLayout>NLIC</titleLayout></theme>
</openbox_config>
XML
  openbox --config-file "$XVFB_DIR/openbox.xml" >"$XVFB_DIR/openbox.log" 2>&1 &
  WM_PID=$!
  # A window manager announces itself with this property on the root window.
  for i in $(seq 1000); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$WM_PID" 2>/dev/null || break
    sleep 0.01
  done
  echo "openbox did not start:" >&2
  cat "$XVFB_DIR/openbox.log" >&2
  return 1
}

# Ends the window manager, if one runs, and waits for it.
stop_openbox() {
  if [ -n "$WM_PID" ]; then
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
  fi
  WM_PID=
}

# Ends the window manager, if one runs, and the X server, and waits for them.
stop_xvfb() {
  stop_openbox
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  XVFB_PID=
  if [ -n "$XVFB_DIR" ]; then rm -rf "$XVFB_DIR"; fi
  XVFB_DIR=
}
