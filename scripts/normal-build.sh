#!/usr/bin/env bash
# The normal build in build/: g++, RelWithDebInfo, a unity build (LANYU_UNITY, see CMakeLists.txt)
# with the benchmarks, warnings as errors (LANYU_WERROR). The test script builds all of it; the
# demo builds only the application, configured alike, so that the test command after it reuses
# what the demo compiled.
# Arguments name the targets to build (default: all of them).
set -euo pipefail
cd "$(dirname "$0")/.."
TARGETS="${*:-all}" LANYU_UNITY=ON BUILD_DIR=build bash scripts/build.sh -DLANYU_BENCH=ON -DLANYU_WERROR=ON
