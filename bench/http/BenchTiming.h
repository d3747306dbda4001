#pragma once
// Timing helpers shared by the HTTP benchmarks: timed runs, the best of several rounds, and the
// median wall and CPU time of interleaved rounds on a machine that others are loading.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

// CPU seconds of this whole process (every thread, user and system).
inline double processCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall and CPU time of rounds; the figures are their medians. A failed round fails the figure.
struct Rounds {
    std::vector<double> wall, cpu;
    bool failed = false;

    // Times `count` calls of fn (one round).
    void run(int count, const std::function<bool()>& fn) {
        double c = processCPUSeconds();
        double w = timed(count, fn);
        c = processCPUSeconds() - c;
        if (w < 0) {
            failed = true;
            return;
        }
        wall.push_back(w);
        cpu.push_back(c);
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double wallMedian() const { return median(wall); }
    double cpuMedian() const { return median(cpu); }
};

// "load average 3.10 2.95 2.40" (1, 5 and 15 minutes).
inline std::string loadAverage() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "load average unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f", l[0], l[1], l[2]);
    return text;
}

}  // namespace bench
