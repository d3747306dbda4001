#!/usr/bin/env bash
# One whole tour on a screen of the given height, as the normal build's tests run every tour on
# both screens (app/CMakeLists.txt):
#   scripts/tour-run.sh LANYU TOUR 480|568 [SCREENSHOTS]
# The tour's folder (home, portal record, and the screenshots unless SCREENSHOTS names a folder to
# keep them in, emptied first) lies in a temporary folder that goes at the end. The run passes when
# lanyu exits with status 0: every step passed, and the portal it started in its own process
# stopped before it returned. A failure shows the step that failed and the end of the output.
set -euo pipefail
lanyu=$1
tour=$2
screen=$3
shots=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
args=(--tour "$tour" --screen "$screen" --portal-port 0)
if [ -n "$shots" ]; then
    rm -rf "$shots"
    mkdir -p "$shots"
    args+=(--screenshots "$shots")
fi
status=0
"$lanyu" "${args[@]}" >"$work/output" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAILED (status $status): lanyu ${args[*]}"
    tail -n 60 "$work/output"
    exit 1
fi
echo "$tour on the $screen-point screen: every step passed${shots:+ (screenshots in $shots)}"
