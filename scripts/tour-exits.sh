#!/usr/bin/env bash
# A tour run whole, then ended at random moments: each further run takes the tour's first N lines
# (--end-after N) and ends there, with replies arriving, uploads running and screens open. Every
# run must exit with status 0 and without a sanitizer report.
#   scripts/tour-exits.sh LANYU TOUR RUNS [SEED]
# The lines come from the seed (default: fixed per tour), and each run prints its command, so a
# failure is repeated with `lanyu --tour TOUR --portal-port 0 --end-after N`.
set -euo pipefail
lanyu=$1
tour=$2
runs=$3
seed=${4:-$(printf '%s' "$tour" | cksum | cut -d' ' -f1)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each tour makes its folder (home, screenshots, the portal's record) in the temporary folder.
export TMPDIR=$work
failed=0

# Runs lanyu with the given arguments; a failure or a sanitizer report counts and is shown.
run() {
    local output status=0
    output=$("$lanyu" --tour "$tour" --portal-port 0 "$@" 2>&1) || status=$?
    rm -rf "$work"/lanyu-tour-*
    if [ "$status" -ne 0 ] || grep -q -e 'runtime error:' -e 'Sanitizer' <<<"$output"; then
        echo "FAILED (status $status): lanyu --tour $tour --portal-port 0 $*"
        tail -n 80 <<<"$output"
        failed=$((failed + 1))
        return 1
    fi
    lines=$(sed -n 's/^lanyu: the steps end after line [0-9]* of \([0-9]*\)$/\1/p' <<<"$output")
}

lines=
run --end-after 999999 || { echo "$tour: the whole tour failed"; exit 1; }
echo "$tour: the whole tour ($lines lines) ended cleanly"
RANDOM=$seed
for ((i = 0; i < runs; ++i)); do
    n=$((RANDOM % (lines + 1)))
    echo "run $((i + 1)) of $runs: lanyu --tour $tour --portal-port 0 --end-after $n (seed $seed)"
    run --end-after "$n" || true
done
echo "$tour: $runs runs ended at random lines, $failed failed"
[ "$failed" -eq 0 ]
