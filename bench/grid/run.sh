#!/usr/bin/env bash
# Builds and runs the grid benchmarks in their own release build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
bench_build grid grid_bench
"$build/bench/grid/grid_bench" "$@"
