#!/usr/bin/env bash
# Renders the program icon resources/icons/MAIN.svg to the PNG sizes the program embeds.
# Needs rsvg-convert (Debian package librsvg2-bin); run it after editing the SVG and commit the
# PNGs.
set -euo pipefail
dir="$(cd "$(dirname "$0")/../resources/icons" && pwd)"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --output "$dir/MAIN-$size.png" "$dir/MAIN.svg"
done
