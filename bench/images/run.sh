#!/usr/bin/env bash
# Builds and runs the picture benchmarks in their own release build folder: disk hits of the
# web image cache against reading and decoding the files directly, the memory that loading
# 500 pictures through image views costs (the demo portal runs in a process of its own), and an
# 8000x8000 JPEG decoded whole against decoded for a full-screen view.
# Arguments are passed on: "disk", "memory" or "big" runs one part.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
bench_build images bench_images lanyu-demoportal
export FONTCONFIG_FILE="$root/resources/fonts/fonts.conf"
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(disk memory big)
for part in "${parts[@]}"; do
  # Each part in a fresh process, so the resident memory of one does not count in the other.
  "$build/bench/images/bench_images" "$part" "$build/tools/demoportal/lanyu-demoportal"
done
