#!/usr/bin/env bash
# The whole test suite: a normal build and a sanitizer build, each built and run through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
BUILD_DIR=build bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300
if [ "${LANYU_SKIP_SANITIZE:-0}" != "1" ]; then
  BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh -DLANYU_SANITIZE=ON
  # Leak checks stay on: CTest gives the tests the suppressions of scripts/lsan-suppressions.txt.
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600
fi
if [ "${LANYU_SKIP_FUZZ:-0}" != "1" ]; then
  # A bounded run of every fuzz target (clang, libFuzzer): any finding fails the suite.
  FUZZ_JOBS="$jobs" bash scripts/fuzz.sh all "${LANYU_FUZZ_SECONDS:-10}"
fi
