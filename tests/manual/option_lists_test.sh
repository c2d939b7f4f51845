#!/usr/bin/env bash
# The long options that --help lists, that the manual page's OPTIONS section lists and that the
# README's table under "Command line" lists are the same set: none of the three may leave out an
# option the program takes, nor keep one it dropped.
# usage: option_lists_test.sh BRUMVALE MANUAL_PAGE README
set -euo pipefail
brumvale=$1 manual=$2 readme=$3

long_options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }

# The help's option lines are the indented ones that begin with a dash.
help=$(LANGUAGE=en LC_ALL=C.UTF-8 "$brumvale" --help | grep '^  -' | long_options)
# The page as a terminal shows it, in ASCII: its options are the tagged paragraphs of OPTIONS.
page=$(groff -man -Tascii -P-cbou "$manual" 2>/dev/null |
  sed -n '/^OPTIONS$/,/^[A-Z]/p' | grep '^       -' | long_options)
# The first column of the README's table; "\|" is a | inside a cell.
readme=$(sed -n '/^## Command line$/,/^## /p' "$readme" | grep '^| `' |
  sed 's/\\|/ /g' | cut -d'|' -f2 | long_options)

[ -n "$help" ] || { echo "FAIL: --help lists no options" >&2; exit 1; }
status=0
for source in page readme; do
  if ! diff <(echo "$help") <(echo "${!source}") >/dev/null; then
    echo "FAIL: --help and the $source list different options (< help only, > $source only):" >&2
    diff <(echo "$help") <(echo "${!source}") | grep '^[<>]' >&2
    status=1
  fi
done
exit $status
