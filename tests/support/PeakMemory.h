#pragma once
// The process's peak resident memory, for tests that a piece of work stays within a bound.
#include <fstream>
#include <optional>
#include <string>

namespace testsupport {

// The peak resident memory of the process (kB) since the last resetPeakMemory(); nullopt where the
// system does not keep it.
inline std::optional<long> peakMemoryKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return std::nullopt;
}

// Starts the peak afresh from the present resident memory; false where the system cannot.
inline bool resetPeakMemory() { return bool(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

// How far the peak rose above the present resident memory while `work` ran (MB); nullopt where
// the system does not tell.
template <typename F>
std::optional<long> peakGrowthMB(F&& work) {
    bool measured = resetPeakMemory();
    auto base = peakMemoryKB();
    work();
    auto peak = peakMemoryKB();
    if (!measured || !base || !peak) return std::nullopt;
    return (*peak - *base) / 1024;
}

}  // namespace testsupport
