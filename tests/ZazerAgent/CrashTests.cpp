// Crash capture, in child processes: each crash leaves a marker that the next launch uploads once.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "ZazerFixture.h"
#include "ZazerAgent/UncaughtExceptionHandler.h"
#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/Patience.h"

namespace {

// Fixture for the crash tests; each death test runs the crashing code in a child process, and the
// parent then checks what that child left behind.
class ZazerCrashTest : public ZazerFixture {
protected:
    void SetUp() override {
        // The "threadsafe" style runs the test binary again for each death test instead of only
        // forking the current process, which matters because the agent runs worker threads; it is
        // set before the fixture's own SetUp.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ZazerFixture::SetUp();
    }
};

// The crashed session's id is later rebuilt as the md5 of "1700000000" plus the appkey, so this
// start must be a whole second.
constexpr double kSessionStart = 1'700'000'000.0;   // the fixture's clock
// The crash comes 7 s after the session start: a 4 s screen and then 3 s more, as crashWith
// advances the clock.
constexpr double kCrashTime = kSessionStart + 7;

// The child: the client started as the application starts it, a session running with an event
// and a screen of 4 s, the crash 7 s into the session.
void crashWith(const std::string& kind) {
    // The version is set before start and the handler is installed after it, the same order the
    // first test in the suite expects.
    ZazerAgent::setAppVersion("1.0");
    ZazerAgent::startWithAppkey("4cfe951e09342393a727de66", 7, "App Store");
    UncaughtExceptionHandler::installUncaughtExceptionHandler();
    ZazerAgent::startSession();
    ZazerAgent::event("before-crash");
    ZazerAgent::beginLogPageView("CrashedScreen");
    Clock::advance(4);
    ZazerAgent::endLogPageView("CrashedScreen");
    Clock::advance(3);
    // An exception that nothing catches: it ends in std::terminate, as on any thread.
    if (kind == "exception") {
        // The exception is raised on its own thread and joined; left uncaught, it reaches
        // std::terminate and ends in SIGABRT, which is the signal the instantiation expects for
        // "exception".
        std::thread([] { NSException::raise("NSRangeException", "index 3 beyond bounds"); }).join();
    }
    const std::pair<const char*, int> signals[] = {
        {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS}, {"SIGFPE", SIGFPE}, {"SIGILL", SIGILL}};
    // Only the entry whose name equals kind is raised; any other kind falls through to _Exit.
    for (auto [name, number] : signals)
        if (kind == name) raise(number);
    // Exit code 3 is reached only if no matching signal ended the process, and it fails the
    // KilledBySignal expectation.
    std::_Exit(3);
}

// Each crash kind and the signal that ends the process.
class ZazerCrashKindTest : public ZazerCrashTest, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(ZazerCrashKindTest, LeavesAMarkerAndOneUploadAtTheNextLaunch) {
    auto [kind, dies] = GetParam();
    // The empty pattern accepts any stderr output from the child; only the way it died is checked.
    EXPECT_EXIT(crashWith(kind), ::testing::KilledBySignal(dies), "");
    ASSERT_TRUE(std::filesystem::exists(UncaughtExceptionHandler::markerPath()));

    FakeAnalyticsService service;
    // Without the 100 s step, the new session could get the crashed session's id, and the id
    // comparisons below could not tell the two sessions apart.
    Clock::advance(100);                  // the next run's session has an id of its own
    relaunch("1.0", 7, service.base());   // the start takes the marker
    EXPECT_FALSE(std::filesystem::exists(UncaughtExceptionHandler::markerPath()));
    // With send mode 7 each session end posts, so two sessions give two uploads; the first one
    // carries the crashed run's records ahead of this run's records.
    session("after");
    session("again");
    auto uploads = service.uploads();
    ASSERT_EQ(uploads.size(), 2u);

    // The crashed session's launch, event and screen arrive, under its own id.
    const std::string crashed = ZAUtil::md5Value("1700000000" + std::string("4cfe951e09342393a727de66"));
    auto sessionOf = [&](const char* list) {
        std::vector<std::string> ids;
        for (const auto& r : bodyList(uploads[0], list)) ids.push_back(r["session_id"].stringValue());
        return ids;
    };
    ASSERT_EQ(sessionOf("launch").size(), 2u);
    EXPECT_EQ(sessionOf("launch")[0], crashed);
    EXPECT_NE(sessionOf("launch")[1], crashed);
    auto events = bodyList(uploads[0], "event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["tag"].stringValue(), "before-crash");
    EXPECT_EQ(events[0]["session_id"].stringValue(), crashed);
    auto terminates = bodyList(uploads[0], "terminate");
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_EQ(terminates[0]["session_id"].stringValue(), crashed);
    // The duration is 7 = kCrashTime − kSessionStart, the time from the session start to the
    // crash.
    EXPECT_EQ(terminates[0]["duration"].intValue(), 7);
    ASSERT_EQ(terminates[0]["activities"].asArray() ? terminates[0]["activities"].asArray()->size() : 0u, 1u);
    EXPECT_EQ(terminates[0]["activities"][0][0].stringValue(), "CrashedScreen");
    EXPECT_EQ(terminates[0]["activities"][0][1].intValue(), 4);

    // The error: the crashed session's id and the crash's time.
    auto errors = bodyList(uploads[0], "error");
    ASSERT_EQ(errors.size(), 1u);
    std::string date, time;
    // The error is stamped with the crash's date and time, not the upload's, so both strings are
    // worked out from kCrashTime.
    ZAUtil::dateAndTimeStrings(kCrashTime, date, time);
    EXPECT_EQ(errors[0]["session_id"].stringValue(), crashed);
    EXPECT_EQ(errors[0]["date"].stringValue(), date);
    EXPECT_EQ(errors[0]["time"].stringValue(), time);
    std::string context = errors[0]["context"].stringValue();
    std::string expected = std::string(kind) == "exception" ? "index 3 beyond bounds"
                                                              : std::string("Application received signal ") + kind;
    // The context must begin with the exception's reason, or with "Application received signal
    // SIGSEGV" and so on for a signal.
    EXPECT_EQ(context.rfind(expected, 0), 0u) << context;
    EXPECT_NE(context.find("\nCPU Type: x86_64\n"), std::string::npos) << context;
    EXPECT_NE(context.find("\nBinary Image: ZazerAgent_tests\n"), std::string::npos) << context;
    std::string uuid = Value(UncaughtExceptionHandler::binaryImageInfo())["binary_uuid"].stringValue();
    // 36 characters is the standard hyphenated UUID text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_NE(context.find("dSYM UUID: " + uuid + "\n"), std::string::npos) << context;
    EXPECT_EQ(errors[0]["message_type"].stringValue(), "error");
    // The marker is uploaded once, and after the upload the stored crash version is cleared.
    EXPECT_TRUE(bodyList(uploads[1], "error").empty());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("ZAAppVersion").isNull());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZazerCrashKindTest,
                         ::testing::Values(std::pair<const char*, int>{"SIGSEGV", SIGSEGV},
                                           std::pair<const char*, int>{"SIGABRT", SIGABRT},
                                           std::pair<const char*, int>{"SIGBUS", SIGBUS},
                                           std::pair<const char*, int>{"SIGFPE", SIGFPE},
                                           std::pair<const char*, int>{"SIGILL", SIGILL},
                                           std::pair<const char*, int>{"exception", SIGABRT}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_F(ZazerCrashTest, AMarkerOfAnotherVersionIsNotUploaded) {
    EXPECT_EXIT(crashWith("SIGSEGV"), ::testing::KilledBySignal(SIGSEGV), "");
    FakeAnalyticsService service;
    // A crash in 1.0 followed by a launch of 1.1 leaves no error in the upload, but the stored
    // version "1.0" is kept.
    relaunch("1.1", 7, service.base());
    session("after");
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_TRUE(bodyList(service.uploads()[0], "error").empty());
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("ZAAppVersion").value_or(""), "1.0");
}

TEST_F(ZazerCrashTest, CrashReportingTurnedOffBeforeStartInstallsNothing) {
    for (bool enabled : {false, true}) {
        // Each pass resets the agent and clears the global handler, so a handler from the previous
        // pass cannot count for this one.
        ZazerAgent::reset();
        NSSetUncaughtExceptionHandler(nullptr);
        ZazerAgent::setCrashReportEnabled(enabled);
        start("1.0");
        // The clock step and the run-loop drain let any install that start scheduled on the main
        // run loop take place before the check.
        Clock::advance(0.02);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(UncaughtExceptionHandler::isInstalled(), enabled);
        EXPECT_EQ(NSGetUncaughtExceptionHandler() != nullptr, enabled);
    }
}

TEST_F(ZazerCrashTest, AWriteToAClosedSocketDoesNotEndTheProcess) {
    // The child exits 0 only if write fails with EPIPE; under the default SIGPIPE action the
    // process would be killed instead. Exit code 2 marks a failed socketpair.
    EXPECT_EXIT(
        {
            UncaughtExceptionHandler::installUncaughtExceptionHandler();
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::_Exit(2);
            close(fds[1]);
            ssize_t n = write(fds[0], "x", 1);
            std::_Exit(n < 0 && errno == EPIPE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ZazerCrashTest, AnExceptionOnAWorkerWhileTheMainThreadWaitsDoesNotHang) {
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            ZazerAgent::setAppVersion("1.0");
            ZazerAgent::startWithAppkey("4cfe951e09342393a727de66", 7, "App Store");
            UncaughtExceptionHandler::installUncaughtExceptionHandler();
            ZazerAgent::startSession();
            std::thread worker([] { NSException::raise("NSGenericException", "worker failed"); });
            worker.join();   // the main thread waits for the worker
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // The crash path waits at most 2 s twice; a hang would never end.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), testsupport::waitLimit(4));
    // The marker taken from the parent's side holds the crashed child's version and a context that
    // starts with the exception's reason.
    auto marker = UncaughtExceptionHandler::takeMarker();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->version, "1.0");
    EXPECT_EQ(marker->context.rfind("worker failed\n", 0), 0u);
    // The session end after the marker wrote the cache file.
    EXPECT_EQ(bodyList(cacheFile(), "launch").size(), 1u);
}

}  // namespace
