#!/usr/bin/env bash
# A long run of the real program: under Xvfb on a private sound server, Start clicked on the
# default signal (the 1000 Hz sine), the null sink's monitor checked for the whole run against
# the image brumvale-render makes for that signal, and the program's memory and CPU time sampled
# every minute. Fails when what the sink played departed from the image (a departure in both of
# two independent recordings at once), or the resident memory grew by 1 MB an hour or more.
#
#   bench/soak.sh [--minutes N] [--server pulseaudio|pipewire]
#
# Ten minutes by default; hours by hand.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/bench_session.sh"

parse_session_options "$@"
MINUTES=10
set -- "${REST[@]+"${REST[@]}"}"
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) MINUTES=$2; shift 2 ;;
    *) echo "usage: $0 [--minutes N] [--server pulseaudio|pipewire]" >&2; exit 2 ;;
  esac
done
[[ "$MINUTES" =~ ^[0-9]+$ ]] && [ "$MINUTES" -gt 0 ] || { echo "--minutes takes a whole number" >&2; exit 2; }

start_session
echo "Soak of $MINUTES min on $SESSION_SERVER, program $PROGRAM_PID"

SAMPLES="$WORK/samples"
sample() { echo "$1 $(rss_kb "$PROGRAM_PID") $(cpu_ms "$PROGRAM_PID")" >>"$SAMPLES"; }
sample 0
for minute in $(seq "$MINUTES"); do
  sleep 60
  if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
    echo "The program ended after $minute min" >&2
    exit 1
  fi
  sample "$minute"
done
stop_watchers

echo
echo "minute   RSS kB   CPU ms in the minute"
awk 'NR > 1 { printf "%6d %8d %8d\n", $1, $2, $3 - cpu } { cpu = $3 }' "$SAMPLES"
echo
read -r _ frames _ watched _ exact _ departures _ overflows _ losses < <(grep '^frames ' "$WORK/events")
read -r _ frames2 _ watched2 _ exact2 _ departures2 _ overflows2 _ losses2 < <(grep '^frames ' "$WORK/events.2")
read -r both only1 only2 < <(departures_in_both "$WORK/events" "$WORK/events.2")
echo "frames recorded              : $frames ($(awk -v f="$frames" 'BEGIN { printf "%.1f", f / 44100 }') s) and $frames2"
echo "frames since the loop began  : $watched and $watched2, exactly the image: $exact and $exact2"
echo "departures from the image    : $departures and $departures2"
echo "  in both recordings at once : $both (what the sink played)"
echo "  in one recording only      : $only1 and $only2 (lost by the recording itself)"
echo "watcher overflows, losses    : $overflows and $overflows2, $losses and $losses2"
# Each departure and the way back, if any.
for file in events events.2; do
  grep -E ' (departed|lost|overflow|exact [0-9]+ after)' "$WORK/$file" | sed "s/^/$file: /" | head -n 20 || true
done
# Growth: the least-squares slope of the samples from the first minute on (the start-up's own
# allocations settle in the first), per hour.
awk -v from=$((MINUTES > 1 ? 1 : 0)) '$1 < from { next } { n++; x += $1; y += $2; xx += $1 * $1; xy += $1 * $2; if (n == 1) first = $2; last = $2 }
     END {
       slope = (n * xy - x * y) / (n * xx - x * x)
       printf "RSS at minute %d / at the end : %d kB / %d kB\n", from, first, last
       printf "RSS growth                   : %.1f kB per hour (fitted over %d samples)\n", slope * 60, n
     }' "$SAMPLES" | tee "$WORK/rss"
awk 'NR == 1 { first = $3 } { last = $3; m = $1 }
     END { printf "program CPU                  : %.1f ms per minute on average\n", (last - first) / m }' "$SAMPLES"

growth=$(awk '/RSS growth/ { print $4 }' "$WORK/rss")
if [ "$both" -ne 0 ] || [ "$losses" -ne 0 ] || [ "$losses2" -ne 0 ]; then
  echo "FAILED: what the sink played departed from the image"
  exit 1
fi
if [ "$only1" -ne 0 ] || [ "$only2" -ne 0 ]; then
  echo "(the departures above were in one recording only: not in what the sink played)"
fi
if awk -v g="$growth" 'BEGIN { exit !(g >= 1024) }'; then
  echo "FAILED: the resident memory grew by 1 MB an hour or more"
  exit 1
fi
echo "PASSED"
