#!/usr/bin/env bash
# Builds and runs the scanner benchmark in its own release build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
bench_build scanner scanner_bench
FONTCONFIG_FILE="$root/resources/fonts/fonts.conf" "$build/bench/scanner/scanner_bench" "$@"
