#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) in build-fuzz/ and runs them.
#   scripts/fuzz.sh                 every target for 20 seconds
#   scripts/fuzz.sh json 300        one target for 5 minutes ("json jx" for two)
#   FUZZ_JOBS=4 scripts/fuzz.sh all 10   every target for 10 seconds, four at a time (default 3)
#   FUZZ_BUILD_DIR=build-asan ...   the targets of another clang build (scripts/test.sh uses its
#                                   sanitizer build, which carries them)
#   FUZZ_TIMEOUT=60                 seconds of real time one input may take before it counts as a
#                                   hang (default 60: the slowest inputs take about a second of CPU
#                                   under the sanitizers, and a loaded machine stretches that tenfold)
# Each run starts from fuzz/corpus/<target>/ and grows a working corpus in build-fuzz/corpus/<target>/;
# a finding stops the run with the sanitizer's or the target's report and leaves the input as
# build-fuzz/findings/<target>/crash-* (exit status non-zero).
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET="${1:-all}"
SECONDS_EACH="${2:-20}"
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
# Configured once; later builds re-run CMake themselves when the lists change.
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANYU_FUZZ=ON >/dev/null
fi
if [ "$TARGET" = all ]; then
  targets=$(sed -n 's/^set(LANYU_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)
  cmake --build "$BUILD_DIR" -j"${FUZZ_JOBS:-3}" --target fuzz_all
else
  targets="$TARGET"
  cmake --build "$BUILD_DIR" -j"${FUZZ_JOBS:-3}" --target $(for t in $targets; do echo "${t}_fuzz"; done)
fi
# FUZZ_JOBS targets run at once (one core each); each one's output goes to build-fuzz/logs/<target>.log
# and is shown when it ends. The status is non-zero when any target had a finding.
run_one() {
  local t="$1" work="$BUILD_DIR/corpus/$1" findings="$BUILD_DIR/findings/$1" log="$BUILD_DIR/logs/$1.log"
  mkdir -p "$work" "$findings" "$BUILD_DIR/logs"
  local status=0
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD_DIR/fuzz/${t}_fuzz" -max_total_time="$SECONDS_EACH" -timeout="${FUZZ_TIMEOUT:-60}" -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $t FAILED (status $status); the input is in $findings/"
    tail -n 60 "$log"
  else
    echo "fuzz: $t ok: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs in ${SECONDS_EACH}s"
  fi
  echo "$status" >"$BUILD_DIR/logs/$t.status"
}
rm -f "$BUILD_DIR"/logs/*.status
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "${FUZZ_JOBS:-3}" ]; do wait -n || true; done
  run_one "$t" &
done
wait
failed=()
for t in $targets; do
  [ "$(cat "$BUILD_DIR/logs/$t.status" 2>/dev/null)" = 0 ] || failed+=("$t")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
