#!/usr/bin/env bash
# Builds and runs the analytics benchmark in its own release build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
bench_build analytics analytics_bench
"$build/bench/analytics/analytics_bench" "$@"
