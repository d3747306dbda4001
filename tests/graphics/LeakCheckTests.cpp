// The sanitizer build's leak check: a leak of ours fails the process, fontconfig's own do not.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunCommand.h"

namespace {

// g++ says so with __SANITIZE_ADDRESS__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(LeakCheck, OwnLeaksFailTheRunFontconfigLeaksDoNot) {
    if (!kAddressSanitizer) GTEST_SKIP() << "only the sanitizer build checks for leaks";
    struct Case {
        const char* probe;
        bool reported;
    } cases[] = {{"own", true}, {"fontconfig", false}};
    for (const auto& c : cases) {
        CommandRun run = runCommand(std::string(LANYU_BINARY_DIR) + "/tests/lanyu_leak_probe " + c.probe + " 2>&1");
        EXPECT_EQ(run.status != 0, c.reported) << c.probe << "\n" << run.output;
        EXPECT_EQ(run.output.find("LeakSanitizer") != std::string::npos, c.reported) << c.probe << "\n" << run.output;
    }
}

}  // namespace
