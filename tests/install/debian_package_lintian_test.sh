#!/usr/bin/env bash
# Makes the Debian package from the build with cpack and has lintian, Debian's own checker of
# packages, look at it: any error or warning it reports fails the test. Its hints (I:, P:) and
# notes do not.
# usage: debian_package_lintian_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/installed_files.sh"
build=$1
require_tools cpack lintian

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
deb=$(make_package "$build" "$out")

# lintian's own exit status only tells whether it ran: which tags count is decided here.
lintian --fail-on none --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || {
  cat "$out/lintian.log" >&2
  exit 1
}
while read -r line; do
  fail "lintian: $line"
done < <(grep -E '^[EW]: ' "$out/lintian.log")

echo "$FAILURES failed checks"
exit $((FAILURES > 0))
