#!/usr/bin/env bash
# Tries the Debian package as a new user would, on a throwaway Debian 12 where it may install
# and remove packages as root (a fresh chroot, a container, a test machine): builds it the way
# the README says, installs it with apt, starts the program from its desktop entry on an X
# server and checks that its window appears, then removes it and checks that none of its files
# is left; last, lintian checks it. Prints what it does and exits non-zero at the first thing
# that is wrong.
#   usage: try-package.sh [PACKAGE.deb]
#   With a package, tries that one instead of building, as on a machine without the build
#   packages. KEEP_DEB=DIR copies the package built into DIR; SHOT=FILE.xwd saves the screen with
#   the window on it.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "Run as root, on a machine for trying packages." >&2; exit 1; }
step() { printf '\n== %s\n' "$*"; }
export DEBIAN_FRONTEND=noninteractive

apt-get update -qq
if [ $# -eq 0 ]; then
  step "Build the package as the README says"
  apt-get install -y -qq --no-install-recommends \
    cmake g++ make pkgconf qt6-base-dev libpulse-dev libfontconfig-dev libgl-dev dpkg-dev file \
    >/dev/null
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build -j"$(nproc)" >/dev/null
  (cd build && cpack -G DEB)
  deb=$(ls "$PWD"/build/brumvale_*.deb)
  [ -z "${KEEP_DEB:-}" ] || cp "$deb" "$KEEP_DEB/"
else
  deb=$(readlink -f "$1")
  step "Try $deb; Qt installed before it: $(dpkg-query -W -f='${Package} ' 'libqt6*' 2>/dev/null || echo none)"
fi
dpkg-deb --info "$deb"

step "Install it with apt, which resolves its Depends"
apt-get install -y "$deb"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' brumvale
dpkg -L brumvale | tee /tmp/brumvale-files
entry=/usr/share/applications/org.example.brumvale.desktop
grep -E '^(Exec|Icon|Categories)=' "$entry"
program=$(sed -n 's/^Exec=//p' "$entry" | cut -d' ' -f1)
echo "Exec's program is $(command -v "$program")"

step "Start it from its desktop entry"
# The program's own dependencies came with the package; these only serve the check: an X
# server, a launcher of desktop entries, a window finder, a sound server of the test's own.
apt-get install -y -qq --no-install-recommends \
  xvfb xauth libglib2.0-bin xdotool x11-utils x11-apps pulseaudio pulseaudio-utils >/dev/null
source scripts/lib/pulse.sh
source scripts/lib/xvfb.sh
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  stop_xvfb
  stop_pulse
}
trap cleanup EXIT
start_xvfb
start_pulse
QT_QPA_PLATFORM=xcb gio launch "$entry"
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brumvale v' | head -n1)
xwininfo -id "$window" | grep -E 'xwininfo|Width|Height|Map State'
pid=$(xdotool getwindowpid "$window")
echo "The window belongs to process $pid: $(readlink "/proc/$pid/exe")"
[ -z "${SHOT:-}" ] || xwd -root -silent -out "$SHOT"
cleanup
trap - EXIT

step "Remove it"
apt-get remove -y brumvale
dpkg-query -W -f='${Status}\n' brumvale 2>&1 || true
left=0
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path"
    left=1
  fi
done </tmp/brumvale-files
[ "$left" -eq 0 ] || exit 1
echo "None of the package's $(wc -l </tmp/brumvale-files) paths is a file any more."

# Last, so that what lintian brings along cannot stand in for a dependency the package lacks.
step "Check it with lintian: no error and no warning"
apt-get install -y -qq --no-install-recommends lintian >/dev/null
lintian --fail-on error,warning "$deb"
echo "lintian reports no error and no warning."
