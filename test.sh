#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

install_missing "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev \
  pulseaudio pulseaudio-utils xvfb xauth sox python3
build

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)"
