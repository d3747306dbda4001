#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $BUILD_DIR); extra arguments go to cmake.
# $TARGETS names the targets to build (default: all of them).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
# One source a compiler run unless LANYU_UNITY=ON: a unity build (batches of sources in one run)
# is cheaper from clean, as the test script builds, but an edit recompiles its whole batch.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DLANYU_UNITY="${LANYU_UNITY:-OFF}" "$@" >/dev/null
# shellcheck disable=SC2086  # the targets are words
cmake --build "$BUILD_DIR" -j"$(nproc)" --target ${TARGETS:-all}
