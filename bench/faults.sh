#!/usr/bin/env bash
# Faults during a loop of the real program (set up as soak.sh does): the sound server killed
# and started again three times, the null sink removed and added back, both cores loaded by
# other programs for a while. After each, the loop must come back by itself and be the image
# again, exactly, within 5 s; the script prints how long each took, from the moment the fault
# was over (the server answering again with its sink, the sink back, the load gone) to the first
# frame of a run of a second or more of the image (as the monitor delivered it), and from the
# moment the fault began.
#
#   bench/faults.sh [--server pulseaudio|pipewire] [--load-seconds N]
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/bench_session.sh"

parse_session_options "$@"
LOAD_SECONDS=30
set -- "${REST[@]+"${REST[@]}"}"
while [ $# -gt 0 ]; do
  case "$1" in
    --load-seconds) LOAD_SECONDS=$2; shift 2 ;;
    *) echo "usage: $0 [--server pulseaudio|pipewire] [--load-seconds N]" >&2; exit 2 ;;
  esac
done
[[ "$LOAD_SECONDS" =~ ^[0-9]+$ ]] || { echo "--load-seconds takes a whole number" >&2; exit 2; }

# Recovery must be within this many seconds.
LIMIT=5
LOAD_PIDS=()
end_faults() {
  local pid
  for pid in "${LOAD_PIDS[@]+"${LOAD_PIDS[@]}"}"; do kill "$pid" 2>/dev/null || true; done
  end_session
}

start_session
trap end_faults EXIT
echo "Faults on $SESSION_SERVER, program $PROGRAM_PID"
sleep 5

RESULTS=()
FAILED=0
# Reports on the fault $1 that began at $3 and was over at $2: waits for the loop to be exact
# again, a run of the image that began after the fault's last departure or loss, and notes how
# long after the fault's end (0 when the loop was back before the script saw the fault over) and
# after its start.
report_recovery() {
  local name=$1 over=$2 since=$3 line last
  last=$(awk -v s="$since" '$1 >= s && ($2 == "departed" || $2 == "lost" || $2 == "overflow") { t = $1 } END { print t }' "$WORK/events")
  if [ -z "$last" ]; then
    RESULTS+=("$(printf '%-30s never left the image' "$name")")
    return
  fi
  if line=$(wait_for_event "\$2 == \"exact\" && \$1 >= $last" $((LIMIT + 10))); then
    local took fromStart
    took=$(seconds_between "$over" "${line%% *}")
    took=$(awk -v t="$took" 'BEGIN { printf "%.3f", t < 0 ? 0 : t }')
    fromStart=$(seconds_between "$since" "${line%% *}")
    RESULTS+=("$(printf '%-30s exact again %6.3f s after it was over, %6.3f s after it began' \
      "$name" "$took" "$fromStart")")
    awk -v t="$took" -v l="$LIMIT" 'BEGIN { exit !(t > l) }' && FAILED=1
  else
    RESULTS+=("$(printf '%-30s NOT exact again within %d s' "$name" $((LIMIT + 10)))")
    FAILED=1
  fi
  return 0
}

for round in 1 2 3; do
  since=$(now)
  kill_server_processes
  sleep 1
  if ! start_server_processes; then
    echo "The server did not come back:" >&2
    cat "$PULSE_DIR/server.log" >&2
    exit 1
  fi
  report_recovery "server killed ($round of 3)" "$(now)" "$since"
  sleep 3
done

since=$(now)
module=$(pactl list short modules | awk '$2 == "module-null-sink" { print $1; exit }')
pactl unload-module "$module"
sleep 2
pactl load-module module-null-sink sink_name=test rate=44100 channels=2 format=s16le >/dev/null
pactl set-default-sink test
pactl set-sink-volume test 100%
report_recovery "sink removed and added back" "$(now)" "$since"
sleep 3

since=$(now)
for _ in $(seq $((2 * $(nproc)))); do
  (while :; do :; done) &
  LOAD_PIDS+=($!)
done
sleep "$LOAD_SECONDS"
for pid in "${LOAD_PIDS[@]}"; do kill "$pid"; done
wait "${LOAD_PIDS[@]}" 2>/dev/null || true
LOAD_PIDS=()
report_recovery "$((2 * $(nproc))) busy loops for ${LOAD_SECONDS} s" "$(now)" "$since"

stop_watchers
echo
printf '%s\n' "${RESULTS[@]}"
echo
echo "What the watcher saw:"
grep -v ' recording$' "$WORK/events" | awk -v start="$(head -n1 "$WORK/events" | cut -d' ' -f1)" \
  'NF >= 2 && $1 ~ /^[0-9.]+$/ { $1 = sprintf("%8.3f", $1 - start) } { print }'
if [ "$FAILED" -ne 0 ] || ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
  echo "FAILED"
  exit 1
fi
echo "PASSED"
