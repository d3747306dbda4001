#!/usr/bin/env bash
# Every benchmark once, in its short run (LANYU_BENCH_SHORT=1: few rounds, every figure printed,
# no goal held), from the normal build in build/ that the test script has just built: a benchmark
# that no longer runs to its end fails here, not unseen the next time someone measures.
set -euo pipefail
cd "$(dirname "$0")/.."
failed=()
for script in bench/*/run.sh; do
  name="$(basename "$(dirname "$script")")"
  echo "== bench $name (short run)"
  if ! LANYU_BENCH_SHORT=1 LANYU_BENCH_BUILD="$PWD/build" bash "$script"; then
    echo "bench: $name did not run to its end"
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "bench: ${failed[*]} failed"
  exit 1
fi
echo "bench: every benchmark ran to its end"
