#pragma once
// How long a test waits for the event it needs.
//
// A wait ends as soon as its event comes; its limit only stops a test that would otherwise hang.
// A test names what a step takes with room to spare on an idle machine; the limit is a generous
// multiple of that, since a loaded machine (several builds and test runs beside this one) runs a
// step many times slower, and more again in a sanitizer build, whose processes are three to five
// times slower on their own. Waits that check that nothing happens (a window in which an event
// must not come) keep their own length: see `settleFor` in the suites' helpers.

#include <chrono>

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kBuildSlowness = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kBuildSlowness = 5;
#else
inline constexpr double kBuildSlowness = 1;
#endif
#else
inline constexpr double kBuildSlowness = 1;
#endif

// What a loaded machine may take over an idle one.
inline constexpr double kLoadSlowness = 10;

// The limit of a wait for an event that a step of about `seconds` (idle machine, generously)
// brings.
inline double waitLimit(double seconds) { return seconds * kLoadSlowness * kBuildSlowness; }

// The moment `seconds` from now, exactly: the end of a window in which something must not happen.
inline std::chrono::steady_clock::time_point after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The limit of a wait for an event that a step of about `seconds` brings.
inline std::chrono::steady_clock::time_point waitDeadline(double seconds) { return after(waitLimit(seconds)); }

}  // namespace testsupport
