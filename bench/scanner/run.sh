#!/usr/bin/env bash
# Builds and runs the scanner benchmark in its own release build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-scanner}"
cmake -S "$root" -B "$build" -G Ninja -DLANYU_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target scanner_bench -j3 >/dev/null
FONTCONFIG_FILE="$root/resources/fonts/fonts.conf" "$build/bench/scanner/scanner_bench" "$@"
