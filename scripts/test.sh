#!/usr/bin/env bash
# The whole test suite: a normal build (g++) and a sanitizer build (clang), each built and run
# through CTest, then a bounded run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
# Both builds below are unity builds (LANYU_UNITY, see CMakeLists.txt): built from clean, as CI
# does, each takes less than half the CPU of one source a compiler run (g++: about 910
# CPU-seconds against 3150; clang with the sanitizers: 1000 against 2380, on a shared machine).
# The normal build is the demo's (scripts/normal-build.sh): what the demo compiled is reused here.
bash scripts/normal-build.sh
# Each test's time limit comes from the build (cmake/Lanyu.cmake).
ctest --test-dir build --output-on-failure -j"$jobs"
# Each benchmark once, briefly, from that build: one that stops running to its end fails here.
if [ "${LANYU_SKIP_BENCH:-0}" != "1" ]; then
  bash scripts/bench-short.sh
fi
fuzz_build=build-fuzz
if [ "${LANYU_SKIP_SANITIZE:-0}" != "1" ]; then
  # One clang build of the tree serves the sanitizer suite and the fuzz targets: everything is
  # compiled once with ASan, UBSan and the fuzzer's coverage, and the fuzz runs below use it.
  # Warnings are errors here too: clang warns of what g++ does not, and the other way round.
  LANYU_UNITY=ON BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLANYU_SANITIZE=ON -DLANYU_FUZZ=ON -DLANYU_WERROR=ON
  fuzz_build=build-asan
  # Leak checks stay on: CTest gives the tests the suppressions of scripts/lsan-suppressions.txt.
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi
if [ "${LANYU_SKIP_FUZZ:-0}" != "1" ]; then
  # A bounded run of every fuzz target (clang, libFuzzer): any finding fails the suite.
  FUZZ_BUILD_DIR="$fuzz_build" FUZZ_JOBS="$jobs" bash scripts/fuzz.sh all "${LANYU_FUZZ_SECONDS:-10}"
fi
