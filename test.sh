#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
source "$(dirname "$0")/scripts/pulse.sh"

# The install tests need the validators (desktop-file-utils, appstream) and cpack's dependency
# search (dpkg-dev, file); a window test runs on a real Wayland compositor (weston, qt6-wayland).
install_missing "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev \
  pulseaudio pulseaudio-utils xvfb xauth sox python3 tzdata \
  desktop-file-utils appstream dpkg-dev file weston qt6-wayland
build

trap stop_pulse EXIT
start_pulse

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)"
