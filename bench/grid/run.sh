#!/usr/bin/env bash
# Builds and runs the grid benchmarks in their own release build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-grid}"
cmake -S "$root" -B "$build" -G Ninja -DLANYU_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target grid_bench -j3 >/dev/null
"$build/bench/grid/grid_bench" "$@"
