#!/usr/bin/env bash
# Makes the Debian package from the build with cpack, into a folder of its own, and checks it as
# dpkg would see it: the installed files under /usr and nothing else, its control fields, and
# Depends found by dpkg-shlibdeps for the libraries the program links.
# usage: debian_package_test.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
source "$(dirname "$0")/installed_files.sh"
build=$1 id=$2 version=$3
require_tools cpack dpkg-deb dpkg-shlibdeps

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
deb=$(make_package "$build" "$out")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "brumvale_${version}_$arch.deb" ] || fail "the package file is $(basename "$deb")"

diff <(installed_files "$id" | sed 's|^|usr/|' | sort) \
  <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort) ||
  fail "the package's files differ from the expected ones (< expected, > packaged)"
dpkg-deb --fsys-tarfile "$deb" | tar -tv ./usr/bin/brumvale | grep -q '^-rwxr-xr-x' ||
  fail "usr/bin/brumvale is not an executable for everyone"

field() { dpkg-deb --field "$deb" "$1"; }
while read -r name expected; do
  [ "$(field "$name")" = "$expected" ] || fail "$name is '$(field "$name")', not '$expected'"
done <<FIELDS
Package brumvale
Version $version
Architecture $arch
Section sound
FIELDS
for name in Maintainer Description; do
  [ -n "$(field "$name")" ] || fail "the package has no $name"
done

# Depends lists packages with versions, comma-separated: "libc6 (>= 2.34), libpulse0 (>= 0.99.1)".
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for library in libpulse0 libqt6core6 libqt6gui6 libqt6widgets6 libfontconfig1 libstdc++6; do
  grep -qx "$library" <<<"$depends" || fail "Depends does not name $library: $(field Depends)"
done

echo "$FAILURES failed checks"
exit $((FAILURES > 0))
