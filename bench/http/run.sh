#!/usr/bin/env bash
# Builds and runs the HTTP benchmarks in their own release build folder: the request library
# against libcurl (small GETs synchronously and through the shared queue, a download) and the
# library's download cache and form bodies. An argument runs one part: "small", "queue",
# "download", "cache" or "form". Exits non-zero when a goal
# is missed or a run fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/bench/lib.sh"
bench_build http bench_http bench_http_library
part="${1:-}"
status=0
case "$part" in
  ""|small|queue|download) "$build/bench/http/bench_http" "$@" || status=$? ;;
esac
case "$part" in
  ""|cache|form) "$build/bench/http/bench_http_library" "$@" || status=$? ;;
esac
exit "$status"
