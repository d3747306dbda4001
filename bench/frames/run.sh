#!/usr/bin/env bash
# Builds and runs the frame benchmark in its own release build folder.
# Usage: run.sh [FRAMES [ROUNDS]]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
bench_build frames frames_bench
cd "$root"
FONTCONFIG_FILE="$root/resources/fonts/fonts.conf" "$build/bench/frames/frames_bench" "$@"
