/*
 * Checks the uncaught-exception reporter in four ways: the report file it writes for a taken
 * exception, the mailto address it builds, the report a child process leaves when it dies of an
 * uncaught exception, and the callback it installs. Every test runs against its own application
 * home, named after the run and the test, and SetUp clears that home before use. TearDown puts the
 * previous home back first and only then deletes the directory. As a result, a report from an
 * earlier or parallel run cannot satisfy a test's assertions.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "Class/Crash/CRUncaughtExceptionHandler.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIApplication.h"

namespace {

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A death test's child may be a new run of this program: it finds the parent's process
        // id in the environment, so both use the same home while parallel runs do not share one.
        if (!std::getenv("LANYU_CRASH_TEST_RUN"))
            ::setenv("LANYU_CRASH_TEST_RUN", std::to_string(::getpid()).c_str(), 1);
        // The home sits two directory levels above NSTemporaryDirectory(). It is named "crash-",
        // then the run id, a dash and the test name, so run id 4242 gives
        // crash-4242-InstallsItsHandler.
        home_ = std::filesystem::path(NSTemporaryDirectory()).parent_path().parent_path() /
                ("crash-" + std::string(std::getenv("LANYU_CRASH_TEST_RUN")) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Cleared before use, so a report left by a crashed run with the same id and test name
        // cannot pass for this test's report.
        std::filesystem::remove_all(home_);
        // The home in force before this test is kept so TearDown can restore it.
        previousHome_ = setApplicationHomeDirectory(home_.string());
    }
    void TearDown() override {
        // Restored before the directory is removed, so nothing later resolves paths into a home
        // that no longer exists.
        setApplicationHomeDirectory(previousHome_);
        std::filesystem::remove_all(home_);
    }
    std::filesystem::path home_;
    std::string previousHome_;
};

NSException makeException(std::string reason) {
    NSException e("NSRangeException", std::move(reason));
    return e;
}

std::vector<std::string> lines(const std::string& text) { return componentsSeparatedByString(text, "\n"); }

TEST_F(CrashReporterTest, TakeExceptionWritesTheReportOnly) {
    auto app = UIApplication::sharedApplication();
    // The count of opened URLs is taken first; the check at the end can then show that taking an
    // exception opened no mail.
    size_t opened = app->openedURLs().size();
    NSException e = makeException("index 5 beyond bounds [0 .. 2]");
    CRUncaughtExceptionHandler::TakeException(e);

    auto text = stringWithContentsOfFile(CRUncaughtExceptionHandler::reportPath());
    ASSERT_TRUE(text);
    auto l = lines(*text);
    // Five fixed lines come first: header, name, a "reason:" label, the reason itself and a
    // "callStackSymbols:" label. Every line after them is one frame, which is why the line count
    // minus five must equal the frame count.
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[0], "========异常错误报告========");
    EXPECT_EQ(l[1], "name:NSRangeException");
    EXPECT_EQ(l[2], "reason:");
    EXPECT_EQ(l[3], "index 5 beyond bounds [0 .. 2]");
    EXPECT_EQ(l[4], "callStackSymbols:");
    EXPECT_EQ(l.size() - 5, e.callStackSymbols().size());
    EXPECT_EQ(app->openedURLs().size(), opened);   // no mail for a caught exception
    EXPECT_EQ(lastPathComponent(CRUncaughtExceptionHandler::reportPath()), "Exception.txt");
}

TEST_F(CrashReporterTest, MailBodyKeepsAmpersandsAndHashesOfTheReason) {
    std::string reason = "a=1&b=2#frag 100% 中文";
    NSException e = makeException(reason);
    std::string address = CRUncaughtExceptionHandler::mailAddress(e);
    ASSERT_TRUE(hasPrefix(address, "mailto:"));
    // Takes the query after '?'. If there were no '?', npos + 1 wraps to 0 and the whole address
    // would be used.
    auto query = address.substr(address.find('?') + 1);
    // A raw '#' from the reason would start a URL fragment and cut the body short, so it must
    // appear only percent-encoded.
    EXPECT_EQ(address.find('#'), std::string::npos);
    auto parts = componentsSeparatedByString(query, "&");
    // If the reason's '&' were left raw, "a=1&b=2" would split the body into extra parameters and
    // this count would exceed two.
    ASSERT_EQ(parts.size(), 2u);                    // only subject and body
    ASSERT_TRUE(hasPrefix(parts[1], "body="));
    auto body = stringByRemovingPercentEncoding(parts[1].substr(5));
    ASSERT_TRUE(body);
    EXPECT_NE(body->find("<br>" + reason + "<br>---------------------<br>"), std::string::npos);
    EXPECT_NE(body->find("<br>--------------------------<br>" + reason), std::string::npos);
    // rfind finds the last dashed marker, which ends the section before the frames. What follows
    // it is the frames joined by "<br>", one per call stack symbol.
    auto frames = componentsSeparatedByString(body->substr(body->rfind("---------------------<br>") + 25), "<br>");
    EXPECT_EQ(frames.size(), e.callStackSymbols().size());
}

// Because the function is noexcept, an exception escaping raise ends the process through
// std::terminate instead of unwinding into the death-test statement.
[[noreturn]] void raiseUncaught() noexcept {
    NSException::raise("NSInvalidArgumentException", "unrecognized selector sent to instance");
}

TEST_F(CrashReporterTest, UncaughtExceptionInAChildLeavesTheReport) {
    // The threadsafe style runs the child as a fresh run of this binary. That is why SetUp passes
    // the parent's process id through the environment: it gives the child the same home.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CRUncaughtExceptionHandler::setDefaultHandler();
            raiseUncaught();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // The parent reads the report from the home it shares with the child that died.
    auto text = stringWithContentsOfFile(CRUncaughtExceptionHandler::reportPath());
    ASSERT_TRUE(text);
    auto l = lines(*text);
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[1], "name:NSInvalidArgumentException");
    EXPECT_EQ(l[3], "unrecognized selector sent to instance");
    EXPECT_EQ(l[4], "callStackSymbols:");
    EXPECT_FALSE(l[5].empty());   // at least one frame
}

TEST_F(CrashReporterTest, InstallsItsHandler) {
    auto before = NSGetUncaughtExceptionHandler();
    CRUncaughtExceptionHandler::setDefaultHandler();
    EXPECT_EQ(CRUncaughtExceptionHandler::getHandler(), &CRUncaughtExceptionHandler::uncaughtExceptionCallback);
    // The handler that was in place before is reinstalled, so later tests do not run with this
    // one.
    NSSetUncaughtExceptionHandler(before);
}

}  // namespace
