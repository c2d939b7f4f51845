#!/usr/bin/env bash
# Configures the sources as a packager would, with addresses of its own, and checks that every
# file written from them takes them and none keeps a default: the code's header, the string
# tables of the About text, the metainfo, the copyright file, the changelog and the package's
# fields; and that values which would need escaping, or are no address, are refused.
# usage: packager_addresses_test.sh SOURCE_DIR APP_ID
set -euo pipefail
source "$(dirname "$0")/installed_files.sh"
src=$1 id=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
configure() {  # dir, then -D options: configures the sources into $work/dir
  local dir=$work/$1
  shift
  cmake -S "$src" -B "$dir" "$@" >"$dir.log" 2>&1
}

home=https://packager.example.net/brumvale/
program=https://packager.example.net/brumvale/download.html
feedback=bugs@packager.example.net
if ! configure own -DBRUMVALE_HOME_PAGE=$home -DBRUMVALE_PROGRAM_PAGE=$program \
  -DBRUMVALE_FEEDBACK_ADDRESS=$feedback; then
  cat "$work/own.log" >&2
  exit 1
fi
build=$work/own

# file|the values it must hold, each after a |
while IFS='|' read -r file values; do
  [ -f "$build/$file" ] || { fail "$file was not written"; continue; }
  IFS='|' read -r -a values <<<"$values"
  for value in "${values[@]}"; do
    grep -qF -- "$value" "$build/$file" || fail "$file does not hold $value"
  done
  if grep -q 'brumvale\.example\.org' "$build/$file"; then
    fail "$file keeps a default address"
  fi
done <<FILES
generated/platform/app_identity.h|"$home"|"$program"|"$feedback"
resources/strings/1028.txt|$home|$feedback
resources/strings/1033.txt|$home|$feedback
resources/strings/2052.txt|$home|$feedback
packaging/$id.metainfo.xml|<url type="homepage">$home</url>|<update_contact>$feedback</update_contact>
packaging/copyright|Source: $home|<$feedback>
packaging/changelog|<$feedback>
CPackConfig.cmake|CPACK_DEBIAN_PACKAGE_HOMEPAGE "$home"|<$feedback>
FILES

# option: a value configuring refuses, naming the variable
while read -r option; do
  name=${option%%=*}
  name=${name#-D}
  if configure refused "$option"; then
    fail "configuring accepts $option"
  elif ! grep -q "$name" "$work/refused.log"; then
    fail "configuring refuses $option without naming $name: $(tail -5 "$work/refused.log")"
  fi
  rm -rf "$work/refused"
done <<'OPTIONS'
-DBRUMVALE_HOME_PAGE=https://packager.example.net/brumvale
-DBRUMVALE_HOME_PAGE=packager.example.net/
-DBRUMVALE_PROGRAM_PAGE=https://packager.example.net/a"b
-DBRUMVALE_FEEDBACK_ADDRESS=bugs at packager.example.net
-DBRUMVALE_FEEDBACK_ADDRESS=<bugs@packager.example.net>
OPTIONS

echo "$FAILURES failed checks"
exit $((FAILURES > 0))
