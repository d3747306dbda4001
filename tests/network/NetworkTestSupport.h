#pragma once
// Helpers for tests that drive streams on the main run loop.
#include <chrono>
#include <functional>

#include "platform/foundation/RunLoop.h"
#include "tests/support/Patience.h"

// Runs the main run loop (default mode) until `done` answers true or the time point passes.
inline bool pumpUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.02, true);
    }
    return true;
}

// Runs the main run loop until `done`, for a step of about `seconds` (the limit is a generous
// multiple of it: testsupport::waitLimit).
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0) {
    return pumpUntilTime(done, testsupport::waitDeadline(seconds));
}

// Runs the main run loop for `seconds`: a window in which something must not happen.
inline void settleFor(double seconds) { pumpUntilTime([] { return false; }, testsupport::after(seconds)); }
