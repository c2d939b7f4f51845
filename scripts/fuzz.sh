#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each of them
# through ctest, side by side, one on each core.
#   scripts/fuzz.sh              short runs of FUZZ_SECONDS (20 by default) each, as test.sh does
#   scripts/fuzz.sh --long SECS  long runs by hand, SECS each, printing each target's figures
#   scripts/fuzz.sh --build      builds only (test.sh does it while the sanitizer's tests run)
#   scripts/fuzz.sh --run        the short runs of a build made before
# What a run finds goes to build-fuzz/fuzz/corpus/<target>/; a crash leaves its input as
# build-fuzz/crash-<hash>, to be fixed, tested and kept in fuzz/corpus/<target>/.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

FUZZ_DIR=${FUZZ_DIR:-$ROOT/build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
LONG=
BUILD=1
RUN=1
case "${1:-}" in
  "") ;;
  --long) FUZZ_SECONDS=${2:?"--long needs the seconds of each target's run"}; LONG=1 ;;
  --build) RUN= ;;
  --run) BUILD= ;;
  *) echo "usage: $0 [--long SECS | --build | --run]" >&2; exit 2 ;;
esac

if [ -n "$BUILD" ]; then
  install_missing "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
  cmake -S "$ROOT" -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRUMVALE_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DFUZZ_SECONDS="$FUZZ_SECONDS" >/dev/null
  cmake --build "$FUZZ_DIR" --target fuzzers -j"$(nproc)"
fi
[ -n "$RUN" ] || exit 0

cd "$FUZZ_DIR"
if [ -z "$LONG" ]; then
  exec ctest --output-on-failure -j"$(nproc)"
fi
status=0
ctest -V >fuzz-long.log 2>&1 || status=$?
# Each target's last status line (executions, coverage, corpus) and its totals.
grep -E 'Test command:|DONE|stat::number_of_executed_units|stat::peak_rss_mb|Passed|Failed|crash-' \
  fuzz-long.log | sed -E 's/^[0-9]+: //'
exit "$status"
