#pragma once
// Helpers for tests that drive streams on the main run loop.
#include <chrono>
#include <functional>

#include "platform/foundation/RunLoop.h"

// Runs the main run loop (default mode) until `done` answers true or `seconds` of real time pass.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.02, true);
    }
    return true;
}
