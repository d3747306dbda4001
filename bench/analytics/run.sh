#!/usr/bin/env bash
# Builds and runs the analytics benchmark in its own release build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-analytics}"
cmake -S "$root" -B "$build" -G Ninja -DLANYU_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target analytics_bench -j3 >/dev/null
"$build/bench/analytics/analytics_bench" "$@"
