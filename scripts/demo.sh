#!/usr/bin/env bash
# Builds the application and runs its main job on the embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build bash scripts/build.sh
exec build/app/lanyu "$@"
