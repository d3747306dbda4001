#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan) in build-fuzz/ and runs them.
#   scripts/fuzz.sh                 every target for 20 seconds
#   scripts/fuzz.sh json 300        one target for 5 minutes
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
  cmake --build "$BUILD_DIR" -j"${FUZZ_JOBS:-3}" --target "${TARGET}_fuzz"
fi
for t in $targets; do
  work="$BUILD_DIR/corpus/$t" findings="$BUILD_DIR/findings/$t"
  mkdir -p "$work" "$findings"
  echo "fuzz: $t for ${SECONDS_EACH}s"
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD_DIR/fuzz/${t}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t"
done
