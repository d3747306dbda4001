#!/usr/bin/env bash
# Builds and runs the HTTP benchmark (against libcurl) in its own release build folder.
# Arguments are passed on: "small" or "download" runs one part.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-http}"
cmake -S "$root" -B "$build" -G Ninja -DLANYU_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_http -j3 >/dev/null
"$build/bench/http/bench_http" "$@"
