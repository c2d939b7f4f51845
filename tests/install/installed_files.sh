# Sourced by the install tests: what `cmake --install` puts under the prefix, and nothing else.

ICON_SIZES=(16 24 32 48 64 128 256)

# The installed files relative to the prefix, one a line, for the application id $1.
installed_files() {
  local id=$1 size
  echo "bin/brumvale"
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  for size in "${ICON_SIZES[@]}"; do
    echo "share/icons/hicolor/${size}x$size/apps/$id.png"
  done
  echo "share/icons/hicolor/scalable/apps/$id.svg"
  echo "share/doc/brumvale/copyright"
  echo "share/doc/brumvale/changelog.gz"
  echo "share/man/man1/brumvale.1.gz"
  echo "share/bash-completion/completions/brumvale"
}

# Counts and reports failed checks; the test exits with their number.
FAILURES=0
fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing; ./test.sh installs it" >&2; exit 1; }
  done
}

# Makes the Debian package of the build $1 with cpack in the folder $2 and prints its path.
make_package() {
  local build=$1 out=$2
  if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    exit 1
  fi
  local debs=("$out"/*.deb)
  [ ${#debs[@]} -eq 1 ] || { echo "cpack made ${#debs[@]} packages, not one" >&2; exit 1; }
  echo "${debs[0]}"
}
