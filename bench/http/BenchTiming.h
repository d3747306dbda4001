#pragma once
// Timing helpers shared by the HTTP benchmarks: a timed run and the best of several rounds.
#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {

// Seconds for `count` calls of fn; a negative result when one failed.
inline double timed(int count, const std::function<bool()>& fn) {
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!fn()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The best of several rounds; a failed round marks the whole figure failed.
struct Best {
    double seconds = 1e300;
    bool failed = false;
    void add(double s) {
        if (s < 0) failed = true;
        else seconds = std::min(seconds, s);
    }
};

}  // namespace bench
