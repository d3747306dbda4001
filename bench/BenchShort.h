#pragma once
// The short run of a benchmark (LANYU_BENCH_SHORT=1 in the environment, as the test script runs
// each one): as few rounds as give every figure, all printed, and no goal held, so that the run
// shows the benchmark still works from end to end without taking a benchmark's time.
#include <cstdlib>
#include <cstring>

inline bool benchShortRun() {
    const char* v = std::getenv("LANYU_BENCH_SHORT");
    return v && *v && std::strcmp(v, "0") != 0;
}

// `normal` rounds, or `short_` in a short run.
inline int benchRounds(int normal, int short_ = 1) { return benchShortRun() ? short_ : normal; }
