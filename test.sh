#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest; then the sanitizer build
# of the tests and the short fuzz runs.
set -euo pipefail
source "$(dirname "$0")/scripts/lib/common.sh"
source "$(dirname "$0")/scripts/lib/pulse.sh"

# The install tests need the validators (desktop-file-utils, appstream) and cpack's dependency
# search (dpkg-dev, file); a window test runs on a real Wayland compositor (weston, qt6-wayland).
install_missing "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev \
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon python3-dbusmock \
  xvfb xauth sox python3 tzdata desktop-file-utils appstream dpkg-dev file weston qt6-wayland
build

trap end_test_run EXIT
begin_test_run

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)"

# The same tests built with the address and undefined-behaviour sanitizers, then short runs of
# the fuzz targets; each a build of its own.
"$ROOT/scripts/sanitize.sh"
"$ROOT/scripts/fuzz.sh"
