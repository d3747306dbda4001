#!/usr/bin/env bash
# Builds and runs the frame benchmark in its own release build folder.
# Usage: run.sh [FRAMES [ROUNDS]]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-frames}"
cmake -S "$root" -B "$build" -G Ninja -DLANYU_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target frames_bench -j3 >/dev/null
cd "$root"
FONTCONFIG_FILE="$root/resources/fonts/fonts.conf" "$build/bench/frames/frames_bench" "$@"
