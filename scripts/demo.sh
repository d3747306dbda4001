#!/usr/bin/env bash
# Builds the application alone (the normal build's settings, which the test script shares) and
# runs its main job on the embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/normal-build.sh lanyu
exec build/app/lanyu "$@"
