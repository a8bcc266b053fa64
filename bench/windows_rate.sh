#!/bin/sh
# kovex.dll under Wine against libkovex.so, on the same bytes, in one run:
# builds kovex_rate (bench/rate/RateMain.c) in the release preset (against
# libkovex.so) and in the windows preset (against kovex.dll), makes the 1080p
# fixture if it is missing, then runs the two programs in turn, ROUNDS times,
# at each chunk size, and prints the best rate of each and their ratio.
#   bench/windows_rate.sh                 65536- and 1316-byte chunks
#   bench/windows_rate.sh 188 65536       other chunk sizes
# Environment: KOVEX_BENCH_FIXTURE (default build/release/bench/fixture_1080p.ts),
# KOVEX_RATE_ROUNDS (default 8), KOVEX_RATE_PASSES (passes per round, default 10),
# KOVEX_RATE_OTHER_DLL (another kovex.dll, e.g. an older build's, measured too
# with the same program and shown in a column of its own).
# Needs what bench/run.sh needs, plus g++-mingw-w64-i686 and Wine (wine32).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FIXTURE=${KOVEX_BENCH_FIXTURE:-$ROOT/build/release/bench/fixture_1080p.ts}
ROUNDS=${KOVEX_RATE_ROUNDS:-8}
PASSES=${KOVEX_RATE_PASSES:-10}
[ $# -gt 0 ] || set -- 65536 1316

cd "$ROOT"
for preset in release windows; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset --target kovex_rate >/dev/null
done
[ -f "$FIXTURE" ] || bench/make_fixture.sh "$FIXTURE"
NATIVE=build/release/bench/rate/kovex_rate
WINDOWS=build/windows/bin/kovex_rate.exe
WINE="cmake/toolchains/wine-run.sh $ROOT/build/windows/wineprefix"

if git rev-parse --git-dir >/dev/null 2>&1; then
  echo "commit:  $(git log -1 --format='%h %s')"
  [ -z "$(git status --porcelain -- src include cmake CMakePresets.json)" ] ||
    echo "         plus uncommitted changes in src/, include/, cmake/ or CMakePresets.json"
fi
echo "cpu:     $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) logical CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wine:    $(wine --version)"
echo "input:   $FIXTURE ($(wc -c <"$FIXTURE") bytes), repeated in memory to 256 MiB"
echo

RESULTS=$(mktemp)
OTHER_DIR=$(mktemp -d)
trap 'rm -rf "$RESULTS" "$OTHER_DIR"' EXIT
if [ -n "${KOVEX_RATE_OTHER_DLL:-}" ]; then
  # The loader takes the kovex.dll beside the program.
  cp "$KOVEX_RATE_OTHER_DLL" "$OTHER_DIR/kovex.dll"
  cp "$WINDOWS" "$OTHER_DIR/"
  echo "other:   $KOVEX_RATE_OTHER_DLL"
  echo
fi
round=1
while [ "$round" -le "$ROUNDS" ]; do
  for chunk in "$@"; do
    "$NATIVE" --passes "$PASSES" "$FIXTURE" "$chunk" | sed 's/^/so /' >>"$RESULTS"
    $WINE "$WINDOWS" --passes "$PASSES" "$FIXTURE" "$chunk" | tr -d "\r" | sed 's/^/dll /' >>"$RESULTS"
    if [ -n "${KOVEX_RATE_OTHER_DLL:-}" ]; then
      $WINE "$OTHER_DIR/kovex_rate.exe" --passes "$PASSES" "$FIXTURE" "$chunk" | tr -d "\r" |
        sed 's/^/other /' >>"$RESULTS"
    fi
  done
  round=$((round + 1))
done

# Lines: BUILD rate CHUNK GB/S frames N bytes N. Both builds must report the
# same frames; the best rate of each build counts.
awk -v rounds="$ROUNDS" -v passes="$PASSES" '
  { key = $1 " " $3
    if (!(key in best) || $4 > best[key]) best[key] = $4
    frames = $6 " frames, " $8 " bytes"
    if (!($3 in delivered)) delivered[$3] = frames
    else if (delivered[$3] != frames) { print "chunk " $3 ": the builds deliver different frames"; bad = 1 }
    if (!($3 in seen)) { seen[$3] = 1; order[++n] = $3 } }
  END {
    if (bad) exit 1
    printf "best of %d rounds of %d passes; GB/s = 10^9 bytes per second\n", rounds, passes
    other = ("other " order[1]) in best
    printf "%-8s %-18s %-18s %-8s %-15s", "chunk", "libkovex.so GB/s", "kovex.dll GB/s", "dll/so", "target >= 0.8"
    if (other) printf " %-16s %s", "other dll GB/s", "other/so"
    printf "\n"
    for (i = 1; i <= n; ++i) {
      c = order[i]; so = best["so " c]; dll = best["dll " c]
      printf "%-8s %-18.2f %-18.2f %-8.2f %-15s", c, so, dll, dll / so, ((dll / so) >= 0.8 ? "met" : "MISSED")
      if (other) printf " %-16.2f %.2f", best["other " c], best["other " c] / so
      printf "   (%s)\n", delivered[c]
    } }' "$RESULTS"
