/*
 * Exercises error objects, exceptions that capture their call stack, and the process-wide
 * uncaught-exception handler. valuesErrorTestRaise is the shared source of an
 * NSInvalidArgumentException; it is kept out of line so that its name can appear among the stack
 * symbols. The death tests send an exception out of a noexcept function so that the process
 * terminates. The installed handler runs first, and the test matches its stderr output.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

#include "platform/foundation/NSError.h"

// Global (exported) so that the captured call stack can name it.
__attribute__((noinline)) void valuesErrorTestRaise() {
    // The userInfo dictionary holding k=1 is read back by the call-stack test.
    NSException::raise(NSInvalidArgumentException, "boom", Value::dictionary({{"k", 1}}));
}

namespace {

void printingHandler(const NSException& e) {
    std::fprintf(stderr, "handled %s: %s\n", e.name().c_str(), e.reason().c_str());
}
// Exits with status 7; the death test below expects SIGABRT instead, which shows this handler
// never ran.
void exitingHandler(const NSException&) { _exit(7); }

void escape(void (*fn)()) noexcept { fn(); }  // an exception leaving here terminates the process

TEST(ValuesError, ErrorsDescribeThemselves) {
    // A bare error with no userInfo, used both as the underlying error and to show the generated
    // fallback description.
    auto inner = NSError::errorWithDomain("NSPOSIXErrorDomain", 2);
    auto err = NSError::errorWithDomain(
        "HXHTTPRequestErrorDomain", 2,
        Value::dictionary({{NSLocalizedDescriptionKey, "The request timed out"}, {NSUnderlyingErrorKey, inner}}));
    EXPECT_EQ(err->localizedDescription(), "The request timed out");
    EXPECT_EQ(err->underlyingError(), inner);
    // With no localized description key, the text is built from the domain and the code.
    EXPECT_EQ(inner->localizedDescription(), "The operation couldn\u2019t be completed. (NSPOSIXErrorDomain error 2.)");
    EXPECT_FALSE(inner->underlyingError());
    EXPECT_EQ(inner->description(),
              "Error Domain=NSPOSIXErrorDomain Code=2 \"The operation couldn\u2019t be completed. "
              "(NSPOSIXErrorDomain error 2.)\"");
    // rfind from position 0 acts as a prefix check, because the nested error's text is not matched
    // in full.
    EXPECT_EQ(err->description().rfind("Error Domain=HXHTTPRequestErrorDomain Code=2 \"The request timed out\" "
                                       "UserInfo={NSLocalizedDescription=The request timed out, NSUnderlyingError=Error Domain=",
                                       0),
              0u);
}

TEST(ValuesError, ExceptionsCarryTheirCallStack) {
    try {
        valuesErrorTestRaise();
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "boom");
        EXPECT_STREQ(e.what(), "boom");
        EXPECT_EQ(e.userInfo()["k"].intValue(), 1);
        // ASSERT stops the test here so that [0] below is never read from an empty list.
        ASSERT_FALSE(e.callStackSymbols().empty());
        // The first frame is where the exception was made, not the capture machinery.
        EXPECT_NE(e.callStackSymbols()[0].find("NSException::raise"), std::string::npos) << e.callStackSymbols()[0];
        bool named = false;
        // Every frame is searched, because the test only requires the raising function to appear
        // somewhere in the stack.
        for (const auto& line : e.callStackSymbols()) named |= line.find("valuesErrorTestRaise()") != std::string::npos;
        EXPECT_TRUE(named);
    }
}

TEST(ValuesError, UncaughtExceptionsReachTheOneHandler) {
    // The threadsafe style runs each death statement in a re-executed copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Getter and setter are checked in this process, then the previous handler is restored before
    // the death tests.
    NSUncaughtExceptionHandler before = NSGetUncaughtExceptionHandler();
    NSSetUncaughtExceptionHandler(printingHandler);
    EXPECT_EQ(NSGetUncaughtExceptionHandler(), printingHandler);
    NSSetUncaughtExceptionHandler(before);

    // The handler prints but does not stop termination: the child still dies by SIGABRT, and the
    // regex is matched against its stderr.
    EXPECT_EXIT(
        {
            NSSetUncaughtExceptionHandler(printingHandler);
            escape(valuesErrorTestRaise);
        },
        ::testing::KilledBySignal(SIGABRT), "handled NSInvalidArgumentException: boom");
    // A replaced handler is not chained: the first one (which would exit with 7) never runs.
    EXPECT_EXIT(
        {
            NSSetUncaughtExceptionHandler(exitingHandler);
            NSSetUncaughtExceptionHandler(printingHandler);
            escape(valuesErrorTestRaise);
        },
        ::testing::KilledBySignal(SIGABRT), "handled NSInvalidArgumentException");
    // Other C++ exceptions arrive as an exception named after std::exception.
    EXPECT_EXIT(
        {
            NSSetUncaughtExceptionHandler(printingHandler);
            escape([] { throw std::runtime_error("bad thing"); });
        },
        ::testing::KilledBySignal(SIGABRT), "handled std::exception: bad thing");
}

}  // namespace
