#!/usr/bin/env bash
# Runs brumvale-render as a developer would and checks what it writes.
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$tool" --kind 1 --frequency 1000 --out "$dir/a.wav"
[ "$(stat -c %s "$dir/a.wav")" -eq 176444 ] || fail "the one-second image is not 176444 bytes"
[ "$(head -c 4 "$dir/a.wav")" = RIFF ] || fail "the image does not start with RIFF"
[ "$(tail -c +9 "$dir/a.wav" | head -c 8)" = "WAVEfmt " ] || fail "no WAVE format chunk"

"$tool" --kind 1 --preview "$dir/p.png"
[ "$(head -c 8 "$dir/p.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the preview is not a PNG file"

if "$tool" --kind 9 --frequency 1000 --out "$dir/b.wav" 2>/dev/null; then
  fail "an unknown kind was accepted"
fi
echo "brumvale-render: ok"
