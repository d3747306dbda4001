#!/usr/bin/env bash
# Builds and runs the data benchmarks in their own release build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
bench_build data data_bench
"$build/bench/data/data_bench" "$@"
