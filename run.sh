#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brumvale.
set -euo pipefail
source "$(dirname "$0")/scripts/lib/common.sh"

# qt6-wayland lets the window run natively on Wayland desktops; X11 needs nothing more.
install_missing "${BUILD_PACKAGES[@]}" qt6-wayland
build

if [ -x "$BUILD_DIR/brumvale" ]; then
  exec "$BUILD_DIR/brumvale" "$@"
fi
echo "Built the engine only (Qt 6 was not found); try it with:"
echo "  $BUILD_DIR/tools/brumvale-render --kind 1 --frequency 1000 --out a.wav"
