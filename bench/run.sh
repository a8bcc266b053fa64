#!/bin/sh
# Builds the Release preset, makes the 1080p fixture if it is missing, runs
# every benchmark (a few minutes) and prints one summary table at the end.
# Extra arguments go to the benchmark binary, e.g. --benchmark_filter=kovex.
# Environment: KOVEX_BENCH_BUILD_DIR (default build/release),
# KOVEX_BENCH_FIXTURE (default: in the build tree), KOVEX_BENCH_REPETITIONS
# (default 5; the table shows medians). The repetitions of all benchmarks are
# run interleaved in random order, so that a burst of load elsewhere on the
# machine does not tilt one ratio.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KOVEX_BENCH_BUILD_DIR:-$ROOT/build/release}
FIXTURE=${KOVEX_BENCH_FIXTURE:-$BUILD/bench/fixture_1080p.ts}
REPETITIONS=${KOVEX_BENCH_REPETITIONS:-5}

cd "$ROOT"
cmake --preset release -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target kovex_bench -j4 >/dev/null
[ -f "$FIXTURE" ] || bench/make_fixture.sh "$FIXTURE"

# What was measured: the library's commit, and the machine.
if git rev-parse --git-dir >/dev/null 2>&1; then
  echo "commit: $(git log -1 --format='%h %s')"
  if [ -n "$(git status --porcelain -- src include)" ]; then
    echo "        plus uncommitted changes in src/ or include/"
  fi
fi
echo "cpu:    $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) logical CPUs"
echo "memory: $(free -g | awk '/^Mem:/ {print $2 " GiB"}')"
COMPILER=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
echo "cxx:    $("$COMPILER" --version | head -n 1)"
echo

exec "$BUILD/bench/kovex_bench" --fixture="$FIXTURE" \
  --benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
