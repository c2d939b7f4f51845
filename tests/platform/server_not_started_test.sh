#!/usr/bin/env bash
# A test whose private server cannot start fails with the server's log, and does not crash in
# what it would have built on that server: the test program runs with a PATH where no server's
# program is found.
# usage: server_not_started_test.sh TEST_PROGRAM GTEST_FILTER
set -uo pipefail
program=$1
filter=$2
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT

status=0
for server in pulseaudio pipewire; do
  output=$(PATH=$empty BRUMVALE_TEST_SERVER=$server "$program" --gtest_filter="$filter" 2>&1)
  code=$?
  if [ "$code" -ne 1 ]; then
    echo "$server: exit status $code where a failed test exits with 1 (above 128: a crash)" >&2
    status=1
  elif ! grep -q 'could not start' <<<"$output"; then
    echo "$server: the failure does not show the server's log" >&2
    status=1
  fi
  [ "$status" -eq 0 ] || { echo "$output" | tail -30 >&2; exit 1; }
done
echo "the servers' failures to start failed the tests with their logs"
