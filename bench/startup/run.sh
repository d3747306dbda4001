#!/usr/bin/env bash
# The application's start-up on a warm home: builds build/app/lanyu (the README's build) and the
# benchmark (its own release folder), fills a home folder once with the news tour against an
# embedded demo portal, then times `lanyu --portal none --network none` on fresh copies of that
# home until the news list shows, against processes that only start and exit.
# Usage: run.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
app_build="${APP_BUILD_DIR:-$root/build}"
[ -f "$app_build/CMakeCache.txt" ] || cmake -S "$root" -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$app_build" --target lanyu -j3 >/dev/null
source "$root/bench/lib.sh"
bench_build startup startup_bench
home="$(mktemp -d "${TMPDIR:-/tmp}/lanyu-startup-XXXXXX")"
shots="$(mktemp -d "${TMPDIR:-/tmp}/lanyu-startup-shots-XXXXXX")"
trap 'rm -rf "$home" "$home.round" "$shots"' EXIT
"$app_build/app/lanyu" --tour news --portal-port 0 --home "$home" --screenshots "$shots" >/dev/null 2>&1
"$build/bench/startup/startup_bench" "$app_build/app/lanyu" "$home" "$@"
