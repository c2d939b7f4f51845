#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
source "$(dirname "$0")/scripts/pulse.sh"

install_missing "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev \
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon \
  xvfb xauth sox python3 tzdata
build

trap stop_pulse EXIT
start_pulse

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)"
