# Sourced by the benchmarks' run.sh scripts.
# bench_build NAME TARGET...: builds the targets and sets $build to their build folder: a release
# folder of the benchmark's own ($BUILD_DIR, else build-bench-NAME beside the sources), or, when
# LANYU_BENCH_BUILD names a folder already configured with the benchmarks (the test script's
# short runs use its normal build), that folder as it is.
bench_build() {
  local name=$1
  shift
  if [ -n "${LANYU_BENCH_BUILD:-}" ]; then
    build="$LANYU_BENCH_BUILD"
  else
    build="${BUILD_DIR:-$root/build-bench-$name}"
    cmake -S "$root" -B "$build" -G Ninja -DLANYU_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target "$@" -j3 >/dev/null
}
